// stagecheck watch: print both positions a few times a second. A controller that stops
// answering ends the watch after a few failed reads, with the diagnosis, unless
// --keep-going.
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

// Failed reads in a row after which watch gives up (each one waits out the driver's 2 s).
constexpr int kFailedReadsToStop = 3;

int RunWatch(const Options& o, Session& s) {
    const int end = Prepare(s, o.yes);
    if (end >= 0) return end;
    if (!Open(s)) return Finish(s);
    Say(o.count < 0 ? "watching the positions (Ctrl+C to stop)" : "watching the positions");
    Say("positions in " + std::string(kUnits));
    const auto start = Clock::now();
    int failedInARow = 0;
    int failed = 0;
    for (long sample = 0; (o.count < 0 || sample < o.count) && !Interrupted(); ++sample) {
        if (sample != 0) Pause(static_cast<unsigned long>(o.intervalMs));
        if (Interrupted()) break;
        std::string line = "  " + Seconds(Since(start));
        bool stop = false;
        for (int index = 0; index < 2 && !stop; ++index) {
            // Every read asks the driver again, also after one that got no answer.
            s.judge->AskAgain();
            double position = 0;
            const bool ok = GetPosition(s, index, &position);
            failedInARow = ok ? 0 : failedInARow + 1;
            failed += ok ? 0 : 1;
            line += std::string("   ") + AxisName(index) + " " + (ok ? Num(position) : "not read");
            stop = !o.keepGoing && failedInARow >= kFailedReadsToStop;
        }
        Result(line);
        if (stop) {
            Err("stopped watching after " + std::to_string(failedInARow) +
                " failed reads in a row (--keep-going watches on).");
            break;
        }
    }
    if (failed != 0 && !s.Lost() && !s.failed) {
        Err(std::to_string(failed) + " reads failed; the last ones were answered.");
        s.failed = true;
    }
    return Finish(s, true);
}

}  // namespace

extern const Command kWatchCommand = {
    "watch",
    kOptDriver | kOptCount | kOptInterval | kOptKeepGoing,
    true,
    nullptr,
    RunWatch,
    {
        {"watch", "print both positions until Ctrl+C (--count N samples)"},
    }};

}  // namespace stagecheck
