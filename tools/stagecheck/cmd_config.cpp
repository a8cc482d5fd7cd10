// stagecheck config: the settings file as the driver will read it, offline;
// stagecheck config set SECTION.KEY VALUE ...: set keys with the driver's rules.
#include <string>
#include <vector>

#include "hostkit/text.h"
#include "stagecheck/commands.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

bool CheckConfigArgs(const std::vector<std::wstring>& args, std::string* problem) {
    if (args.empty()) return true;
    if (args[0] != L"set") {
        *problem = "config takes no arguments but set: config set SECTION.KEY VALUE ...";
        return false;
    }
    if (args.size() == 1) return true;  // config set --from-machine; RunConfig tells the rest
    // The leading "set" is dropped, so the check sees just the key and value arguments, the same
    // list RunConfig later hands to SetFromArguments.
    return CheckSetArguments(std::vector<std::wstring>(args.begin() + 1, args.end()), problem);
}

int RunConfig(const Options& o, Session&) {
    if (o.fromMachine || o.verbose) {
        // The argument count includes "set" itself: --from-machine needs exactly that one word and
        // neither --all-users nor --check, while --verbose needs no words at all and --all-users.
        // Testing this first means a bad mix ends before any settings are read or written.
        const bool fits = o.fromMachine ? o.args.size() == 1 && !o.allUsers && !o.check
                                        : o.args.empty() && o.allUsers;
        if (!fits) {
            Err(o.fromMachine ? "--from-machine goes with config set alone: config set "
                                "--from-machine"
                              : "--verbose goes with config --all-users");
            return kExitUsage;
        }
        if (o.fromMachine) return TakeMachineSettings();
    }
    if (o.args.empty()) {
        if (o.check) {
            Err("--check applies to config set only (stagecheck --help tells the commands and "
                "options)");
            return kExitUsage;
        }
        if (o.allUsers) return ShowAllUsers(o.verbose);
        ShowMachineReminder();
        return ShowSettingsVerdicts(false);
    }
    // A bare "set" passes CheckConfigArgs because it is valid with --from-machine, which has
    // already returned above. Here it lacks its keys, so the check is run on an empty list just
    // for its message, and its result is ignored.
    if (o.args.size() == 1) {
        std::string problem;
        CheckSetArguments({}, &problem);
        Err(problem);
        return kExitUsage;
    }
    setupkit::SetRequest how;
    how.allUsers = o.allUsers;
    how.check = o.check;
    return SetFromArguments(std::vector<std::wstring>(o.args.begin() + 1, o.args.end()), how);
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern lets other
// sources refer to this one.
extern const Command kConfigCommand = {
    "config",
    kOptAllUsers | kOptCheck | kOptFromMachine | kOptVerbose,
    false,
    CheckConfigArgs,
    RunConfig,
    {
        {"config", "the settings as the driver will read them, with verdicts (offline)"},
        {"config set SECTION.KEY VALUE ...",
         "write settings (e.g. port.name COM4 device.number 7), each judged by the driver's "
         "rules first; a refused value writes nothing"},
    }};

}  // namespace stagecheck
