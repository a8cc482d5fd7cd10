// The search's results in words, for either face: a port's verdict, a controller's axes,
// and bytes from a line shown safely.
#pragma once

#include <string>

#include "setupkit/search.h"
#include "setupkit/text.h"

namespace setupkit {

// "silent at every rate", "held by another program", ...
const char* VerdictText(PortVerdict verdict);
// One port's verdict with its details: "controller found: device 7 at 57600 baud, axes 1,
// 3", "not searched: stopped at the first controller found", ...
std::string DescribePort(const PortResult& result);
// "1 (0 .. 100000), 3 (-20000 .. 20000); no axis 2, 4, 5, 6, 7, 8, 9"
std::string AxesText(const Controller& c);

}  // namespace setupkit
