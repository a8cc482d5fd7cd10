// stagecheck move X Y: move both axes and follow the motion to its end. The targets the
// driver will send (clamped into the travel, truncated) are stated before they are sent.
#include <cmath>
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

// Checks the two target numbers, then drives both axes through an open session and polls their
// positions until they come to rest. RunMove first reads each axis's travel and start position and
// predicts what the driver will send, then issues the moves, and last samples both axes against
// those predictions. The prediction serves the messages and the arrival test; the driver itself is
// handed the number as asked. Once Open has been tried, each return goes through Finish.
bool CheckMoveArgs(const std::vector<std::wstring>& args, std::string* problem) {
    if (args.size() != 2) {
        *problem = "move needs two positions: move X Y";
        return false;
    }
    double x = 0;
    double y = 0;
    if (!ParseArgumentNumber(args[0].c_str(), &x) || !ParseArgumentNumber(args[1].c_str(), &y)) {
        *problem = "move X Y needs two numbers";
        return false;
    }
    return true;
}

int RunMove(const Options& o, Session& s) {
    double asked[2] = {0, 0};
    // The parse results are ignored and both elements are indexed unchecked, so this must run only
    // on arguments that CheckMoveArgs has accepted.
    ParseArgumentNumber(o.args[0].c_str(), &asked[0]);
    ParseArgumentNumber(o.args[1].c_str(), &asked[1]);

    // Zero or more is a final exit status, returned as it stands and without Finish; a negative
    // value means carry on.
    const int end = Prepare(s, o.yes);
    if (end >= 0) return end;
    if (!Open(s)) return Finish(s);
    const ConfigView config = ReadConfig();

    setupkit::TargetPrediction sent[2];
    double expected[2] = {0, 0};
    bool known[2] = {false, false};
    double position[2] = {0, 0};
    for (int index = 0; index < 2 && !s.Lost(); ++index) {
        const Range r = GetRange(s, index);
        if (s.BadAxis(index)) {
            Result(AxisLabel(index, config) + ": no such axis on the controller");
            continue;
        }
        const bool ok = GetPosition(s, index, &position[index]);
        sent[index] = DriverTarget(asked[index], r);
        expected[index] = sent[index].value;
        known[index] = r.ok;
        if (s.Lost()) break;
        Result(AxisLabel(index, config) + ": travel " + RangeText(r) + ", position " +
               (ok ? Num(position[index]) : std::string("not read")) + " (" + kUnits + ")");
    }
    int accepted = 0;
    for (int index = 0; index < 2 && !s.Lost(); ++index) {
        if (s.BadAxis(index)) {
            Err(std::string("not moving ") + AxisName(index) +
                ": the controller has no such axis.");
            continue;
        }
        std::string line = std::string("moving ") + AxisName(index) + " to " + Num(expected[index]);
        // One remark at most, clamping first: 100.7 inside a known travel is announced as 100 with
        // the remark that 100.7 was truncated, while with the travel unknown the truncation is
        // told inside the unclamped remark.
        if (sent[index].clamped) {
            line += " (" + Num(asked[index]) + " is outside its travel)";
        } else if (!known[index]) {
            line +=
                " (its travel is not known: the driver sends it unclamped" +
                (sent[index].truncated ? "; " + Num(asked[index]) + " truncated" : std::string()) +
                ")";
        } else if (sent[index].truncated) {
            line += " (" + Num(asked[index]) + " truncated)";
        }
        Result(line);
        if (SetPosition(s, index, asked[index])) {
            ++accepted;
        } else if (!s.Lost() && !s.judge->ParkedTold()) {
            Err(std::string("the move of ") + AxisName(index) + " was refused.");
        }
    }
    // Nothing to follow when no move was taken up.
    if (accepted == 0) return Finish(s);

    // Follow the motion: done when both axes are where the driver sent them, or when the
    // positions have not changed for half a second.
    constexpr int kSteadySamples = 5;
    constexpr unsigned long kSampleMs = 100;
    const auto start = Clock::now();
    int steady = 0;
    bool settled = false;
    while (!Interrupted() && !s.Lost()) {
        double now[2];
        bool ok = true;
        // The call stands left of && so that Y is read even when X failed; the other way round, a
        // failed X would skip it.
        for (int index = 0; index < 2; ++index) ok = GetPosition(s, index, &now[index]) && ok;
        if (!ok) {
            AbandonProgress();
            if (!s.Lost()) Err("a position could not be read: stopped following the move.");
            break;
        }
        // With either travel unknown this stays false, and only the steady count can end the loop
        // as settled.
        const bool arrived = known[0] && known[1] && now[0] == expected[0] && now[1] == expected[1];
        // A change on either axis resets the count. The first sample is compared with the reading
        // from before the moves, so a stage that never stirs reaches 5 on the fifth sample, after
        // four pauses of 100 ms.
        steady = now[0] == position[0] && now[1] == position[1] ? steady + 1 : 0;
        position[0] = now[0];
        position[1] = now[1];
        std::string text = "moving: X " + Num(now[0]);
        if (known[0]) text += " -> " + Num(expected[0]);
        text += "   Y " + Num(now[1]);
        if (known[1]) text += " -> " + Num(expected[1]);
        text += "   " + Seconds(Since(start));
        Progress(text);
        if (arrived || steady >= kSteadySamples) {
            settled = true;
            break;
        }
        if (Since(start) > o.timeoutS) break;
        Pause(kSampleMs);
    }
    if (settled) {
        EndProgress("");
        Result("stopped after " + Seconds(Since(start)) + ": X " + Num(position[0]) + ", Y " +
               Num(position[1]) + " (" + kUnits + ")");
        for (int index = 0; index < 2; ++index) {
            // Stopping short is a note and not a failure: an expected 5000 and a last reading of
            // 4990 give a distance of 10, and s.failed stays as it was.
            if (known[index] && position[index] != expected[index]) {
                Result(std::string("note: ") + AxisName(index) + " stopped " +
                       Num(std::fabs(position[index] - expected[index])) + " away from " +
                       Num(expected[index]));
            }
        }
    } else if (!s.failed && !s.Lost()) {
        AbandonProgress();
        Err(Interrupted() ? "the move was not followed to its end."
                          : "the axes were still moving after " + Seconds(o.timeoutS) + ".");
        s.failed = true;
    }
    return Finish(s);
}

}  // namespace

extern const Command kMoveCommand = {
    "move",
    kOptDriver | kOptTimeout,
    true,
    CheckMoveArgs,
    RunMove,
    {
        {"move X Y", "move both axes (the driver clamps the targets), follow until stopped"},
    }};

}  // namespace stagecheck
