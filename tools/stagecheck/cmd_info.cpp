// stagecheck info: the component catalogue, without opening the driver; with --usage also
// the axes' usage codes, for which the driver is opened (and may home the stage, once
// confirmed). Last, whether ordinary users can change the driver's folder or files
// (setupkit/install_access.h).
#include <cstdint>
#include <string>
#include <vector>

#include "setupkit/install_access.h"
#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

void ShowInstallAccess(const Options& o) {
    const setupkit::InstallAccess access = setupkit::CheckInstallAccess(DllPath(o));
    Result(access.line);
    for (const std::string& line : access.details) Result(line);
}

std::string ComponentName(int index) {
    // The first two indexes are named as axes; a further one gets its number, so index 2 reads
    // "component 2".
    return index < 2 ? AxisName(index) : "component " + std::to_string(index);
}

// Works in two stages: the catalogue is read first without opening the driver, and only --usage
// goes on to open it. The names gathered in the first stage serve all three listings below.
int RunInfo(const Options& o, Session& s) {
    std::string empty;
    int others = 0;
    for (int kind = 0; kind <= 9; ++kind) {
        if (kind == kStageKind) continue;
        // Starts at 0, so a call that leaves the count alone is taken as no components of that
        // kind.
        std::int32_t count = 0;
        s.driver.GetNumberOfComponents(0, kind, &count);
        Trace("[call] GetNumberOfComponents(kind " + std::to_string(kind) + ") gave " +
              std::to_string(count));
        if (count != 0) {
            ++others;
            Result("other components: " + std::to_string(count) + " of kind " +
                   std::to_string(kind));
        } else {
            // Kinds without components are collected for a single trace line, the comma going
            // before each one but the first.
            empty += (empty.empty() ? "" : ", ") + std::to_string(kind);
        }
    }
    std::int32_t count = 0;
    s.driver.GetNumberOfComponents(0, kStageKind, &count);
    Trace("[call] GetNumberOfComponents(kind 1) gave " + std::to_string(count));
    Result("stage axes: " + std::to_string(count));
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index) {
        char name[64] = {};
        const bool has = s.driver.GetComponentName(0, kStageKind, index, name, sizeof name) == 1;
        // Ends the text even if the call filled all 64 bytes without a terminator. A failed call
        // still adds "(no name)", so names keeps one entry per index and the loops below can index
        // it.
        name[sizeof name - 1] = 0;
        names.push_back(has ? std::string("\"") + name + "\"" : "(no name)");
    }
    Trace("[call] no components of kinds " + empty);
    if (others == 0) Result("other components: none");

    if (!o.usage) {
        for (int index = 0; index < count; ++index) {
            Result("  " + ComponentName(index) + ": " + names[index]);
        }
        ShowInstallAccess(o);
        return kExitOk;
    }
    // A value of 0 or more is an exit status that ends the command; a negative one means to go on
    // and open.
    const int end = Prepare(s, o.yes);
    if (end >= 0) return end;
    // A failed open still leaves the catalogue worth showing, so the axes are listed without usage
    // codes before Finish gives the status.
    if (!Open(s)) {
        for (int index = 0; index < count; ++index) {
            Result("  " + ComponentName(index) + ": " + names[index]);
        }
        ShowInstallAccess(o);
        return Finish(s);
    }
    for (int index = 0; index < count; ++index) {
        std::int32_t usage = 0;
        const bool ok = s.driver.ContinuousGetUsage(s.handle, index, &usage) == 1;
        Trace("[call] ContinuousGetUsage(index " + std::to_string(index) + ") returned " +
              (ok ? "1: " + std::to_string(usage) : std::string("0")));
        // One failed axis marks the session as failed but does not stop the loop; its line says
        // "not given" and the next axis is still asked.
        if (!ok) s.failed = true;
        Result("  " + ComponentName(index) + ": " + names[index] + ", usage code " +
               (ok ? std::to_string(usage) : std::string("not given")));
    }
    ShowInstallAccess(o);
    return Finish(s);
}

}  // namespace

extern const Command kInfoCommand = {
    "info",
    kOptDriver | kOptUsage,
    true,
    nullptr,
    RunInfo,
    {
        {"info", "the driver's component catalogue (--usage: also the usage codes)"},
    }};

}  // namespace stagecheck
