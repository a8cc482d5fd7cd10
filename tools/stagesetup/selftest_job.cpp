// The worker's stage self-test: the plan's moves through the driver, each followed to its
// end by reading both positions back (setupkit's MoveWatch), and the record judged by the
// engine. Stop raises the worker's cancel flag: the test ends and the stage is sent to the
// positions read then, as Stop does.
#include <utility>

#include "setupkit/selftest.h"
#include "setupkit/stop.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {
namespace {

// The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 it
// gives 512 ms, so 0.512.
double Since(DWORD start) {
    return static_cast<double>(GetTickCount() - start) / 1000.0;
}

}  // namespace

// The whole test is one job on the worker. Each turn of the outer loop sends one move, samples the
// positions until the move ends, and appends the reading; the number of steps recorded is
// therefore also the index of the next move.
void DriverWorker::SelfTest(const setupkit::SelfTestPlan& plan,
                            const setupkit::SelfTestRequest& request) {
    Post([this, plan, request](DriverContext& c) {
        if (!c.Open()) return;
        const BusyScope busy(*this, text::kSelfTesting);
        c.judge->NewRequest();
        // Reads both axes and sends them on as Positions, so the window follows the stage during
        // the test. True only when both reads succeeded.
        const auto read = [this, &c](double position[2]) {
            result::Positions r;
            for (int index = 0; index < 2 && !c.judge->Lost(); ++index) {
                // Cleared before the call, so the judge gets what this call left and nothing from
                // an earlier one.
                c.record = setupkit::DriverRecord{};
                r.ok[index] =
                    c.driver.ContinuousGetPosition(c.handle, index, &position[index]) == 1;
                r.value[index] = position[index];
                AfterCall(c, r.ok[index]);
                SendDiagnoses(c.judge->Called(c.record, index, r.ok[index], "self-test"));
            }
            Send(r);
            return r.ok[0] && r.ok[1];
        };
        setupkit::SelfTestRecord record;
        record.start[0] = request.start[0];
        record.start[1] = request.start[1];
        bool moved = false;
        while (setupkit::SelfTestContinues(plan, record) && !Cancelled() && !c.judge->Lost()) {
            const setupkit::SelfTestMove& m = plan.moves[record.steps.size()];
            setupkit::SelfTestReading reading;
            const DWORD start = GetTickCount();
            // Set before the first command goes out: a Stop that comes earlier leaves it false,
            // and no stopping position is sent.
            moved = true;
            for (int index = 0; index < 2 && !c.judge->Lost(); ++index) {
                if (!m.moves[index]) continue;
                c.record = setupkit::DriverRecord{};
                reading.accepted[index] =
                    c.driver.ContinuousSetPosition(c.handle, index, m.target[index]) == 1;
                AfterCall(c, reading.accepted[index]);
                SendDiagnoses(
                    c.judge->Called(c.record, index, reading.accepted[index], "self-test"));
            }
            setupkit::MoveWatch watch(m);
            bool ended = true;
            while (!c.judge->Lost()) {
                reading.read = read(reading.position);
                // A failed read or a refused move ends the sampling, but the reading is still
                // recorded below, for the judgement to see.
                if (!reading.read || !reading.accepted[0] || !reading.accepted[1]) break;
                const double t = Since(start);
                // Tested before the time limit, so a move whose end shows in a late sample doesn't
                // count as timed out.
                if (watch.Feed(t, reading.position)) break;
                if (t > kSelfTestMoveSeconds) {
                    reading.timedOut = true;
                    break;
                }
                // Tested last, so a move that has just ended or timed out is still recorded; one
                // cut short by Stop is not.
                if (Cancelled()) {
                    ended = false;
                    break;
                }
                Sleep(kSelfTestSampleMs);
            }
            if (!ended) break;
            reading.seconds = watch.Seconds();
            record.steps.push_back(reading);
        }
        // Read after the loop, so a Stop that came during the last move counts too.
        record.stopped = Cancelled();
        if (record.stopped && moved && !c.judge->Lost()) {
            // Stop during the test: each axis to the position read now.
            bool got[2] = {false, false};
            double position[2] = {0, 0};
            got[0] = got[1] = read(position);
            const setupkit::StopPlan stop = setupkit::PlanStop(got, position, request.travel);
            for (int index = 0; index < 2; ++index) {
                // The plan decides for each axis whether a position is sent at all.
                if (!stop.axes[index].sent.sends) continue;
                c.record = setupkit::DriverRecord{};
                const bool ok =
                    c.driver.ContinuousSetPosition(c.handle, index, stop.axes[index].position) == 1;
                AfterCall(c, ok);
                SendDiagnoses(c.judge->Called(c.record, index, ok, "self-test"));
            }
        }
        result::SelfTestDone r;
        // Reached however the loop ended, so the record may hold fewer steps than the plan has
        // moves.
        r.verdict = setupkit::JudgeSelfTest(plan, record, kSelfTestTolerance);
        r.lines = setupkit::SelfTestLines(r.verdict);
        CloseIfNeeded(c);
        Send(std::move(r));
    });
}

}  // namespace stagesetup
