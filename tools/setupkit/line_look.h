// A face's own look at the line, before the driver opens it or after it has closed it (the
// driver holds the port while it is open): does the port open, and what does the
// controller answer to the harmless "warnings" query at the configured rate and device
// number. Through the probe (probe.h), so the command line and the decoding are the
// driver's.
#pragma once

#include <cstdint>
#include <string>

#include "setupkit/diagnosis.h"
#include "setupkit/probe.h"
#include "setupkit/taken.h"

namespace setupkit {

struct LineCheck {
    bool done = false;  // the check ran
    PortState port = PortState::Failed;
    unsigned long error = 0;  // the Windows error behind a port state other than Free
    bool answered = false;    // an "@" answer from the configured device came back
    bool garbled = false;     // bytes came back, but no such answer
    std::string warnings;     // the answer's data: the warning codes, "0" or "--" for none
};

// How long a look waits for one answer to `command` at `rate`: at least as long as the
// slowest rate's answer takes, so that a controller pacing its answer at another rate than
// the line's is not taken for silence; a quarter second is still short beside the driver's
// 2 s.
double CheckWait(std::uint32_t rate, const char* command);

// Opens `port` at `rate`, asks `device` "warnings" once and closes the port.
LineCheck CheckLine(const std::wstring& port, std::uint32_t rate, std::int32_t device);
// ... at the port, rate and device number the driver's open takes.
LineCheck CheckLine(const TakenSettings& line);

// The look as the diagnoses take it.
LineLook LookOf(const LineCheck& check);

// The warning codes in a "warnings" answer: needs homing (WR), and supply voltage (WV) or
// temperature (WT).
bool HasWarning(const std::string& warnings, const char* code);

// "Windows error 5: Access is denied", from the system's own message.
std::string WindowsError(unsigned long error);

}  // namespace setupkit
