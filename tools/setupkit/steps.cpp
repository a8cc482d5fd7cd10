#include "setupkit/steps.h"

namespace setupkit {

std::int32_t StepSize(std::int32_t preset, bool coarse) {
    return coarse ? preset * kCoarseFactor : preset;
}

TargetPrediction StepSum::Press(int steps, std::int32_t size, double readPosition) {
    const double from = hasTarget_ ? static_cast<double>(target_) : readPosition;
    const double wanted = from + static_cast<double>(steps) * static_cast<double>(size);
    TargetPrediction p = PredictTarget(wanted, travel_.known, travel_.lower, travel_.upper);
    if (!p.sends) return p;  // a position that is not a number: nothing to count from
    if (!hasTarget_ || p.value != target_) pending_ = true;
    hasTarget_ = true;
    target_ = p.value;
    return p;
}

void StepSum::Aim(std::int32_t target) {
    hasTarget_ = true;
    target_ = target;
    pending_ = false;
}

void StepSum::Forget() {
    hasTarget_ = false;
    pending_ = false;
}

bool StepSum::TakeMove(std::int32_t* target) {
    if (!pending_) return false;
    pending_ = false;
    *target = target_;
    return true;
}

}  // namespace setupkit
