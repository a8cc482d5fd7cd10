// The settings as far as a search uses them, as the driver will read them from the stored
// texts: a value the driver would not accept counts as none (0, or an empty port), so that
// the search then goes by its own order there. detect and the window's search start here.
#pragma once

#include "setupkit/plan.h"
#include "setupkit/settings_file.h"

namespace setupkit {

ConfiguredLine ConfiguredLineOf(const StoredSettings& stored);

}  // namespace setupkit
