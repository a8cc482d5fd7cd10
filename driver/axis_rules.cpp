// The number rules of the axis operations (driver/axis.h): no platform call, so the
// tools predict a move with the driver's own code.
#include <cmath>

#include "driver/axis.h"

namespace ondak {

double ClampTarget(double target, double lower, double upper) {
    if (target < lower) return lower;
    if (target > upper) return upper;
    return target;
}

bool TargetToInteger(double target, std::int32_t* value) {
    if (std::isnan(target)) return false;
    if (target >= 2147483648.0) {
        *value = 2147483647;
    } else if (target <= -2147483649.0) {
        *value = -2147483647 - 1;
    } else {
        *value = static_cast<std::int32_t>(target);  // truncation toward zero
    }
    return true;
}

}  // namespace ondak
