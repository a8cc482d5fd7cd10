/*
 * Takes a command line to one finished command: parse, answer help or version, find the command,
 * refuse options and arguments it does not take, load the driver where needed, run, unload. The
 * order matters: a usage problem returns before a DLL is loaded or an interrupt handler is set.
 * The lookup and the option check both walk the one table of commands, and a Session carries the
 * loaded driver and the command's name into the run.
 */
#include <cstdio>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/driver_events.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/help.h"
#include "stagecheck/interrupt.h"
#include "stagecheck/version_info.h"

namespace stagecheck {
namespace {

int Usage(const std::string& problem) {
    Err(problem + " (stagecheck --help tells the commands and options)");
    return kExitUsage;
}

std::wstring DefaultDll() {
    return hostkit::BesideProgram(L"Ondak.dll");
}

std::string LoadErrorHint(DWORD error) {
    switch (error) {
        case ERROR_MOD_NOT_FOUND:
            return " (the file, or a DLL it needs, was not found)";
        case ERROR_BAD_EXE_FORMAT:
            return " (not a 32-bit Windows DLL)";
        case ERROR_ACCESS_DENIED:
            return " (access denied)";
        default:
            return "";
    }
}

}  // namespace

// The list header is included with a macro that makes each entry an address, so a command named
// there is at once found by FindCommand and counted by OptionsApply. The table is built on the
// first call.
const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> commands = {
#define STAGECHECK_COMMAND(name) &name,
#include "stagecheck/command_list.h"
#undef STAGECHECK_COMMAND
    };
    return commands;
}

std::wstring DllPath(const Options& o) {
    return o.dll.empty() ? DefaultDll() : o.dll;
}

bool LoadAndWatch(const Options& o, Session& s) {
    const std::wstring dll = o.dll.empty() ? DefaultDll() : o.dll;
    std::string error;
    if (!hostkit::LoadDriver(dll, &s.driver, &error)) {
        Err("cannot load " + hostkit::Utf8(dll) + ": " + error + LoadErrorHint(::GetLastError()));
        return false;
    }
    // A DLL can load and still be the wrong one; the export names that were not found decide that.
    if (!s.driver.missing.empty()) {
        std::string names;
        for (const std::string& n : s.driver.missing) names += (names.empty() ? "" : ", ") + n;
        Err(hostkit::Utf8(dll) + " is not the stage driver: it lacks the export(s) " + names);
        return false;
    }
    Say("driver: " + hostkit::Utf8(dll));

    hostkit::Options intercept;
    intercept.showBoxes = !o.noBoxes;
    intercept.boxAnswer = IDOK;
    intercept.passSleep = true;
    // The lines the driver exchanges tell which warning its fault box stands for.
    intercept.tapLine = true;
    // Set before the interception starts, so that the listener words even the first box correctly.
    Watch().boxesShown = !o.noBoxes;
    // A failure here costs only the display of those calls: the driver is loaded, so the result is
    // still true.
    if (!hostkit::Intercept(s.driver.module, OnDriverEvent, intercept, nullptr, &error)) {
        Say("note: " + error + " (those calls of the driver cannot be shown)");
    }
    return true;
}

namespace {

// The first option given that does not apply to `command`, as a usage problem.
bool OptionsApply(const Options& o, const Command& command, std::string* problem) {
    const unsigned stray = o.given & ~(command.options | kOptEverywhere);
    if (stray == 0) return true;
    // Finds the lowest stray bit, whatever the order on the command line: with stray 12 (binary
    // 1100), bit goes 1, 2, 4 and stops at 4. The test for 0 above guarantees that the loop ends.
    unsigned bit = 1;
    while ((stray & bit) == 0) bit <<= 1;
    std::string owners;
    for (const Command* c : Commands()) {
        if ((c->options & bit) != 0) owners += std::string(owners.empty() ? "" : ", ") + c->name;
    }
    *problem = std::string(OptionName(static_cast<OptionBit>(bit))) + " does not apply to " +
               command.name + (owners.empty() ? "" : " (it is an option of " + owners + ")");
    return false;
}

}  // namespace

const Command* FindCommand(const std::string& name) {
    for (const Command* c : Commands()) {
        if (name == c->name) return c;
    }
    return nullptr;
}

int Dispatch(int argc, wchar_t** argv) {
    Options o;
    std::string problem;
    if (!ParseCommandLine(argc, argv, &o, &problem)) return Usage(problem);
    if (o.help) {
        PrintHelp();
        return kExitOk;
    }
    SetQuiet(o.quiet);
    SetTrace(o.trace);
    // The listener reads its own copy of the flag, not the Options.
    Watch().trace = o.trace;
    if (o.version) {
        // `given` holds a bit for each option seen, so --version with --dll passes, while
        // --version with --count, or with a command word, is a usage error.
        if ((o.given & ~(kOptVersion | kOptDll | kOptEverywhere)) != 0 || !o.command.empty()) {
            return Usage("--version takes no command and no option but --dll");
        }
        return PrintVersions(o.dll.empty() ? DefaultDll() : o.dll);
    }
    if (o.command.empty()) return Usage("no command given");
    const Command* command = FindCommand(o.command);
    if (command == nullptr) return Usage("unknown command " + o.command);
    if (!OptionsApply(o, *command, &problem)) return Usage(problem);
    // A null checkArgs means that the command takes no arguments. Any other command judges its own
    // list, an empty one included.
    if (command->checkArgs == nullptr && !o.args.empty()) {
        return Usage(o.command + " takes no arguments");
    }
    if (command->checkArgs != nullptr && !command->checkArgs(o.args, &problem)) {
        return Usage(problem);
    }

    Session s;
    s.command = command->name;
    if (command->usesDriver && !LoadAndWatch(o, s)) return kExitNoDll;
    CatchInterrupts();
    const int status = command->run(o, s);
    // The status is held until the driver is unloaded, so a run that failed unloads it too.
    if (command->usesDriver) hostkit::UnloadDriver(&s.driver);
    return status;
}

}  // namespace stagecheck
