// stagecheck move X Y: move both axes and follow the motion to its end.
#include <cmath>
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

bool CheckMoveArgs(const std::vector<std::wstring>& args, std::string* problem) {
    if (args.size() != 2) {
        *problem = "move needs two positions: move X Y";
        return false;
    }
    double x = 0;
    double y = 0;
    if (!ParseNumber(args[0].c_str(), &x) || !ParseNumber(args[1].c_str(), &y)) {
        *problem = "move X Y needs two numbers";
        return false;
    }
    return true;
}

int RunMove(const Options& o, Session& s) {
    if (!Open(s)) return NotOpened(s);
    const ConfigView config = ReadConfig();

    double asked[2] = {0, 0};
    ParseNumber(o.args[0].c_str(), &asked[0]);
    ParseNumber(o.args[1].c_str(), &asked[1]);
    double expected[2] = {0, 0};
    bool known[2] = {false, false};
    double position[2] = {0, 0};
    for (int index = 0; index < 2; ++index) {
        const Range r = GetRange(s, index);
        GetPosition(s, index, &position[index]);
        expected[index] = DriverTarget(asked[index], r);
        known[index] = r.ok;
        Say(AxisLabel(index, config) + ": range " + RangeText(r) + ", position " +
            Num(position[index]));
    }
    for (int index = 0; index < 2; ++index) {
        std::string line = std::string("move ") + AxisName(index) + " to " + Num(asked[index]);
        if (known[index] && expected[index] != asked[index]) {
            line += " (sent as " + Num(expected[index]) + ")";
        }
        Say(line);
        if (s.driver.ContinuousSetPosition(s.handle, index, asked[index]) != 1) {
            s.failed = true;
            Say(std::string("  the move of ") + AxisName(index) +
                " failed (ContinuousSetPosition returned 0)");
        }
    }

    // Follow the motion: done when both axes are where the driver sent them, or when the
    // positions have not changed for half a second.
    constexpr int kSteadySamples = 5;
    constexpr unsigned long kSampleMs = 100;
    const auto start = Clock::now();
    int steady = 0;
    bool settled = false;
    while (!Interrupted()) {
        double now[2];
        bool ok = true;
        for (int index = 0; index < 2; ++index) ok = GetPosition(s, index, &now[index]) && ok;
        if (!ok) {
            AbandonProgress();
            Say("a position could not be read: stopped following the move");
            break;
        }
        const bool arrived = known[0] && known[1] && now[0] == expected[0] && now[1] == expected[1];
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
        EndProgress("stopped after " + Seconds(Since(start)) + ": X " + Num(position[0]) + ", Y " +
                    Num(position[1]));
        for (int index = 0; index < 2; ++index) {
            if (known[index] && position[index] != expected[index]) {
                Say(std::string("note: ") + AxisName(index) + " stopped " +
                    Num(std::fabs(position[index] - expected[index])) + " away from " +
                    Num(expected[index]));
            }
        }
    } else if (!s.failed) {
        AbandonProgress();
        Say(Interrupted() ? "the move was not followed to its end"
                          : "the axes were still moving after " + Seconds(o.timeoutS));
        s.failed = true;
    }
    return Finish(s);
}

}  // namespace

extern const Command kMoveCommand = {"move", kOptDll | kOptTrace | kOptNoBoxes | kOptTimeout, true,
                                     CheckMoveArgs, RunMove};

}  // namespace stagecheck
