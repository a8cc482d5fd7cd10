// The settings that the driver's open takes from a stored file, each as its load reads it
// (the default for a missing one), whether or not the load then accepts them: the line
// (port, rate, device), the two axes and the start-up homing. The faces check the line and
// ask the homing question from these before they open the driver.
#pragma once

#include <string>

#include "setupkit/diagnosis.h"
#include "setupkit/homing_rule.h"
#include "setupkit/settings_file.h"

namespace setupkit {

struct TakenSettings {
    std::wstring port;  // the port name as the driver holds it
    int baud = 0;
    int device = 0;
    int axisX = 0;  // 0: not set (missing in the file)
    int axisY = 0;
    HomeSetting home = HomeSetting::Invalid;
};

TakenSettings TakenFrom(const StoredSettings& stored);

// The line as the diagnoses name it ("COM6", 9600, 4).
LineFacts FactsOf(const TakenSettings& taken);

}  // namespace setupkit
