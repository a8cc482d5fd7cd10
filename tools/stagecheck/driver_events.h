// What the driver does inside stagecheck, as it happens: its message boxes (printed when
// they appear), its debug output (printed with --trace, and passed on to the real debug
// output) and its start-up homing, recognised from the command lines it echoes.
#pragma once

#include "hostkit/hostkit.h"
#include "stagecheck/console.h"

namespace stagecheck {

struct DriverWatch {
    bool trace = false;      // print the debug output
    bool boxesShown = true;  // the boxes are shown (not answered at once)
    int boxes = 0;           // boxes seen so far
    // Start-up homing, recognised from the command lines the driver echoes.
    bool homing = false;
    int polls = 0;
    Clock::time_point homingStart;
};

DriverWatch& Watch();

// The listener given to hostkit::Intercept.
void OnDriverEvent(const hostkit::Event& e);

}  // namespace stagecheck
