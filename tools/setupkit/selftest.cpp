/*
 * Plans the test drive of a two-axis stage, follows each move to rest and judges the recorded
 * readings, without talking to the hardware itself. PlanSelfTest turns the travel and start
 * position into an ordered list of moves, MoveWatch tells when one move has ended,
 * SelfTestContinues says after each recorded step whether to send the next, and JudgeSelfTest
 * turns plan and record into the verdict that SelfTestLines prints. Plan and record are matched by
 * index: reading k belongs to move k, so steps must be recorded in plan order with none left out.
 * The mapping result is derived anew from them wherever it is needed, so continuing and judging
 * rest on the same rule.
 */
#include "setupkit/selftest.h"

#include <cmath>
#include <cstdio>

namespace setupkit {
namespace {

const char* Name(int index) {
    return index == 0 ? "X" : "Y";
}

// Rounds to a whole number for the messages, so 2.6 prints as 3. Comparisons are made on the
// doubles, not on this text.
std::string Int(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The first candidate that is none of the excluded values.
bool Pick(const std::vector<std::int64_t>& candidates, const std::vector<double>& excluded,
          std::int64_t* chosen) {
    // The order of the candidates is the order of preference, and `chosen` is left untouched when
    // all are excluded.
    for (std::int64_t c : candidates) {
        bool free = true;
        for (double e : excluded) free = free && static_cast<double>(c) != e;
        if (free) {
            *chosen = c;
            return true;
        }
    }
    return false;
}

// Builds one planned move and predicts at once what the driver will send for it. The judgement
// compares readings with that prediction and not with the target asked for, so a target the driver
// clamps or truncates is not taken for a miss.
SelfTestMove Move(SelfTestStep step, const std::string& name, const SelfTestRequest& r, bool moveX,
                  double x, bool moveY, double y) {
    SelfTestMove m;
    m.step = step;
    m.name = name;
    m.moves[0] = moveX;
    m.moves[1] = moveY;
    m.target[0] = x;
    m.target[1] = y;
    for (int i = 0; i < 2; ++i) {
        // An axis that stays put keeps a default prediction; readers must look at moves[i] before
        // using sent[i].
        if (!m.moves[i]) continue;
        const Travel& t = r.travel[i];
        m.sent[i] = PredictTarget(m.target[i], t.known, t.lower, t.upper);
    }
    return m;
}

}  // namespace

// Works in three stages: check each axis and settle its range, choose the two mapping targets,
// then list the moves. On a failure it returns early with `problem` set and `ok` still false, and
// no moves are listed.
SelfTestPlan PlanSelfTest(const SelfTestRequest& r) {
    SelfTestPlan plan;
    std::int64_t lo[2];
    std::int64_t hi[2];
    for (int i = 0; i < 2; ++i) {
        const Travel& t = r.travel[i];
        if (!t.known) {
            plan.problem = std::string("the travel of ") + Name(i) + " could not be read";
            return plan;
        }
        // Written as a negated less-than so that a NaN limit fails too. The finite checks stop
        // infinities before the casts to integers below.
        if (!(t.lower < t.upper) || !std::isfinite(t.lower) || !std::isfinite(t.upper)) {
            plan.problem = std::string("the travel of ") + Name(i) + " reads " + Int(t.lower) +
                           " .. " + Int(t.upper) + ": no area to drive over";
            return plan;
        }
        lo[i] = static_cast<std::int64_t>(t.lower);
        hi[i] = static_cast<std::int64_t>(t.upper);
        // A square of 0 or less keeps the whole travel. Otherwise the side is cut to a whole
        // number and centred: travel 0 .. 1000 with side 201 gives centre 500, from 400, to 601.
        // It must fit on both axes, as each axis passes through here with its own travel.
        if (r.square > 0) {
            const std::int64_t side = static_cast<std::int64_t>(r.square);
            const std::int64_t centre = lo[i] + (hi[i] - lo[i]) / 2;
            const std::int64_t from = centre - side / 2;
            if (from < lo[i] || from + side > hi[i]) {
                plan.problem = "a square of side " + Int(r.square) +
                               " does not fit into the travel of " + Name(i) + " (" + Int(t.lower) +
                               " .. " + Int(t.upper) + ")";
                return plan;
            }
            lo[i] = from;
            hi[i] = from + side;
        }
        // Checked after the square is applied, so a tiny square is refused as well as a tiny
        // travel. A side of 0.5 is cut to 0 and ends here.
        if (hi[i] - lo[i] < kSmallestSide) {
            plan.problem = std::string("the area to drive over is too small: ") + Name(i) +
                           " spans " + std::to_string(hi[i] - lo[i]) + " units, at least " +
                           std::to_string(kSmallestSide) + " are needed";
            return plan;
        }
    }
    std::vector<std::int64_t> points[2];
    std::int64_t centre[2];
    for (int i = 0; i < 2; ++i) {
        const std::int64_t w = hi[i] - lo[i];
        centre[i] = lo[i] + w / 2;
        // With at least 4 units of width the five points below are distinct: a width of 4 gives
        // offsets 1, 3, 2, 0 and 4. At most three values are excluded further down, so a candidate
        // is left over for either axis.
        const std::int64_t q1 = lo[i] + w / 4;
        const std::int64_t q3 = lo[i] + 3 * w / 4;
        // X and Y go to different quarters, so that an axis driving the other's motor
        // shows as a change of that other read-back.
        points[i] = i == 0 ? std::vector<std::int64_t>{q1, q3, centre[i], lo[i], hi[i]}
                           : std::vector<std::int64_t>{q3, q1, centre[i], hi[i], lo[i]};
    }
    // Example with both travels 0 .. 1000 and the start at X 250, Y 750: X skips 250 and 750 and
    // takes 500; Y skips 750, 250 and 500 and takes 1000. From a start at 0, 0 the first choices
    // stand, X 250 and Y 750.
    const double sx = r.start[0];
    const double sy = r.start[1];
    std::int64_t tx = 0;
    std::int64_t ty = 0;
    // Each mapping target differs from every value a wrongly wired read-back may hold then.
    if (!Pick(points[0], {sx, sy}, &tx) ||
        !Pick(points[1], {sy, sx, static_cast<double>(tx)}, &ty)) {
        plan.problem = "no mapping targets apart from the start position";
        return plan;
    }
    plan.box[0] = lo[0];
    plan.box[1] = hi[0];
    plan.box[2] = lo[1];
    plan.box[3] = hi[1];
    const auto d = [](std::int64_t v) { return static_cast<double>(v); };
    auto& m = plan.moves;
    // The two mapping moves must stay first, and each must move a single axis: SelfTestContinues
    // can then end the test before a move that relies on right wiring.
    m.push_back(Move(SelfTestStep::MapX, "X alone", r, true, d(tx), false, 0));
    m.push_back(Move(SelfTestStep::MapY, "Y alone", r, false, 0, true, d(ty)));
    // The corners run round the area, so from one to the next only one coordinate changes,
    // although both axes are sent a target each time.
    m.push_back(Move(SelfTestStep::Corner, "corner 1", r, true, d(lo[0]), true, d(lo[1])));
    m.push_back(Move(SelfTestStep::Corner, "corner 2", r, true, d(hi[0]), true, d(lo[1])));
    m.push_back(Move(SelfTestStep::Corner, "corner 3", r, true, d(hi[0]), true, d(hi[1])));
    m.push_back(Move(SelfTestStep::Corner, "corner 4", r, true, d(lo[0]), true, d(hi[1])));
    m.push_back(
        Move(SelfTestStep::RepeatA, "A: centre", r, true, d(centre[0]), true, d(centre[1])));
    // Going away to corner 1 between the two readings of A makes the second a real return; without
    // it the stage would already stand at the centre.
    m.push_back(Move(SelfTestStep::RepeatB, "B: corner 1", r, true, d(lo[0]), true, d(lo[1])));
    m.push_back(Move(SelfTestStep::RepeatAAgain, "A again: centre", r, true, d(centre[0]), true,
                     d(centre[1])));
    // The start goes through the same prediction as the other targets, so the return is judged
    // against what the driver sends for it, not against the raw start reading.
    m.push_back(Move(SelfTestStep::Return, "back to the start", r, true, sx, true, sy));
    plan.ok = true;
    return plan;
}

// Needs a plan that is ok: the box and the move count are empty in a refused one.
std::string SelfTestWarning(const SelfTestPlan& plan) {
    return "the self-test moves the stage: X over " + std::to_string(plan.box[0]) + " .. " +
           std::to_string(plan.box[1]) + " and Y over " + std::to_string(plan.box[2]) + " .. " +
           std::to_string(plan.box[3]) + " (" + kUnitsText + "), " +
           std::to_string(plan.moves.size()) +
           " moves, the last back to the start. Clear the stage and the space under the objective.";
}

std::string SelfTestAnswerText(HomingAnswer answer) {
    switch (answer) {
        case HomingAnswer::ConfirmedByOption:
            return "the self-test's moves confirmed by --yes";
        case HomingAnswer::Confirmed:
            return "the self-test's moves confirmed";
        case HomingAnswer::Declined:
            return "not testing the stage: its moves were not confirmed. Give --yes to test "
                   "without asking.";
        // Leaves the switch for the final return, so a value outside the enum also gets the text
        // that refuses to move.
        case HomingAnswer::CannotAsk:
            break;
    }
    return "not testing the stage: its moves need a confirmation, and there is no terminal to "
           "ask on. Give --yes to test without asking.";
}

// An axis is waited for only if it is moved and the driver is predicted to send something for it.
// If neither qualifies, the first reading fed already ends the move.
MoveWatch::MoveWatch(const SelfTestMove& move) {
    for (int i = 0; i < 2; ++i) {
        check_[i] = move.moves[i] && move.sent[i].sends;
        expect_[i] = static_cast<double>(move.sent[i].value);
    }
}

bool MoveWatch::Feed(double seconds, const double position[2]) {
    // The first reading counts as a change even when it equals the initial zeros, so the rest time
    // starts from a real reading. Later ones restart it when either axis changes by any amount,
    // moved or not.
    if (!fed_ || position[0] != last_[0] || position[1] != last_[1]) {
        restAt_ = seconds;
        last_[0] = position[0];
        last_[1] = position[1];
    }
    fed_ = true;
    bool arrived = true;
    // Arrival needs exact equality, and otherwise rest decides. If the last change came at 1.0 s
    // short of the target, a reading at 1.6 s ends the move and Seconds() still gives 1.0, leaving
    // the waiting time out.
    for (int i = 0; i < 2; ++i) arrived = arrived && (!check_[i] || position[i] == expect_[i]);
    return arrived || seconds - restAt_ >= kRestSeconds;
}

namespace {

bool MappingStep(SelfTestStep s) {
    return s == SelfTestStep::MapX || s == SelfTestStep::MapY;
}

// The reading before step `k`: the start, or the step before.
const double* Before(const SelfTestRecord& record, std::size_t k) {
    // Needs k to be at most the number of recorded steps. It gives the position actually read, so
    // a miss in one step is not carried into the distance or direction of the next.
    return k == 0 ? record.start : record.steps[k - 1].position;
}

// What the single-axis moves showed. An unchanged entry means something only if `done` is set for
// that axis; until then it is just the default.
struct Mapping {
    bool changed[2][2] = {};  // [moved axis][read-back]
    bool done[2] = {false, false};
};

// Compares the readings before and after each mapping move. From 0, 0 an X move that reads 250, 0
// sets changed[0] to true, false; one that reads 0, 250 sets it to false, true. A shorter record
// simply leaves an axis not done.
Mapping MappingOf(const SelfTestPlan& plan, const SelfTestRecord& record) {
    Mapping m;
    for (std::size_t k = 0; k < record.steps.size() && k < plan.moves.size(); ++k) {
        const SelfTestMove& move = plan.moves[k];
        // For steps other than the mapping moves this index means nothing; the check below skips
        // them before it counts.
        const int axis = move.step == SelfTestStep::MapX ? 0 : 1;
        // A refused move says nothing about the wiring.
        if (!MappingStep(move.step) || !record.steps[k].read || !record.steps[k].accepted[axis]) {
            continue;
        }
        const double* before = Before(record, k);
        for (int i = 0; i < 2; ++i) {
            // Any difference counts as movement, however small, so the stage need not reach its
            // target for the wiring to be judged.
            m.changed[axis][i] = record.steps[k].position[i] != before[i];
        }
        m.done[axis] = true;
    }
    return m;
}

// Right means that the axis changed its own read-back and left the other alone. It is false too
// for a move not made yet, so callers check `done` as well.
bool MappingRight(const Mapping& m, int axis) {
    return m.changed[axis][axis] && !m.changed[axis][1 - axis];
}

// Collects the findings in the order they are met, one for each pair of fault and axis. If X is
// refused at corner 1 and again at corner 2, only the text about corner 1 is kept. The order
// matters, since the first finding becomes the summary.
class Findings {
  public:
    void Add(SelfTestFault fault, int axis, const std::string& text) {
        for (const SelfTestFinding& f : list_) {
            if (f.fault == fault && f.axis == axis) return;
        }
        list_.push_back({fault, axis, text});
    }
    std::vector<SelfTestFinding> Take() { return std::move(list_); }

