// stagecheck detect [--port NAME]... [--baud RATE]... [--device N]... [--first] [--write]: finds
// the controller (detect.h); with
// --write, once the settings are written, the open check through the driver proves them
// (a homing it would start needs its confirmation, --yes in scripts, as every open does).
#include "hostkit/hostkit.h"
#include "stagecheck/commands.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/detect.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

int RunDetectCommand(const Options& o, Session& s) {
    ShowMachineReminder();
    bool written = false;
    const int status = RunDetect(o, &written);
    if (!written) return status;
    if (!LoadAndWatch(o, s)) return kExitNoDll;
    const int opened = kOpenCommand.run(o, s);
    hostkit::UnloadDriver(&s.driver);
    return opened;
}

}  // namespace

extern const Command kDetectCommand = {
    "detect",
    kOptDriver | kOptPort | kOptWrite | kOptAllUsers | kOptFirst | kOptBaud | kOptDevice,
    false,
    nullptr,
    RunDetectCommand,
    {
        {"detect",
         "find the controller on every free port at once (--port, --baud, --device narrow it; "
         "--first stops at one): axes, settings, a verdict per port"},
    }};

}  // namespace stagecheck
