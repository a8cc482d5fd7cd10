// The settings file as the driver reads it: its path and each value, with a note for a
// value the driver would reject. Read afresh from the file at every call.
#pragma once

#include <string>

#include "setupkit/homing_rule.h"
#include "setupkit/taken.h"

namespace stagecheck {

struct ConfigView {
    std::wstring path;  // empty when the application-data folder is not available
    bool exists = false;
    int axisX = 0;  // 0: not set
    int axisY = 0;
};

// Reads the path and the two axis numbers, printing nothing.
ConfigView ReadConfig();

using setupkit::HomeSetting;

// The values the driver will take for the line and the start-up homing: what the file
// holds, or the driver's default for a key that is absent or reads as 0. Read without
// writing anything.
struct LineSettings : setupkit::TakenSettings {
    ConfigView file;
};

LineSettings ReadLineSettings();

// Prints the file's path and every value, and returns what it read.
ConfigView ShowConfig();

}  // namespace stagecheck
