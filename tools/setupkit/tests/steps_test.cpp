// Steps that add up from the last target, clamped by the driver's rule; and Stop's moves.
#include "setupkit/steps.h"

#include <gtest/gtest.h>

#include "setupkit/stop.h"

namespace setupkit {
namespace {

TEST(StepSum, QueuedPressesAreSummedNeverLost) {
    StepSum x;
    x.SetTravel({true, 0, 100000});
    // The stage reads 5000 at the first press; then it moves on, and each later press is
    // counted from the last target whatever the read-back says.
    std::int32_t sent = 0;
    std::vector<std::int32_t> moves;
    for (int press = 0; press < 20; ++press) {
        x.Press(-1, 100, 5000 - 37.0 * press);  // the moving position is ignored
        // The worker is free only now and then: queued presses go out as one move.
        if (press % 3 == 2 && x.TakeMove(&sent)) moves.push_back(sent);
    }
    if (x.TakeMove(&sent)) moves.push_back(sent);
    EXPECT_EQ(sent, 5000 - 2000);
    EXPECT_EQ(moves.front(), 4700);
    EXPECT_LT(moves.size(), 20u);
    EXPECT_FALSE(x.TakeMove(&sent));  // nothing new: nothing to send

    // Five +X clicks of 100 from 98800 end at 99300 exactly, wherever the moving stage
    // reads meanwhile.
    StepSum five;
    five.SetTravel({true, 0, 100000});
    for (int i = 0; i < 5; ++i) five.Press(1, 100, 98800 + 77.0 * i);
    EXPECT_EQ(five.Target(), 99300);
}

TEST(StepSum, ClampedAsTheDriverDoesPresetsAndRestarts) {
    StepSum y;
    y.SetTravel({true, -500, 500});
    TargetPrediction p = y.Press(1, StepSize(100, true), 0);  // Shift: 1000
    EXPECT_EQ(p.value, 500);
    EXPECT_TRUE(p.clamped);
    y.Press(1, 100, 0);  // beyond the end: not banked
    p = y.Press(-1, 100, 0);
    EXPECT_EQ(p.value, 400);
    EXPECT_EQ(StepSize(1000, false), 1000);
    EXPECT_EQ(StepSize(1, true), kCoarseFactor);

    // Go to (or Stop) sets the base; a refused move forgets it: the next press counts from
    // the position read then.
    y.Aim(-200);
    EXPECT_EQ(y.Press(1, 10, 0).value, -190);
    y.Forget();
    EXPECT_EQ(y.Press(1, 10, 123).value, 133);

    // Travel unknown: unclamped, saturated at 32 bits as the driver sends it.
    StepSum far;
    EXPECT_EQ(far.Press(1, 1000, 2147483000.0).value, 2147483647);
}

TEST(Stop, MovesToThePositionsReadNow) {
    const bool read[2] = {true, false};
    const double at[2] = {1234.0, 0};
    const Travel travel[2] = {{true, 0, 5000}, {true, 0, 5000}};
    const StopPlan plan = PlanStop(read, at, travel);
    EXPECT_TRUE(plan.anything);
    EXPECT_EQ(plan.axes[0].sent.value, 1234);
    EXPECT_FALSE(plan.axes[1].sent.sends);
    const bool accepted[2] = {true, false};
    EXPECT_EQ(StopOutcome(plan, accepted),
              "stopped: X sent to 1234; Y not stopped: its position could not be read");
    const bool none[2] = {false, false};
    EXPECT_EQ(StopOutcome(PlanStop(none, at, travel), none),
              "X not stopped: its position could not be read; Y not stopped: its position could "
              "not be read");
    EXPECT_NE(std::string(StopText().cannotPromise).find("cannot promise"), std::string::npos);
}

}  // namespace
}  // namespace setupkit
