// Number rules of the axis operations.
#pragma once

#include <cstdint>

namespace ondak {

// Clamps a target into [lower, upper], testing the lower limit first (so with inverted
// limits a target below `lower` becomes `lower`, any other above `upper` becomes `upper`).
double ClampTarget(double target, double lower, double upper);

// Truncates a target toward zero into a 32-bit command value. A target beyond the
// 32-bit range (infinities included) saturates at its bound, which no stage reaches,
// so the controller stops at its own limit. A target that is not a number gives false:
// no position follows from it, and nothing is sent.
bool TargetToInteger(double target, std::int32_t* value);

}  // namespace ondak
