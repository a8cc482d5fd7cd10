// stagecheck's own look at the line, before the driver opens it or after it has closed it
// (the driver holds the port while it is open): does the port open, and what does the
// controller answer to the harmless "warnings" query at the configured rate and device
// number. Through the probe (probe.h), so the command line and the decoding are the
// driver's.
#pragma once

#include <string>
#include <vector>

#include "setupkit/probe.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

using setupkit::Answer;
using setupkit::PortState;
using setupkit::ProbePort;
using setupkit::QueryWait;

struct LineCheck {
    bool done = false;  // the check ran
    PortState port = PortState::Failed;
    unsigned long error = 0;  // the Windows error behind a port state other than Free
    bool answered = false;    // an "@" answer from the configured device came back
    bool garbled = false;     // bytes came back, but no such answer
    std::string warnings;     // the answer's data: the warning codes, "0" or "--" for none
};

// Opens the configured port at the configured rate, asks "warnings" once and closes it.
LineCheck CheckLine(const LineSettings& line);

// After silence from the configured device: the first other device number that answers the
// harmless "warnings" query on the configured port at the configured rate, or 0 (every
// number asked once, each query as short as its answer allows).
int FindAnsweringDevice(const LineSettings& line);

// The warning codes in a "warnings" answer: needs homing (WR), and supply voltage (WV) or
// temperature (WT).
bool HasWarning(const std::string& warnings, const char* code);

// The controller's axes among 1-9, by their range queries ("BADAXIS": no such axis).
// False when the port does not open or an axis does not answer.
bool ListAxes(const LineSettings& line, std::vector<int>* axes);

}  // namespace stagecheck
