// The driver session of one command: the settings and stagecheck's own look at the line
// before the open, the confirmation before a homing, the loaded DLL and its open handle,
// the calls every command makes through it (each printing what happened), and the
// diagnosis of what went wrong, after the driver has closed the port if it needs the port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "setupkit/call_judge.h"
#include "setupkit/target.h"
#include "stagecheck/line_check.h"
#include "stagecheck/settings_view.h"

namespace stagecheck {

constexpr std::int32_t kNoHandle = -1;
constexpr std::int32_t kStageKind = 1;  // the component kind of the stage's axes

struct Session {
    hostkit::Driver driver;
    std::int32_t handle = kNoHandle;
    LineSettings line;    // the settings the driver is about to take
    LineCheck check;      // stagecheck's own look at the line before the open
    bool opened = false;  // OpenDriver handed out a handle
    bool failed = false;  // an operation after the open failed
    std::string command;  // the command's name ("watch"), for the diagnoses
    int status = 0;       // the exit status of the diagnoses so far
    // The engine's reading of every driver call (made at the open) and its probes.
    std::unique_ptr<SayingProbes> probes;
    std::unique_ptr<setupkit::CallJudge> judge;
    // The controller did not answer: no further calls.
    bool Lost() const { return judge && judge->Lost(); }
    // A range query got BADAXIS for component `index`.
    bool BadAxis(int index) const { return judge && judge->BadAxis(index); }
    // Stored texts the driver's load replaces with a default ("twelve" in [device] number
    // with 1), as judged before the open; told once the open has done it.
    std::vector<std::string> replaced;
};

const char* AxisName(int index);

// Before the open: reads the settings, asks for confirmation when the open would home the
// stage and looks at the line. Returns -1 to go on, or the exit status to end with.
int Prepare(Session& s, bool yes);

// Opens the driver. Prints what happened and, on failure, the diagnosis; true when a handle
// was handed out.
bool Open(Session& s);
// Closes the driver if it is open.
void Close(Session& s);

struct Range {
    bool ok = false;
    double lower = 0;
    double upper = 0;
};

// ContinuousGetRange / ContinuousGetPosition / ContinuousSetPosition. A failure marks the
// session failed, or lost when the controller did not answer (then no further call is
// made and these return failure at once).
Range GetRange(Session& s, int index);
bool GetPosition(Session& s, int index, double* position);
bool SetPosition(Session& s, int index, double target);

// "X (controller axis 3)".
std::string AxisLabel(int index, const ConfigView& config);
// "-20000 .. 20000", or "not read".
std::string RangeText(const Range& r);

// What the driver sends for `target`: clamped into the range (lower limit first) when it
// was read, truncated toward zero into 32 bits (setupkit/target.h).
setupkit::TargetPrediction DriverTarget(double target, const Range& r);

// Closes the driver, makes the diagnoses that need the port, tells the outcome and
// returns the exit status. An interruption is the normal end of watch (interruptIsEnd)
// and counts as a failure elsewhere (the command did not run to its end).
int Finish(Session& s, bool interruptIsEnd = false);

}  // namespace stagecheck
