// The one line about the machine settings a user's file has not received yet (or could not
// take), shown once per run by open, config and detect.
#include <string>

#include "setupkit/machine_flow.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"

namespace stagecheck {

void ShowMachineReminder() {
    static bool shown = false;
    if (shown) return;
    shown = true;
    const std::string line = setupkit::MachineReminder();
    if (!line.empty()) Result("note: " + line);
}

}  // namespace stagecheck
