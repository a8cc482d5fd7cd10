// Steps that add up: the arrow keys and step buttons of a face move an axis by a step
// counted from the last target, not from the moving position, so that presses queued while
// a move is on its way are summed, never lost (20 presses of 100 go exactly 2000 from the
// first target). Each step is clamped by the driver's own rule (target.h) as it is
// counted, so presses beyond the travel are not banked. Units are the controller's own,
// unscaled, as the driver hands them. No platform call: a face feeds it presses and takes
// the target to send whenever its driver worker is free.
#pragma once

#include <cstdint>

#include "setupkit/target.h"

namespace setupkit {

// The step presets a face offers, in controller units.
inline constexpr std::int32_t kStepPresets[] = {1, 10, 100, 1000};
// Shift makes a step coarse: this many times the chosen preset.
inline constexpr std::int32_t kCoarseFactor = 10;
// The words next to every number: the driver hands the controller's integers unscaled.
inline constexpr char kUnitsText[] = "controller units";

// One step: the preset, times kCoarseFactor with Shift.
std::int32_t StepSize(std::int32_t preset, bool coarse);

// An axis's travel as the driver's range query reads it; unknown: the driver sends the
// target unclamped.
struct Travel {
    bool known = false;
    double lower = 0;
    double upper = 0;
};

// The steps of one axis. It takes no lock: one thread (a window's own) presses and takes,
// and hands the taken target to its driver worker.
class StepSum {
  public:
    // The travel the clamp uses (read afresh by the face; the driver reads it per move).
    void SetTravel(const Travel& travel) { travel_ = travel; }

    // A press of `steps` steps (negative: the other way) of `size` units. The count goes on
    // from the last target; `readPosition` is its start only when there is none yet (the
    // first press after connecting, after Forget). Returns what the driver will send for
    // the new target (clamped: the travel's end took some of the step).
    TargetPrediction Press(int steps, std::int32_t size, double readPosition);

    // A target set another way (Go to, Stop): the next press counts from it.
    void Aim(std::int32_t target);
    // No target any more (a refused or failed move, a lost line): the next press counts
    // from the position read then.
    void Forget();

    bool HasTarget() const { return hasTarget_; }
    std::int32_t Target() const { return target_; }
    // True with *target when a target is waiting to be sent (one not sent yet); it then
    // counts as sent. Presses made meanwhile are all in it.
    bool TakeMove(std::int32_t* target);

  private:
    Travel travel_;
    bool hasTarget_ = false;
    std::int32_t target_ = 0;
    bool pending_ = false;
};

}  // namespace setupkit
