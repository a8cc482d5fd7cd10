// Stop: the driver has no stop command, so a face stops a move by sending each axis a
// move to the position it reads now, through the driver (the driver's clamp and
// truncation apply as to any move). What Stop does and what it cannot promise are words
// of this file, which both faces show.
#pragma once

#include <string>

#include "setupkit/steps.h"
#include "setupkit/target.h"

namespace setupkit {

struct StopAxis {
    bool read = false;      // the position was read: a move to it is sent
    double position = 0;    // the position read
    TargetPrediction sent;  // what the driver sends for it (sends: false when not read)
};

struct StopPlan {
    StopAxis axes[2];       // X, Y
    bool anything = false;  // at least one axis gets its move
};

// The moves of a Stop from the positions read now (`read[i]` false: not read).
StopPlan PlanStop(const bool read[2], const double position[2], const Travel travel[2]);

struct StopWords {
    const char* label;          // the button
    const char* what;           // what Stop does
    const char* cannotPromise;  // what it cannot promise
};
const StopWords& StopText();

// What came of a Stop: "stopped: X sent to 1200, Y sent to 3400", and the axes that got no
// move ("Y not stopped: its position could not be read"). `accepted[i]`: the driver took
// the move of axis i (ContinuousSetPosition returned 1).
std::string StopOutcome(const StopPlan& plan, const bool accepted[2]);

}  // namespace setupkit
