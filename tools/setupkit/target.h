// What the driver sends for a move target: the driver's own clamp into the travel and its
// truncation into a 32-bit command value (driver/axis.h), as a prediction for the faces.
#pragma once

#include <cstdint>

namespace setupkit {

struct TargetPrediction {
    bool sends = false;      // false: the driver sends no move (the target is not a number)
    std::int32_t value = 0;  // the "move abs" value
    bool clamped = false;    // the travel limits changed the target
    bool truncated = false;  // the fraction was dropped, or the value saturated at 32 bits
};

// `rangeKnown`: the driver's range query succeeds and gives [lower, upper]; otherwise the
// target goes out unclamped, as the driver sends it then.
TargetPrediction PredictTarget(double target, bool rangeKnown, double lower, double upper);

}  // namespace setupkit
