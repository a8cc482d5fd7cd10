// stagecheck open: open the driver (with its start-up homing), show the settings, the
// ranges and the positions, and close it.
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

int RunOpen(const Options&, Session& s) {
    const bool opened = Open(s);
    if (!opened) return NotOpened(s);
    const ConfigView config = ShowConfig();
    for (int index = 0; index < 2 && !Interrupted(); ++index) {
        const Range r = GetRange(s, index);
        double position = 0;
        const bool ok = GetPosition(s, index, &position);
        Say(AxisLabel(index, config) + ": range " + RangeText(r) + ", position " +
            (ok ? Num(position) : std::string("not available (ContinuousGetPosition failed)")));
    }
    return Finish(s);
}

}  // namespace

extern const Command kOpenCommand = {"open", kOptDll | kOptTrace | kOptNoBoxes, true, nullptr,
                                     RunOpen};

}  // namespace stagecheck
