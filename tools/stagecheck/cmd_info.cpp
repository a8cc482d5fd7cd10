// stagecheck info: the component catalogue and the axes' usage codes.
#include <cstdint>
#include <string>
#include <vector>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

int RunInfo(const Options& o, Session& s) {
    Say("component catalogue:");
    std::string empty;
    for (int kind = 0; kind <= 9; ++kind) {
        if (kind == kStageKind) continue;
        std::int32_t count = 0;
        s.driver.GetNumberOfComponents(0, kind, &count);
        if (count != 0) {
            Say("  kind " + std::to_string(kind) + ": " + std::to_string(count) + " components");
        } else {
            empty += (empty.empty() ? "" : ", ") + std::to_string(kind);
        }
    }
    std::int32_t count = 0;
    s.driver.GetNumberOfComponents(0, kStageKind, &count);
    Say("  kind 1: " + std::to_string(count) + " components");
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index) {
        char name[64] = {};
        const bool has = s.driver.GetComponentName(0, kStageKind, index, name, sizeof name) == 1;
        name[sizeof name - 1] = 0;
        names.push_back(has ? std::string("\"") + name + "\"" : "(no name)");
    }
    Say("  kinds " + empty + ": no components");

    if (o.noOpen) {
        for (int index = 0; index < count; ++index) {
            Say("  index " + std::to_string(index) + ": " + names[index] +
                ", usage: not asked (needs an open driver; run without --no-open)");
        }
        Say("result: ok");
        return kExitOk;
    }
    if (!Open(s)) {
        for (int index = 0; index < count; ++index) {
            Say("  index " + std::to_string(index) + ": " + names[index] +
                ", usage: not available (the driver did not open)");
        }
        return NotOpened(s);
    }
    for (int index = 0; index < count; ++index) {
        std::int32_t usage = 0;
        const bool ok = s.driver.ContinuousGetUsage(s.handle, index, &usage) == 1;
        if (!ok) s.failed = true;
        Say("  index " + std::to_string(index) + ": " + names[index] + ", usage " +
            (ok ? std::to_string(usage)
                : std::string("not available (ContinuousGetUsage failed)")));
    }
    return Finish(s);
}

}  // namespace

extern const Command kInfoCommand = {"info", kOptDll | kOptTrace | kOptNoBoxes | kOptNoOpen, true,
                                     nullptr, RunInfo};

}  // namespace stagecheck
