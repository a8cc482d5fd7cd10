// stagecheck's own look at the line, before the driver opens it or after it has closed it
// (the driver holds the port while it is open): does the port open, and what does the
// controller answer to the harmless "warnings" query at the configured rate and device
// number. Through the probe (probe.h), so the command line and the decoding are the
// driver's.
#pragma once

#include <string>
#include <vector>

#include "setupkit/line_look.h"
#include "setupkit/probe.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

using setupkit::Answer;
using setupkit::HasWarning;
using setupkit::LineCheck;
using setupkit::PortState;
using setupkit::ProbePort;
using setupkit::QueryWait;

// Opens the configured port at the configured rate, asks "warnings" once and closes it.
using setupkit::CheckLine;

// After silence from the configured device: the first other device number that answers the
// harmless "warnings" query on the configured port at the configured rate, or 0 (every
// number asked once, each query as short as its answer allows).
int FindAnsweringDevice(const LineSettings& line);

// The controller's axes among 1-9, by their range queries ("BADAXIS": no such axis).
// False when the port does not open or an axis does not answer.
bool ListAxes(const LineSettings& line, std::vector<int>* axes);

}  // namespace stagecheck
