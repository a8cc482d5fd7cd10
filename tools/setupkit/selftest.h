// The stage self-test: the plan of its moves and the judgement of the readings recorded
// along it, as data for both faces and the support report. A face runs the plan through
// the driver (each target sent with ContinuousSetPosition, both positions read back until
// the move has come to rest, MoveWatch), records what it read, and shows the verdict.
//
// The plan, from the start position: X alone, then Y alone (the axis mapping: moving X
// changes only the X read-back, and Y only Y), the four corners of the travel (or of a
// square of the user's side around its centre), the centre (A), corner 1 (B), the centre
// again (A, compared with its first reading), and back to the start. Reached means equal
// to the target the driver sent (its clamp and truncation, target.h). A failed mapping
// ends the test after the two mapping moves: with the axes wired wrongly, a move of one
// axis may drive the other, so nothing more is sent, not even the way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setupkit/homing_rule.h"
#include "setupkit/steps.h"
#include "setupkit/target.h"

namespace setupkit {

enum class SelfTestStep { MapX, MapY, Corner, RepeatA, RepeatB, RepeatAAgain, Return };

struct SelfTestMove {
    SelfTestStep step = SelfTestStep::Corner;
    std::string name;                // "X alone", "corner 2", "A: centre", "back to the start"
    bool moves[2] = {false, false};  // the axes that get a move
    double target[2] = {0, 0};       // what is asked of the driver
    TargetPrediction sent[2];        // what the driver sends for it (for the moved axes)
};

struct SelfTestRequest {
    Travel travel[2];          // X, Y as the driver's range query read them
    double start[2] = {0, 0};  // both positions read before the first move
    double square = 0;         // 0: the whole travel; else the side of a square around
                               // the travel's centre
};

struct SelfTestPlan {
    bool ok = false;
    std::string problem;  // why there is no plan
    // The area driven over: X from box[0] to box[1], Y from box[2] to box[3].
    std::int64_t box[4] = {0, 0, 0, 0};
    std::vector<SelfTestMove> moves;
};

// Travels narrower than this leave no room for the distinct points of the plan.
inline constexpr std::int64_t kSmallestSide = 4;

SelfTestPlan PlanSelfTest(const SelfTestRequest& request);

// The question before the first move ("the self-test moves the stage: ..."), and what
// comes of the answer (HomingAnswer, as for homing: --yes answers for scripts; without a
// terminal or window and without it, nothing moves).
std::string SelfTestWarning(const SelfTestPlan& plan);
inline constexpr char kSelfTestPrompt[] = "move the stage now? [y/N] ";
std::string SelfTestAnswerText(HomingAnswer answer);

// Follows one move to its end, fed both read-backs as they come: the move has ended when
// every moved axis reads the target the driver sent, or when the readings have not changed
// for kRestSeconds (the stage came to rest elsewhere).
inline constexpr double kRestSeconds = 0.5;
class MoveWatch {
  public:
    explicit MoveWatch(const SelfTestMove& move);
    // A reading `seconds` after the first move was sent; true once the move has ended.
    bool Feed(double seconds, const double position[2]);
    // When the readings first showed where the stage came to rest.
    double Seconds() const { return restAt_; }

  private:
    bool check_[2];
    double expect_[2];
    bool fed_ = false;
    double last_[2] = {0, 0};
    double restAt_ = 0;
};

// What a face recorded for one step.
struct SelfTestReading {
    bool accepted[2] = {true, true};  // the driver took the moves (set position returned 1)
    bool read = false;                // both positions read at the end
    double position[2] = {0, 0};
    double seconds = 0;     // from the first move's send to the rest reading
    bool timedOut = false;  // still moving when the face gave up
};

struct SelfTestRecord {
    double start[2] = {0, 0};            // read before the first move
    std::vector<SelfTestReading> steps;  // the steps run, in the plan's order
    bool stopped = false;                // Stop (Ctrl+C) ended it
};

enum class SelfTestFault {
    NotRead,        // a position could not be read
    Refused,        // the driver refused a move
    TimedOut,       // still moving when the face gave up
    DoesNotMove,    // the axis's move changed no read-back
    XWiredAsY,      // X's move changed only the Y read-back
    YWiredAsX,      // Y's move changed only the X read-back
    AxesSwapped,    // both of these
    MovesBoth,      // one axis's move changed both read-backs
    StopsShort,     // came to rest before the target
    Overshoots,     // came to rest beyond it
    Repeatability,  // the two readings of A differ
    NotBack,        // did not end where it started
    Stopped,        // Stop ended the test
};

struct SelfTestFinding {
    SelfTestFault fault;
    int axis;          // 0 X, 1 Y, -1 both or neither
    std::string text;  // one line: what was found, with the figures, and what to check
};

struct SelfTestRow {
    std::string step;
    bool run = false;  // false: not run (stopped, or ended earlier)
    bool moves[2] = {false, false};
    std::int32_t sent[2] = {0, 0};
    bool read = false;
    double position[2] = {0, 0};
    double seconds = 0;
    double unitsPerSecond = 0;  // the longer axis's distance over the time (0: no move)
    bool pass = false;
};

struct SelfTestVerdict {
    bool pass = false;
    std::vector<SelfTestRow> rows;          // one a planned move
    std::vector<SelfTestFinding> findings;  // each fault once an axis, the first move's figures
    std::string summary;                    // one line
};

// True while the test goes on after the steps recorded so far: not stopped, every step so
// far read and taken, and the mapping right once both mapping moves are done.
bool SelfTestContinues(const SelfTestPlan& plan, const SelfTestRecord& record);

// `tolerance`: how far A's two readings may lie apart (controller units).
SelfTestVerdict JudgeSelfTest(const SelfTestPlan& plan, const SelfTestRecord& record,
                              double tolerance);

// The verdict as text lines, the same for both faces and the support report: a table with a
// row a move (targets sent, read-backs, seconds, units/s, pass or FAIL), the findings, and
// the summary.
std::vector<std::string> SelfTestLines(const SelfTestVerdict& verdict);
inline constexpr char kSelfTestSection[] = "Stage self-test";

}  // namespace setupkit
