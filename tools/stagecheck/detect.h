// `stagecheck detect`: finds the stage controller on the serial ports of this PC.
#pragma once

#include "stagecheck/options.h"

namespace stagecheck {

// Searches the candidates (options.ports, or every free port that `ports` lists) and
// reports what answered. With options.write and exactly one controller found, writes its
// settings and sets *written: the caller then runs `open` through the driver to prove
// them. Returns the exit status: kExitOk, kExitNothingFound, kExitAmbiguous, kExitFailed
// when interrupted, or the writer's kExitRejected or kExitNotWritten (setupkit/
// settings_write.h) when the settings were refused or could not be written.
int RunDetect(const Options& options, bool* written);

}  // namespace stagecheck
