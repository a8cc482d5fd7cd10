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
    // The arguments start after the command's own name, so "config set port.name COM4" arrives
    // here as "set", "port.name", "COM4".
    if (args[0] != L"set") {
        *problem = "config takes no arguments but set: config set SECTION.KEY VALUE ...";
        return false;
    }
    // Drops the word "set", so that the check sees the same list of keys and values that RunConfig
    // later passes on.
    return CheckSetArguments(std::vector<std::wstring>(args.begin() + 1, args.end()), problem);
}

int RunConfig(const Options& o, Session&) {
    if (o.args.empty()) {
        // Refused here because CheckConfigArgs is given the arguments only and cannot see the
        // options.
        if (o.check) {
            Err("--check applies to config set only (stagecheck --help tells the commands and "
                "options)");
            return kExitUsage;
        }
        return ShowSettingsVerdicts(o.allUsers);
    }
    setupkit::SetRequest how;
    how.allUsers = o.allUsers;
    how.check = o.check;
    // The first argument is skipped without a look: CheckConfigArgs lets a non-empty list through
    // only when it starts with "set".
    return SetFromArguments(std::vector<std::wstring>(o.args.begin() + 1, o.args.end()), how);
}

}  // namespace

// A const at namespace scope is local to its file by default; extern lets other files refer to
// this entry.
extern const Command kConfigCommand = {
    "config",
    kOptAllUsers | kOptCheck,
    false,
    CheckConfigArgs,
    RunConfig,
    {
        {"config",
         "the settings as the driver will read them, each with its verdict (offline: opens "
         "no port, writes nothing)"},
        {"config set SECTION.KEY VALUE ...",
         "write settings (e.g. port.name COM4 device.number 7), each judged by the driver's "
         "rules first; a refused value writes nothing"},
    }};

}  // namespace stagecheck
