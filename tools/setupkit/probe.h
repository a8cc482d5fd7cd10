// The probe: stagecheck's own short exchanges with a controller, straight through the
// Win32 serial calls (stagecheck is a tool, not the driver, and needs what the driver's
// line does not offer: a wait per query of a few milliseconds instead of 2 s, a purge of
// stale input, and the rate changed on an open port). What goes over the line is the
// driver's: the command line from FormatCommandLine, the reply read by DecodeReply and
// DropChecksum (link/protocol.h), and the line set up by the driver's own rule
// (link/line_settings.h).
#pragma once

#include <cstdint>
#include <string>

#include "link/protocol.h"
#include "setupkit/port_state.h"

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

// What opening a port found (setupkit/port_state.h), in words.
const char* PortStateText(PortState state);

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

// One serial port, opened for exclusive use. Closed by Close() or the destructor.
class ProbePort {
  public:
    ProbePort() = default;
    ProbePort(const ProbePort&) = delete;
    ProbePort& operator=(const ProbePort&) = delete;
    ~ProbePort() { Close(); }

    // Opens "\\.\<name>" as the driver does and sets the line up at `rate`. On any state
    // but Free the port is closed again; *error receives the Win32 error.
    PortState Open(const std::wstring& name, std::uint32_t rate, unsigned long* error);
    // Changes the rate of the open port; false when the platform refuses.
    bool SetRate(std::uint32_t rate);
    // Sends one command line (the driver's formatting) after dropping stale input, and
    // waits at most `waitS` for one line. The line is accepted when the driver's decoding
    // reads it as an "@" answer from `device`.
    Answer Query(std::int32_t device, std::int32_t axis, const char* command, double waitS);
    // Reads and drops what comes in until nothing has come for `quietS` (or `maxS` have
    // passed): the rest of an answer that came garbled, before the next query.
    void Drain(double quietS, double maxS);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // Ports opened by this process and not yet closed (all ProbePort objects).
    static int OpenCount();
    // Receives every query's line sent and what came back, as text ("sent \"/7 0
    // warnings\\x0A\"", "received \"...\"", "silence"), for a record of the line; null: none.
    // Set it while no search runs: it is called from the querying thread.
    static void SetObserver(void (*observer)(const std::string& line));

  private:
    bool ReadLine(double waitS, std::string* bytes, double* seconds);

    void* handle_ = nullptr;
    std::uint32_t rate_ = 0;
    unsigned long timeoutSet_ = 0;
};

}  // namespace setupkit
