// The console face of the homing rule (setupkit/homing_rule.h): the warning, then the
// question on a terminal; --yes answers for scripts; without a terminal and without
// --yes the open is refused.
#pragma once

#include "setupkit/homing_rule.h"

namespace stagecheck {

// True when the homing was confirmed; false (after saying so) when it was refused or could
// not be asked.
bool ConfirmHoming(const setupkit::HomingQuestion& question, bool yes);

}  // namespace stagecheck
