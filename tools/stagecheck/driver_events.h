// What the driver does inside stagecheck, as it happens: its message boxes (printed when
// they appear), its debug output (printed with --trace, and passed on to the real debug
// output) and its start-up homing, recognised from the command lines it echoes.
#pragma once

#include <string>

#include "hostkit/hostkit.h"
#include "setupkit/driver_record.h"
#include "stagecheck/console.h"

namespace stagecheck {

using CallRecord = setupkit::DriverRecord;

struct DriverWatch {
    bool trace = false;      // print the debug output
    bool boxesShown = true;  // the boxes are shown (not answered at once)
    int boxes = 0;           // boxes seen so far
    // Start-up homing, recognised from the command lines the driver echoes.
    bool homing = false;
    int polls = 0;
    Clock::time_point homingStart;
    CallRecord call;  // since the last ResetCall
};

DriverWatch& Watch();

// Starts a new CallRecord; the session calls it before each export call.
void ResetCall();

// The listener given to hostkit::Intercept.
void OnDriverEvent(const hostkit::Event& e);

}  // namespace stagecheck
