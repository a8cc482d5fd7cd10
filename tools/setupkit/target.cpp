/*
 * Runs a move target through the driver's clamp and integer conversion and notes what changed it:
 * 2.5 inside the limits goes out as 2, truncated.
 */
#include "setupkit/target.h"

#include "driver/axis.h"

namespace setupkit {

TargetPrediction PredictTarget(double target, bool rangeKnown, double lower, double upper) {
    TargetPrediction p;
    const double clamped = rangeKnown ? ondak::ClampTarget(target, lower, upper) : target;
    p.clamped = rangeKnown && clamped != target;
    p.sends = ondak::TargetToInteger(clamped, &p.value);
    p.truncated = p.sends && static_cast<double>(p.value) != clamped;
    return p;
}

}  // namespace setupkit
