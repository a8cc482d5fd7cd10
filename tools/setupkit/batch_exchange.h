// One batch of the search on a serial line: the queries of several device numbers at one
// rate sent back to back, and every line that comes within the batch's wait read and
// assigned to the device number its reply names (the driver's DecodeReply). Plain C++: the
// line is a seam (SerialLine), which the probe implements with the Win32 serial calls and
// the native tests with a scripted line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace setupkit {

// The longest line the controller sends: 61 characters and "\r\n".
inline constexpr int kLongestAnswerBytes = 63;
// Bits per byte on the line: a start bit, 8 data bits, a stop bit.
inline constexpr int kBitsPerByte = 10;
// Added to every wait: the controller's own time to answer, the serial driver's and the
// USB adapter's latency (16 ms for the common adapters' default latency timer) and the
// scheduling of a busy PC. Measured under Wine against the simulator on a pty, an answer
// is complete at most 2 ms later than its own bytes' time on the line (bench/
// detect_bench.py); 25 ms leaves room for real hardware and bounds what a silent port
// costs: 32 ms a query at 115200 baud, 106 ms at 9600.
inline constexpr double kAnswerMarginS = 0.025;

// How long a query at `rate` waits for its answer: the command line and the longest
// answer crossing the line, plus the margin.
double QueryWait(std::uint32_t rate, int commandBytes);

// One query's outcome.
struct Answer {
    bool sent = false;      // the whole line was written
    bool answered = false;  // a line arrived within the wait
    bool accepted = false;  // ... and it is an "@" answer from the device asked
    bool failed = false;    // the platform refused a write or a read: the port stopped working
    std::string line;       // the line as it arrived (without the last two bytes)
    ondak::StageReply reply{};
    double seconds = 0;  // from the write to the answer, or the whole wait
};

// What a batch needs of a serial line.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Writes `n` bytes; false when the platform refuses or writes fewer.
    virtual bool Write(const char* data, int n) = 0;
    // Reads what has arrived, up to `room` bytes, waiting at most `waitS` for the first one
    // (0: only what is there). The bytes read, 0 for none, -1 when the platform refuses.
    virtual int Read(char* buffer, int room, double waitS) = 0;
    // Drops the input not yet read and, with `unsent`, the output not yet sent.
    virtual void Purge(bool unsent) = 0;
    // Seconds on a steady clock.
    virtual double Now() = 0;
};

// How long a batch of `queries` queries of `commandBytes` bytes each waits at `rate`: every
// query and the longest answer crossing the line, plus the margin.
double BatchWait(std::uint32_t rate, int queries, int commandBytes);

struct BatchOutcome {
    std::vector<Answer> answers;  // one per device number asked, in the order asked
    std::vector<Answer> unasked;  // answers that name a device number not in the batch
    bool garbled = false;         // bytes that are no answer came
    std::string garbledBytes;     // the first of them
    bool failed = false;          // the platform refused a write or a read
    bool stopped = false;         // ended by `stop`: the rest unsent, the line purged
    int sent = 0;                 // queries written
    double wait = 0;              // the batch's wait (longer when answers kept coming)
    double seconds = 0;           // from the first write to the end
};

// One query of a batch: the device and the axis it goes to.
struct Addressed {
    std::int32_t device = 0;
    std::int32_t axis = 0;
};

// Sends `command` to each of `queries` at `rate`, as RunBatch does; an answer counts for the
// query whose device and axis it names (the first such query without one yet). `extraS` is
// added to the wait (a controller known to answer late).
BatchOutcome RunQueries(SerialLine& line, std::uint32_t rate, const std::vector<Addressed>& queries,
                        const char* command, bool purge, const std::function<bool()>& stop,
                        double extraS = 0);

// Sends the `command` queries on axis 0 to each of `devices` at `rate` (the line already
// set to it) and reads until the batch's wait is over; an answer pushes the end out by one
// longest answer and the margin, as another may follow it at once. `purge`: drop stale
// input first (the line came from another rate). `stop` is looked at between the writes
// and at least every 50 ms of the wait.
BatchOutcome RunBatch(SerialLine& line, std::uint32_t rate,
                      const std::vector<std::int32_t>& devices, const char* command, bool purge,
                      const std::function<bool()>& stop);

}  // namespace setupkit
