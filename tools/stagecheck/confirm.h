// The rule before the driver is opened: the stage moves only when asked. When the open
// would home the stage, stagecheck says so and asks on a terminal; --yes answers for
// scripts; without a terminal and without --yes it refuses.
#pragma once

#include <string>

namespace stagecheck {

// `why` tells what makes the driver home ("home on startup" is "always", ...). True when
// the homing was confirmed; false (after saying so) when it was refused or could not be
// asked.
bool ConfirmHoming(const std::string& why, bool yes);

}  // namespace stagecheck
