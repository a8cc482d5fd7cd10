// The console face of the engine's rule for anything that moves the stage unasked (the
// homing of setupkit/homing_rule.h, the self-test's moves of setupkit/selftest.h): the
// warning, then the question on a terminal; --yes answers for scripts; without a terminal
// and without --yes the step is refused.
#pragma once

#include <string>

#include "setupkit/homing_rule.h"

namespace stagecheck {

// True when the homing was confirmed; false (after saying so) when it was refused or could
// not be asked.
bool ConfirmHoming(const setupkit::HomingQuestion& question, bool yes);

// The same for any motion: `warning`, then "stagecheck: PROMPT" on a terminal; the answer's
// line from `answerText`.
bool ConfirmMotion(const std::string& warning, const char* prompt,
                   std::string (*answerText)(setupkit::HomingAnswer), bool yes);

// True when there is a terminal to ask on.
bool CanAsk();

}  // namespace stagecheck
