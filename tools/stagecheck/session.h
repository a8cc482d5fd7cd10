// The driver session of one command: the loaded DLL, the open handle, and the calls that
// every command makes through it, each printing what happened.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/hostkit.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

constexpr std::int32_t kNoHandle = -1;
constexpr std::int32_t kStageKind = 1;  // the component kind of the stage's axes

struct Session {
    hostkit::Driver driver;
    std::int32_t handle = kNoHandle;
    bool failed = false;  // an operation after the open failed
};

const char* AxisName(int index);

// Opens the driver. Prints what happened; true when a handle was handed out.
bool Open(Session& s);
// Closes the driver if it is open.
void Close(Session& s);

struct Range {
    bool ok = false;
    double lower = 0;
    double upper = 0;
};

// ContinuousGetRange / ContinuousGetPosition; a failure marks the session failed.
Range GetRange(Session& s, int index);
bool GetPosition(Session& s, int index, double* position);

// "axis X (index 0, controller axis 3)".
std::string AxisLabel(int index, const ConfigView& config);
// "-20000 .. 20000", or why there is none.
std::string RangeText(const Range& r);

// The target the driver sends for `target`: clamped into the range (lower limit first),
// truncated toward zero.
double DriverTarget(double target, const Range& r);

// Closes the driver and tells the outcome; returns the exit status. An interruption is
// the normal end of watch (interruptIsEnd) and counts as a failure elsewhere (the command
// did not run to its end).
int Finish(Session& s, bool interruptIsEnd = false);

// After a failed open: the settings and the result line; returns the exit status.
int NotOpened(Session& s);

}  // namespace stagecheck
