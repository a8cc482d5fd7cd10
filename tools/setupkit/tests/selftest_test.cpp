// The stage self-test: its plan of moves, and the verdict on readings recorded from stages
// with and without faults.
#include "setupkit/selftest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace setupkit {
namespace {

// Checks the stage self-test without a stage. PlanSelfTest turns a request into a list of moves,
// Drive carries them out on a simulated stage, and JudgeSelfTest turns the plan and the recorded
// readings into findings, a summary and a row for each planned move. Readings are matched to moves
// by index, so a record has to be made in plan order and judged with the plan it was driven from.
// The last tests cover the watch that decides when a move has ended and the answers to the
// confirmation question.
SelfTestRequest Request(double xLo, double xHi, double yLo, double yHi, double sx, double sy,
                        double square = 0) {
    SelfTestRequest r;
    r.travel[0] = {true, xLo, xHi};
    r.travel[1] = {true, yLo, yHi};
    r.start[0] = sx;
    r.start[1] = sy;
    r.square = square;
    return r;
}

TEST(SelfTestPlan, DrivesTheCornersCentreAndBackWithTheMappingFirst) {
    const SelfTestPlan p = PlanSelfTest(Request(0, 100000, 0, 50000, 0, 0));
    ASSERT_TRUE(p.ok) << p.problem;
    // The two mapping moves aim at different fractions of the travel, a quarter for X (25000 of
    // 100000) and three quarters for Y (37500 of 50000), so a read-back that follows the wrong
    // axis shows up in its value.
    const struct {
        const char* name;
        bool mx, my;
        std::int32_t x, y;
    } want[] = {
        {"X alone", true, false, 25000, 0},
        {"Y alone", false, true, 0, 37500},
        {"corner 1", true, true, 0, 0},
        {"corner 2", true, true, 100000, 0},
        {"corner 3", true, true, 100000, 50000},
        {"corner 4", true, true, 0, 50000},
        {"A: centre", true, true, 50000, 25000},
        {"B: corner 1", true, true, 0, 0},
        {"A again: centre", true, true, 50000, 25000},
        {"back to the start", true, true, 0, 0},
    };
    ASSERT_EQ(p.moves.size(), std::size(want));
    for (std::size_t k = 0; k < p.moves.size(); ++k) {
        SCOPED_TRACE(want[k].name);
        const SelfTestMove& m = p.moves[k];
        EXPECT_EQ(m.name, want[k].name);
        EXPECT_EQ(m.moves[0], want[k].mx);
        EXPECT_EQ(m.moves[1], want[k].my);
        // A target is compared just for an axis that the move commands; the 0 in the table for the
        // other axis is a filler.
        if (m.moves[0]) {
            EXPECT_EQ(m.sent[0].value, want[k].x);
        }
        if (m.moves[1]) {
            EXPECT_EQ(m.sent[1].value, want[k].y);
        }
    }
    EXPECT_NE(SelfTestWarning(p).find("X over 0 .. 100000 and Y over 0 .. 50000"),
              std::string::npos);
}

TEST(SelfTestPlan, SquaresStartsAndRefusals) {
    // A square of side 2000 around the centre of -20000..20000 and 0..50000.
    const SelfTestPlan sq = PlanSelfTest(Request(-20000, 20000, 0, 50000, 5, 7, 2000));
    ASSERT_TRUE(sq.ok) << sq.problem;
    // The box is low X, high X, low Y, high Y: the centres 0 and 25000, each with half the side,
    // 1000, taken off and added.
    EXPECT_EQ(std::vector<std::int64_t>(sq.box, sq.box + 4),
              (std::vector<std::int64_t>{-1000, 1000, 24000, 26000}));
    // The return sends the start as the driver will: truncated.
    const SelfTestPlan frac = PlanSelfTest(Request(0, 1000, 0, 1000, 10.7, 20));
    EXPECT_EQ(frac.moves.back().sent[0].value, 10);
    // A start outside the travel comes back clamped into it.
    const SelfTestPlan outside = PlanSelfTest(Request(0, 1000, 0, 1000, 1500, 20));
    EXPECT_EQ(outside.moves.back().sent[0].value, 1000);
    EXPECT_TRUE(outside.moves.back().sent[0].clamped);

    // Mapping targets never equal a value a wrongly wired read-back may hold: the start of
    // either axis, or X's mapping target for Y's.
    const SelfTestPlan atQuarter = PlanSelfTest(Request(0, 1000, 0, 1000, 250, 750));
    ASSERT_TRUE(atQuarter.ok);
    // Here the usual targets are both taken: a quarter, 250, is X's start and three quarters, 750,
    // is Y's. X goes to 500 instead, and Y, which must avoid 250, 500 and 750, goes to 1000.
    const std::int32_t tx = atQuarter.moves[0].sent[0].value;
    const std::int32_t ty = atQuarter.moves[1].sent[1].value;
    EXPECT_EQ(tx, 500);
    EXPECT_EQ(ty, 1000);

    Travel unknown;
    SelfTestRequest noTravel = Request(0, 1000, 0, 1000, 0, 0);
    noTravel.travel[1] = unknown;
    const struct {
        const char* name;
        SelfTestRequest request;
        const char* problem;
    } refused[] = {
        {"travel not read", noTravel, "the travel of Y could not be read"},
        {"inverted travel", Request(0, 1000, 500, 100, 0, 0), "the travel of Y reads 500 .. 100"},
        {"square too large", Request(0, 1000, 0, 50000, 0, 0, 2000),
         "a square of side 2000 does not fit into the travel of X (0 .. 1000)"},
        {"too small", Request(0, 3, 0, 1000, 0, 0), "the area to drive over is too small: X"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const SelfTestPlan p = PlanSelfTest(r.request);
        EXPECT_FALSE(p.ok);
        // The problem is compared as a prefix, so the planner may add advice after it without
        // breaking these rows.
        EXPECT_EQ(p.problem.rfind(r.problem, 0), 0u) << p.problem;
        // A refused plan must not pass even with an empty record, where no reading speaks against
        // it.
        EXPECT_FALSE(JudgeSelfTest(p, {}, 0).pass);
    }
}

// A stage as the test drives it: each axis's command drives a motor (motor[i]), which comes to
// rest `shortBy` units before its target; `after` may disturb the position after a move.
struct FakeStage {
    // Where the stage stands now, in the units of the targets; Drive copies it into the record as
    // the start before the first move.
    double position[2] = {0, 0};
    // Indexed by the commanded axis, the value being the position that it changes: {0, 0} makes
    // Y's command move X, and {1, 0} swaps the axes.
    int motor[2] = {0, 1};
    double shortBy = 0;
    bool refuseY = false;
    std::function<void(const SelfTestMove&, double*)> after;
};

// The number of readings so far is also the index of the next move, so each turn has to push one
// reading. The stage is taken by value, which leaves the caller's stage at its start for another
// run. The default stopAfter lies above the ten moves of a plan and so never stops one.
SelfTestRecord Drive(const SelfTestPlan& plan, FakeStage stage, std::size_t stopAfter = 100) {
    SelfTestRecord record;
    record.start[0] = stage.position[0];
    record.start[1] = stage.position[1];
    while (SelfTestContinues(plan, record)) {
        if (record.steps.size() == stopAfter) {
            record.stopped = true;
            break;
        }
        const SelfTestMove& m = plan.moves[record.steps.size()];
        SelfTestReading r;
        double longest = 0;
        for (int i = 0; i < 2; ++i) {
            if (!m.moves[i]) continue;
            // A refused command leaves the position alone, but the turn still records a reading,
            // so the verdict can tell a refusal from a move that was not run.
            if (i == 1 && stage.refuseY) {
                r.accepted[1] = false;
                continue;
            }
            // A reference, so that two commands wired to one motor act on the same position one
            // after the other.
            double& p = stage.position[stage.motor[i]];
            const double to = m.sent[i].value;
            const double way = std::fabs(to - p);
            longest = std::max(longest, way);
            // The shortfall is taken against the direction of travel: with 50, going from 1000 to
            // 25000 rests at 24950, and coming down to 25000 rests at 25050. It is capped at the
            // way to go, so a stage already within 50 of its target stays put instead of backing
            // off.
            p = to - std::copysign(std::min(stage.shortBy, way), to - p);
        }
        if (stage.after) stage.after(m, stage.position);
        r.read = true;
        r.position[0] = stage.position[0];
        r.position[1] = stage.position[1];
        // Both axes run at 20000 units a second at the same time, so the longer way sets the time
        // of the move.
        r.seconds = longest / 20000;
        record.steps.push_back(r);
    }
    return record;
}

std::vector<SelfTestFault> Faults(const SelfTestVerdict& v) {
    // Each kind once (the findings name each axis apart).
    std::vector<SelfTestFault> out;
    // Kinds keep the order in which they were first found, and the expected lists are compared in
    // that order.
    for (const SelfTestFinding& f : v.findings) {
        if (std::find(out.begin(), out.end(), f.fault) == out.end()) out.push_back(f.fault);
    }
    return out;
}

TEST(SelfTestVerdict, GoodAndFaultyStages) {
    const SelfTestPlan plan = PlanSelfTest(Request(0, 100000, 0, 50000, 1000, 2000));
    ASSERT_TRUE(plan.ok);
    using F = SelfTestFault;
    FakeStage good;
    good.position[0] = 1000;
    good.position[1] = 2000;
    FakeStage yAsX = good;
    yAsX.motor[1] = 0;  // Y's command drives X's motor
    FakeStage xAsY = good;
    xAsY.motor[0] = 1;
    FakeStage swapped = good;
    swapped.motor[0] = 1;
    swapped.motor[1] = 0;
    FakeStage stopsShort = good;
    // This shows in A's Y: the first visit comes down from corner 4 and rests at 25050, the second
    // comes up from corner 1 and rests at 24950, so the readings are 100 apart. X comes from below
    // both times and reads 49950 twice.
    stopsShort.shortBy = 50;
    FakeStage drifts = good;  // X lands 13 off at A's second visit
    // The 13 units are also a miss of the target, yet a difference between the two visits beyond
    // the tolerance is expected as the one finding.
    drifts.after = [](const SelfTestMove& m, double* p) {
        if (m.step == SelfTestStep::RepeatAAgain) p[0] += 13;
    };
    FakeStage refuses = good;
    // Y first moves in the second step, so the run ends there with two readings. The refusal
    // explains the end, and no Stopped finding is expected beside it.
    refuses.refuseY = true;
    // A wiring fault ends the run after both mapping moves, not after the first: X's move alone
    // looks the same for "X wired as Y" and "swapped", and Y's move tells them apart. The eight
    // moves left out add the Stopped finding.
    const struct {
        const char* name;
        FakeStage stage;
        std::size_t moves;  // moves run
        std::vector<F> faults;
        const char* first;  // the summary's finding
    } rows[] = {
        {"good stage", good, 10, {}, nullptr},
        {"Y wired as X",
         yAsX,
         2,
         {F::YWiredAsX, F::Stopped},
         "Y is wired as X: a move of Y changed the X read-back"},
        {"X wired as Y", xAsY, 2, {F::XWiredAsY, F::Stopped}, "X is wired as Y"},
        {"swapped", swapped, 2, {F::AxesSwapped, F::Stopped}, "the axes are swapped"},
        // Short in the direction of travel: A, reached from two sides, reads apart too.
        {"stops short",
         stopsShort,
         10,
         {F::StopsShort, F::Repeatability, F::NotBack},
         "the stage stops short: X came to rest at 24950, 50 short of 25000 (X alone)"},
        {"repeatability off",
         drifts,
         10,
         {F::Repeatability},
         "the repeatability is off: A read X 50000 the first time and 50013 the second (13 "
         "apart, at most 0 allowed)"},
        {"refused move", refuses, 2, {F::Refused}, "the driver refused the move of Y to 37500"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const SelfTestRecord record = Drive(plan, r.stage);
        EXPECT_EQ(record.steps.size(), r.moves);
        const SelfTestVerdict v = JudgeSelfTest(plan, record, 0);
        EXPECT_EQ(v.pass, r.faults.empty());
        EXPECT_EQ(Faults(v), r.faults);
        // Moves that were not run have rows too, so a row's index is its move's index, and the
        // last row has run only when all ten moves did.
        ASSERT_EQ(v.rows.size(), plan.moves.size());
        EXPECT_EQ(v.rows.back().run, r.moves == 10);
        if (r.first != nullptr) {
            EXPECT_EQ(v.summary.rfind(std::string("the stage failed the self-test: ") + r.first, 0),
                      0u)
                << v.summary;
        } else {
            EXPECT_EQ(v.summary.rfind("the stage passed the self-test", 0), 0u) << v.summary;
        }
    }
}

TEST(SelfTestVerdict, FiguresToleranceAndStop) {
    const SelfTestPlan plan = PlanSelfTest(Request(0, 100000, 0, 50000, 0, 0));
    FakeStage drifts;
    drifts.after = [](const SelfTestMove& m, double* p) {
        // A's Y reads 25000 on the first visit and 24998 on the second.
        if (m.step == SelfTestStep::RepeatAAgain) p[1] -= 2;
    };
    // Within the tolerance A's readings 2 apart are repeatable; the target was still missed.
    const SelfTestVerdict within = JudgeSelfTest(plan, Drive(plan, drifts), 2);
    EXPECT_EQ(Faults(within), std::vector<SelfTestFault>{SelfTestFault::StopsShort});

    const SelfTestVerdict good = JudgeSelfTest(plan, Drive(plan, FakeStage()), 0);
    // Corner 2 after corner 1: 100000 units of X in 5 s.
    EXPECT_DOUBLE_EQ(good.rows[3].seconds, 5.0);
    EXPECT_DOUBLE_EQ(good.rows[3].unitsPerSecond, 20000);
    const std::vector<std::string> lines = SelfTestLines(good);
    // One line stands before the rows and one after them, so lines[4] belongs to rows[3], corner
    // 2.
    ASSERT_EQ(lines.size(), 1 + plan.moves.size() + 1);
    EXPECT_NE(lines[4].find("corner 2"), std::string::npos);
    EXPECT_NE(lines[4].find(" 100000          0     100000          0     5.00     20000  pass"),
              std::string::npos)
        << lines[4];

    // Stop after three moves: not a pass, the rest not run.
    const SelfTestVerdict stopped = JudgeSelfTest(plan, Drive(plan, FakeStage(), 3), 0);
    EXPECT_FALSE(stopped.pass);
    // The moves that did run were all good, so the stop itself has to be a finding; otherwise an
    // empty list would read as a pass.
    EXPECT_EQ(Faults(stopped), std::vector<SelfTestFault>{SelfTestFault::Stopped});
    EXPECT_TRUE(stopped.rows[2].run);
    EXPECT_FALSE(stopped.rows[3].run);
    EXPECT_NE(SelfTestLines(stopped)[4].find("not run"), std::string::npos);

    // A position that could not be read ends the test there.
    SelfTestRecord lost;
    // A reading left at its defaults counts as a position that was not read.
    lost.steps.push_back(SelfTestReading{});
    EXPECT_FALSE(SelfTestContinues(plan, lost));
    EXPECT_EQ(Faults(JudgeSelfTest(plan, lost, 0)),
              std::vector<SelfTestFault>{SelfTestFault::NotRead});
}

TEST(MoveWatch, EndsAtTheTargetOrAtRest) {
    // Only X is commanded; Y rests at 7 throughout, and its lack of motion must not end the watch.
    SelfTestMove m;
    m.moves[0] = true;
    m.sent[0] = PredictTarget(1000, true, 0, 5000);
    const double moving[][2] = {{0, 7}, {400, 7}, {800, 7}};
    MoveWatch arrives(m);
    // The row's index, found by pointer difference, gives the times 0, 0.1 and 0.2 seconds.
    for (const auto& p : moving) EXPECT_FALSE(arrives.Feed(0.1 * (&p - moving), p));
    const double there[2] = {1000, 7};
    EXPECT_TRUE(arrives.Feed(0.35, there));
    EXPECT_DOUBLE_EQ(arrives.Seconds(), 0.35);

    // Rest short of the target: ends kRestSeconds after the last change, timed at it.
    MoveWatch rests(m);
    const double shortOf[2] = {950, 7};
    // The first reading counts as a change, so the rest is measured from 0.25. The end comes at
    // exactly kRestSeconds later, limit included, and the waiting is not charged to the move.
    EXPECT_FALSE(rests.Feed(0.25, shortOf));
    EXPECT_FALSE(rests.Feed(0.25 + kRestSeconds / 2, shortOf));
    EXPECT_TRUE(rests.Feed(0.25 + kRestSeconds, shortOf));
    EXPECT_DOUBLE_EQ(rests.Seconds(), 0.25);
}

TEST(SelfTestQuestion, AnswersAsForHoming) {
    EXPECT_EQ(SelfTestAnswerText(Decide(false, false, false)),
              "not testing the stage: its moves need a confirmation, and there is no terminal to "
              "ask on. Give --yes to test without asking.");
    // With a terminal to ask on, a missing yes still leaves the stage untested.
    EXPECT_EQ(SelfTestAnswerText(Decide(false, true, false)).rfind("not testing the stage", 0), 0u);
    // The first argument alone confirms, with no terminal and no answer.
    EXPECT_TRUE(Confirmed(Decide(true, false, false)));
}

}  // namespace
}  // namespace setupkit