  private:
    std::vector<SelfTestFinding> list_;
};

// Turns the mapping into at most one finding an axis, or a single one for a swap.
void JudgeMapping(const Mapping& m, Findings* out) {
    const bool wrong[2] = {m.done[0] && !MappingRight(m, 0), m.done[1] && !MappingRight(m, 1)};
    const bool only[2] = {m.changed[0][1] && !m.changed[0][0], m.changed[1][0] && !m.changed[1][1]};
    // A swap needs both moves judged and both crossed, and replaces the two separate wiring
    // findings. With just one of them crossed, the loop below names that axis.
    if (wrong[0] && wrong[1] && only[0] && only[1]) {
        out->Add(SelfTestFault::AxesSwapped, -1,
                 "the axes are swapped: a move of X changed only the Y read-back, and a move of "
                 "Y only the X one. Check [device] axisX and axisY, and the motor cables at the "
                 "controller.");
        return;
    }
    for (int a = 0; a < 2; ++a) {
        if (!wrong[a]) continue;
        const std::string me = Name(a);
        const std::string other = Name(1 - a);
        if (only[a]) {
            out->Add(a == 0 ? SelfTestFault::XWiredAsY : SelfTestFault::YWiredAsX, a,
                     me + " is wired as " + other + ": a move of " + me + " changed the " + other +
                         " read-back and not the " + me +
                         " one. Check the motor cables at the controller, and [device] axis" + me +
                         ".");
        } else if (m.changed[a][0] && m.changed[a][1]) {
            // A wrong axis that did not change the other read-back alone has changed either both
            // or none; these last two branches cover exactly that.
            out->Add(
                SelfTestFault::MovesBoth, a,
                "a move of " + me +
                    " changed both read-backs: one motor drives both axes, "
                    "or both read-backs come from one axis. Check the motor and encoder cables "
                    "at the controller.");
        } else {
            out->Add(SelfTestFault::DoesNotMove, a,
                     me + " did not move: its move changed no read-back. Check its motor cable, "
                          "and that the stage is not held.");
        }
    }
}

}  // namespace

// To be asked before each move. An empty record goes on if the plan is ok, since nothing has
// spoken against it yet.
bool SelfTestContinues(const SelfTestPlan& plan, const SelfTestRecord& record) {
    if (!plan.ok || record.stopped || record.steps.size() >= plan.moves.size()) return false;
    // An axis that was not moved must keep its default of accepted, or the test would end here.
    for (const SelfTestReading& r : record.steps) {
        if (!r.read || !r.accepted[0] || !r.accepted[1] || r.timedOut) return false;
    }
    // Both mapping moves are made even after a wrong first one: the second tells a swap
    // from one axis wired as the other.
    const Mapping m = MappingOf(plan, record);
    return !(m.done[0] && m.done[1] && !(MappingRight(m, 0) && MappingRight(m, 1)));
}

// Goes through the planned moves, not the recorded ones, so that moves left out still get a row. A
// row can fail without a finding of its own when another finding explains it. `tolerance` applies
// only to the two readings of A; reaching a target is judged exactly.
SelfTestVerdict JudgeSelfTest(const SelfTestPlan& plan, const SelfTestRecord& record,
                              double tolerance) {
    SelfTestVerdict v;
    Findings findings;
    // The mapping is judged before the rows because its result decides which misses below go
    // unreported, and because its findings should lead the summary.
    const Mapping mapping = MappingOf(plan, record);
    JudgeMapping(mapping, &findings);
    const double* firstA = nullptr;
    for (std::size_t k = 0; k < plan.moves.size(); ++k) {
        const SelfTestMove& move = plan.moves[k];
        SelfTestRow row;
        row.step = move.name;
        for (int i = 0; i < 2; ++i) {
            row.moves[i] = move.moves[i];
            row.sent[i] = move.sent[i].value;
        }
        if (k >= record.steps.size()) {
            v.rows.push_back(row);
            continue;
        }
        const SelfTestReading& r = record.steps[k];
        const double* before = Before(record, k);
        row.run = true;
        row.read = r.read;
        row.position[0] = r.position[0];
        row.position[1] = r.position[1];
        row.seconds = r.seconds;
        row.pass = true;
        for (int i = 0; i < 2; ++i) {
            if (!move.moves[i]) continue;
            if (!r.accepted[i]) {
                row.pass = false;
                findings.Add(SelfTestFault::Refused, i,
                             std::string("the driver refused the move of ") + Name(i) + " to " +
                                 std::to_string(move.sent[i].value) + " (" + move.name + ")");
            }
        }
        // Without a reading the position is no measurement, so the checks below are skipped; a
        // refusal noted above still stands.
        if (!r.read) {
            row.pass = false;
            findings.Add(SelfTestFault::NotRead, -1,
                         "a position could not be read (" + move.name + "): the test ended there");
            v.rows.push_back(row);
            continue;
        }
        if (r.timedOut) {
            row.pass = false;
            findings.Add(SelfTestFault::TimedOut, -1,
                         "the stage was still moving when the test gave up (" + move.name + ")");
        }
        // A's second reading against its first; a difference explains the miss of A too.
        bool repeatOff[2] = {false, false};
        // Points into the record, which outlives this loop. It stays null if A was never read, and
        // the comparison is then left out.
        if (move.step == SelfTestStep::RepeatA) firstA = r.position;
        if (move.step == SelfTestStep::RepeatAAgain && firstA != nullptr) {
            for (int i = 0; i < 2; ++i) {
                const double apart = std::fabs(r.position[i] - firstA[i]);
                // With a tolerance of 2, readings of 500 and 497 are 3 apart and reported. With a
                // tolerance of 5 they pass here, but the second still misses a target of 500 in
                // the exact check below.
                if (apart <= tolerance) continue;
                row.pass = false;
                repeatOff[i] = true;
                findings.Add(SelfTestFault::Repeatability, i,
                             std::string("the repeatability is off: A read ") + Name(i) + " " +
                                 Int(firstA[i]) + " the first time and " + Int(r.position[i]) +
                                 " the second (" + Int(apart) + " apart, at most " +
                                 Int(tolerance) + " allowed)");
            }
        }
        double distance = 0;
        for (int i = 0; i < 2; ++i) {
            if (!move.moves[i] || !r.accepted[i]) continue;
            const double sent = static_cast<double>(move.sent[i].value);
            distance = std::fmax(distance, std::fabs(sent - before[i]));
            // The sign is taken along the direction of travel, so positive is short and negative
            // is beyond. Going from 1000 to 0, a rest at 10 gives (0 - 10) * -1 = 10 short, and a
            // rest at -5 gives 5 beyond.
            const double gap = (sent - r.position[i]) * (sent >= before[i] ? 1 : -1);
            if (gap == 0) continue;
            // Set before the skip below, so the row shows FAIL even when no finding is added for
            // it.
            row.pass = false;
            // A wrong mapping or an unrepeatable A explains the miss: no second word for it.
            if (repeatOff[i] || (MappingStep(move.step) && !MappingRight(mapping, i))) continue;
            const std::string at = std::string(Name(i)) + " came to rest at " + Int(r.position[i]) +
                                   ", " + Int(std::fabs(gap)) +
                                   (gap > 0 ? " short of " : " beyond ") + Int(sent) + " (" +
                                   move.name + ")";
            if (move.step == SelfTestStep::Return) {
                findings.Add(SelfTestFault::NotBack, i,
                             "the stage did not end where it started: " + at);
            } else if (gap > 0) {
                findings.Add(SelfTestFault::StopsShort, i,
                             "the stage stops short: " + at +
                                 ". Check for a stall or a load on the axis, and its limit "
                                 "switches.");
            } else {
                findings.Add(SelfTestFault::Overshoots, i, "the stage overshoots: " + at);
            }
        }
        // In the mapping moves the other axis must not change either.
        if (MappingStep(move.step)) {
            const int still = move.step == SelfTestStep::MapX ? 1 : 0;
            if (r.position[still] != before[still]) row.pass = false;
        }
        // Uses the larger of the two planned distances, from the reading before to the target
        // sent: 300 on X and 400 on Y in 2 s give 200 units/s. With no time or no distance it
        // stays 0, printed as a dash.
        if (r.seconds > 0 && distance > 0) row.unitsPerSecond = distance / r.seconds;
        v.rows.push_back(row);
    }
    if (record.stopped) {
        findings.Add(SelfTestFault::Stopped, -1,
                     "stopped after " + std::to_string(record.steps.size()) + " of " +
                         std::to_string(plan.moves.size()) + " moves: the test is not complete");
    } else if (plan.ok && record.steps.size() < plan.moves.size() && mapping.done[0] &&
               mapping.done[1] && !(MappingRight(mapping, 0) && MappingRight(mapping, 1))) {
        // Ended after a wrong mapping: say where the stage was left.
        const SelfTestReading& last = record.steps.back();
        // The last step exists here, since both mapping moves can only be done with at least two
        // recorded steps.
        findings.Add(SelfTestFault::Stopped, -1,
                     "the test ended after the axis mapping and left the stage at X " +
                         Int(last.position[0]) + ", Y " + Int(last.position[1]) +
                         ": with the axes wired wrongly, no further move was sent");
    }
    v.findings = findings.Take();
    // The step count is needed besides the findings: a record that merely breaks off early may
    // hold no finding, and the summary then says that not every move was run.
    v.pass = plan.ok && v.findings.empty() && record.steps.size() == plan.moves.size();
    if (!plan.ok) {
        v.summary = "the self-test did not run: " + plan.problem;
    } else if (v.pass) {
        v.summary =
            "the stage passed the self-test: the axes are mapped right, every move reached the "
            "target the driver sent, A read the same both times, and it ended where it started";
    } else {
        v.summary =
            "the stage failed the self-test: " +
            (v.findings.empty() ? std::string("not every move was run") : v.findings.front().text);
    }
    return v;
}

// The header and the rows share one set of column widths; change them together or the table no
// longer lines up.
std::vector<std::string> SelfTestLines(const SelfTestVerdict& v) {
    std::vector<std::string> lines;
    // snprintf cuts a longer row to this size instead of writing past it. Findings and summary do
    // not pass through it, so they keep their full length.
    char line[160];
    std::snprintf(line, sizeof line, "%-18s %10s %10s %10s %10s %8s %9s  %s", "move", "target X",
                  "target Y", "read X", "read Y", "seconds", "units/s", "result");
    lines.emplace_back(line);
    for (const SelfTestRow& r : v.rows) {
        const std::string tx = r.moves[0] ? std::to_string(r.sent[0]) : "-";
        const std::string ty = r.moves[1] ? std::to_string(r.sent[1]) : "-";
        if (!r.run) {
            std::snprintf(line, sizeof line, "%-18s %10s %10s %10s %10s %8s %9s  %s",
                          r.step.c_str(), tx.c_str(), ty.c_str(), "", "", "", "", "not run");
        } else {
            const std::string rx = r.read ? Int(r.position[0]) : "not read";
            const std::string ry = r.read ? Int(r.position[1]) : "not read";
            char seconds[24];
            std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
            const std::string speed = r.unitsPerSecond > 0 ? Int(r.unitsPerSecond) : "-";
            std::snprintf(line, sizeof line, "%-18s %10s %10s %10s %10s %8s %9s  %s",
                          r.step.c_str(), tx.c_str(), ty.c_str(), rx.c_str(), ry.c_str(),
                          r.read ? seconds : "", r.read ? speed.c_str() : "",
                          r.pass ? "pass" : "FAIL");
        }
        lines.emplace_back(line);
    }
    for (const SelfTestFinding& f : v.findings) lines.push_back(f.text);
    lines.push_back(v.summary);
    return lines;
}

}  // namespace setupkit
