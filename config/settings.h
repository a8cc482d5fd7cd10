// The driver's settings: the process-wide record, its load from "MetaMorph.ini" and the
// configuration error box.
#pragma once

#include <cstdint>

#include "config/rules.h"
#include "platform/os.h"

namespace ondak {

struct DriverSettings {
    WChar portName[kPortNameChars];
    std::int32_t baudRate;
    std::int32_t deviceNumber;
    std::int32_t axisX;
    std::int32_t axisY;
    HomeMode homeMode;
};

// The single record of the process; zero until the first load.
DriverSettings& Settings();

// Fills Settings() from the file at `path` (at most 259 characters), writing back the
// default of every missing key. 1: complete and valid; 0: failed, already shown.
int LoadSettings(const WChar* path);

// The configuration error box: the problem, "\nProblem in file " and the path.
void ReportConfigProblem(const WChar* problem, const WChar* path);

}  // namespace ondak
