// stagecheck watch: print both positions a few times a second.
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

int RunWatch(const Options& o, Session& s) {
    if (!Open(s)) return NotOpened(s);
    Say(o.count < 0 ? "watching the positions (Ctrl+C to stop)" : "watching the positions");
    const auto start = Clock::now();
    for (long sample = 0; (o.count < 0 || sample < o.count) && !Interrupted(); ++sample) {
        if (sample != 0) Pause(static_cast<unsigned long>(o.intervalMs));
        if (Interrupted()) break;
        std::string line = "  " + Seconds(Since(start));
        for (int index = 0; index < 2; ++index) {
            double position = 0;
            line += std::string("   ") + AxisName(index) + " ";
            line += GetPosition(s, index, &position) ? Num(position) : std::string("(read failed)");
        }
        Say(line);
    }
    return Finish(s, true);
}

}  // namespace

extern const Command kWatchCommand = {
    "watch", kOptDll | kOptTrace | kOptNoBoxes | kOptCount | kOptInterval, true, nullptr, RunWatch};

}  // namespace stagecheck
