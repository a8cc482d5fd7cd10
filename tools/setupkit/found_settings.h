// The settings a controller found is stored under: its port, rate and device number, and
// the axes proposed for X and Y when it has two. detect --write and the window's Save write
// these through the one writer (settings_write.h).
#pragma once

#include <vector>

#include "setupkit/search.h"
#include "setupkit/settings_write.h"

namespace setupkit {

std::vector<KeyValue> FoundSettings(const Controller& found);

}  // namespace setupkit
