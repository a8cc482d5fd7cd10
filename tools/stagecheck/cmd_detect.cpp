// stagecheck detect [--port NAME]... [--write]: finds the controller (detect.h); with
// --write, once the settings are written, the open check through the driver proves them
// (a homing it would start needs its confirmation, --yes in scripts, as every open does).
#include "hostkit/hostkit.h"
#include "stagecheck/commands.h"
#include "stagecheck/detect.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

int RunDetectCommand(const Options& o, Session& s) {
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
    kOptDriver | kOptPort | kOptWrite | kOptAllUsers,
    false,
    nullptr,
    RunDetectCommand,
    {
        {"detect",
         "find the controller: each free port (or --port NAME), rate and device number, one "
         "harmless \"warnings\" query each; then its axes and the settings to use; --write "
         "stores them and runs open to prove them"},
    }};

}  // namespace stagecheck
