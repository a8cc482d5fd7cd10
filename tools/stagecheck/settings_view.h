// The settings file as the driver reads it: its path and each value, with a note for a
// value the driver would reject. Read afresh from the file at every call.
#pragma once

#include <string>

namespace stagecheck {

struct ConfigView {
    std::wstring path;  // empty when the application-data folder is not available
    bool exists = false;
    int axisX = 0;  // 0: not set
    int axisY = 0;
};

// Reads the path and the two axis numbers, printing nothing.
ConfigView ReadConfig();

// Prints the file's path and every value, and returns what it read.
ConfigView ShowConfig();

}  // namespace stagecheck
