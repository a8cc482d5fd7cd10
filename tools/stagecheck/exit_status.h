// stagecheck's exit statuses: the set-up engine's table (setupkit/exit_status.h), which
// --help lists. The result line says the same.
#pragma once

#include "setupkit/exit_status.h"

namespace stagecheck {

using setupkit::kExitAmbiguous;
using setupkit::kExitFailed;
using setupkit::kExitNoDll;
using setupkit::kExitNotCollected;
using setupkit::kExitNotConfirmed;
using setupkit::kExitNothingFound;
using setupkit::kExitNotOpened;
using setupkit::kExitNotWritten;
using setupkit::kExitOk;
using setupkit::kExitRejected;
using setupkit::kExitUsage;

}  // namespace stagecheck
