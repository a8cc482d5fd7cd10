// stagecheck open: open the driver (with its start-up homing, once confirmed), show the
// settings, the travel ranges and the positions, and close it. It succeeds only when the
// controller has answered: the ranges and positions were read.
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

int RunOpen(const Options& o, Session& s) {
    ShowMachineReminder();
    const int end = Prepare(s, o.yes);
    if (end >= 0) return end;
    if (!Open(s)) return Finish(s);
    const ConfigView config = ShowConfig();
    for (int index = 0; index < 2 && !Interrupted(); ++index) {
        const Range r = GetRange(s, index);
        if (s.BadAxis(index)) {
            Result(AxisLabel(index, config) + ": no such axis on the controller");
            continue;
        }
        double position = 0;
        const bool ok = GetPosition(s, index, &position);
        if (s.Lost()) break;
        Result(AxisLabel(index, config) + ": travel " + RangeText(r) + ", position " +
               (ok ? Num(position) : std::string("not read")) + " (" + kUnits + ")");
    }
    return Finish(s);
}

}  // namespace

extern const Command kOpenCommand = {
    "open",
    kOptDriver,
    true,
    nullptr,
    RunOpen,
    {
        {"open", "open as MetaMorph does, show settings, ranges and positions, close"},
    }};

}  // namespace stagecheck
