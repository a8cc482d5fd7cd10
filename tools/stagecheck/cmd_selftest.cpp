// stagecheck selftest [--square N] [--tolerance N]: the stage self-test (setupkit/
// selftest.h). It moves the stage over its travel, so it asks first (--yes for scripts;
// without a terminal and without --yes it refuses before anything is sent, exit status 9).
// The mapping (X alone, Y alone), the corners and centre, A-B-A, back to the start; each
// move timed and read back against the target the driver sent. Ctrl+C stops it: each axis
// is sent a move to the position read then (setupkit/stop.h). The table of figures, the
// findings and the verdict are printed; "stagecheck report --selftest" carries them.
#include <string>

#include "setupkit/selftest.h"
#include "setupkit/stop.h"
#include "stagecheck/commands.h"
#include "stagecheck/confirm.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

constexpr unsigned long kSampleMs = 50;

bool ReadBoth(Session& s, double position[2]) {
    bool ok = true;
    for (int index = 0; index < 2 && ok; ++index) ok = GetPosition(s, index, &position[index]);
    return ok;
}

// "X sent to 0, Y sent to 5000": what the driver sent for the move (its clamp and truncation).
std::string Sent(const setupkit::SelfTestMove& m) {
    std::string text;
    for (int index = 0; index < 2; ++index) {
        if (!m.moves[index]) continue;
        if (!text.empty()) text += ", ";
        text += std::string(AxisName(index)) + " sent to " + std::to_string(m.sent[index].value);
    }
    return text;
}

// One move of the plan: sent through the driver (then said), and followed until it has come
// to rest. False when Ctrl+C came first (the move is not recorded).
bool RunMove(const Options& o, Session& s, const setupkit::SelfTestMove& m, std::size_t number,
             std::size_t count, setupkit::SelfTestReading* r) {
    const auto start = Clock::now();
    for (int index = 0; index < 2; ++index) {
        if (m.moves[index]) r->accepted[index] = SetPosition(s, index, m.target[index]);
    }
    Say("move " + std::to_string(number) + " of " + std::to_string(count) + ": " + m.name + ": " +
        Sent(m));
    if (!r->accepted[0] || !r->accepted[1]) {
        r->read = ReadBoth(s, r->position);
        return true;
    }
    setupkit::MoveWatch watch(m);
    while (true) {
        r->read = ReadBoth(s, r->position);
        if (!r->read) {
            AbandonProgress();
            return true;
        }
        const double t = Since(start);
        Progress("  X " + Num(r->position[0]) + "   Y " + Num(r->position[1]) + "   " + Seconds(t));
        if (watch.Feed(t, r->position)) break;
        if (t > o.timeoutS) {
            r->timedOut = true;
            break;
        }
        Pause(kSampleMs);
        if (Interrupted()) {
            AbandonProgress();
            return false;
        }
    }
    EndProgress("");
    r->seconds = watch.Seconds();
    return true;
}

// Ctrl+C: each axis is sent a move to the position read now.
void StopNow(Session& s, const setupkit::Travel travel[2]) {
    const setupkit::StopWords& words = setupkit::StopText();
    Say(std::string("stopping: ") + words.what);
    bool read[2];
    double position[2] = {0, 0};
    for (int index = 0; index < 2; ++index) read[index] = GetPosition(s, index, &position[index]);
    const setupkit::StopPlan plan = setupkit::PlanStop(read, position, travel);
    bool accepted[2] = {false, false};
    for (int index = 0; index < 2; ++index) {
        if (plan.axes[index].sent.sends) {
            accepted[index] = SetPosition(s, index, plan.axes[index].position);
        }
    }
    Result(setupkit::StopOutcome(plan, accepted));
    Say(words.cannotPromise);
}

int RunSelfTest(const Options& o, Session& s) {
    // Refused before anything is sent when there is no one to ask.
    if (!o.yes && !CanAsk()) {
        Err(setupkit::SelfTestAnswerText(setupkit::HomingAnswer::CannotAsk));
        Say("result: not confirmed: the stage was not moved");
        return kExitNotConfirmed;
    }
    const int end = Prepare(s, o.yes);
    if (end >= 0) return end;
    if (!Open(s)) return Finish(s);

    setupkit::SelfTestRequest request;
    for (int index = 0; index < 2 && !s.Lost(); ++index) {
        const Range r = GetRange(s, index);
        request.travel[index] = {r.ok, r.lower, r.upper};
        if (!GetPosition(s, index, &request.start[index])) break;
    }
    if (s.Lost() || s.failed || (s.BadAxis(0) || s.BadAxis(1))) return Finish(s);
    request.square = o.square;
    const setupkit::SelfTestPlan plan = setupkit::PlanSelfTest(request);
    if (!plan.ok) {
        Err("no self-test: " + plan.problem + ".");
        s.failed = true;
        return Finish(s);
    }
    if (!ConfirmMotion(setupkit::SelfTestWarning(plan), setupkit::kSelfTestPrompt,
                       setupkit::SelfTestAnswerText, o.yes)) {
        Close(s);
        Say("result: not confirmed: the stage was not moved");
        return kExitNotConfirmed;
    }

    setupkit::SelfTestRecord record;
    bool moved = false;
    record.start[0] = request.start[0];
    record.start[1] = request.start[1];
    Say("self-test: start at X " + Num(request.start[0]) + ", Y " + Num(request.start[1]) + " (" +
        kUnits + ")");
    while (setupkit::SelfTestContinues(plan, record) && !Interrupted()) {
        const setupkit::SelfTestMove& m = plan.moves[record.steps.size()];
        setupkit::SelfTestReading reading;
        moved = true;
        if (!RunMove(o, s, m, record.steps.size() + 1, plan.moves.size(), &reading)) break;
        record.steps.push_back(reading);
        if (s.Lost()) break;
    }
    // Stop only what was set moving: Ctrl+C before the first move just ends the test.
    record.stopped = Interrupted();
    if (record.stopped && !s.Lost() && moved) StopNow(s, request.travel);

    const setupkit::SelfTestVerdict verdict = setupkit::JudgeSelfTest(plan, record, o.tolerance);
    const std::vector<std::string> lines = setupkit::SelfTestLines(verdict);
    const std::size_t table = verdict.rows.size() + 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= table && i + 1 < lines.size()) {
            Err(lines[i]);  // a finding
        } else {
            Result(lines[i]);
        }
    }
    if (!verdict.pass) s.failed = true;
    return Finish(s);
}

}  // namespace

extern const Command kSelfTestCommand = {
    "selftest",
    kOptDriver | kOptSquare | kOptTolerance | kOptTimeout,
    true,
    nullptr,
    RunSelfTest,
    {
        {"selftest", "test the stage by moving it, asking first (--square N, --tolerance N)"},
    }};

}  // namespace stagecheck
