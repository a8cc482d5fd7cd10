// The debug-output trace, without platform calls: what a collector of every program's
// debug output does with each string, as data.
//
// Windows hands one debug string at a time to the one collector of a session through a
// shared 4 KB buffer (the writer's process id, then the bytes up to a NUL) and two events:
// the writer waits until the collector says "buffer ready", fills the buffer and says
// "data ready". Every writer of the session waits for that handshake, MetaMorph
// included, so the collector's capture side only copies the buffer into a preallocated
// ring, says "ready" again, and only then publishes the copy (CaptureOne). Everything else
// (decoding, the program's name, whether it has the driver loaded, the faces' printing)
// happens on the consumer's side (TraceBook), which never holds anything the capture
// side waits for. A string that finds the ring full is counted as lost, not waited for.
//
// The Windows objects and the questions about a process are seams (DebugChannel,
// ProcessDirectory), so that the parsing, the filtering and the counts run natively on
// recorded captures.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace setupkit {

// The shared buffer: a DWORD process id, then at most 4092 bytes of text ending in a NUL.
inline constexpr std::size_t kDebugBufferSize = 4096;
inline constexpr std::size_t kDebugTextMax = kDebugBufferSize - 4;

// The driver's file name, as a process's module list shows it (letter case not counting).
inline constexpr wchar_t kDriverModule[] = L"Ondak.dll";

// One debug string as the capture took it.
struct RawDebugString {
    std::uint32_t pid = 0;
    std::uint64_t micros = 0;  // since the trace started
    std::string bytes;         // up to the NUL, in the writer's 8-bit code page
};

// A single-producer, single-consumer ring of debug strings in one preallocated block of
// bytes: the capture side copies into it without allocating or locking, the consumer
// takes the strings in order. A string that does not fit is refused (and counted lost
// by the caller), never waited for.
class DebugRing {
  public:
    explicit DebugRing(std::size_t bytes);
    DebugRing(const DebugRing&) = delete;
    DebugRing& operator=(const DebugRing&) = delete;

    // The capture side: copies the shared buffer (pid and text up to the NUL or its end)
    // into the ring, stamped `micros`, but does not publish it yet. False when full.
    bool Copy(const unsigned char* buffer, std::size_t size, std::uint64_t micros);
    // Publishes the string copied last.
    void Publish();

    // The consumer side: the oldest published string into *out; false when none.
    bool Take(RawDebugString* out);

  private:
    std::vector<unsigned char> block_;
    std::atomic<std::size_t> head_{0};  // written by the capture side: end of published data
    std::atomic<std::size_t> tail_{0};  // written by the consumer: start of unread data
    std::size_t pending_ = 0;           // the capture side's head after its last Copy
};

// The Windows side of a collector: the shared buffer and its two events.
class DebugChannel {
  public:
    virtual ~DebugChannel() = default;
    // Waits up to `ms` for "data ready"; true when a string is in the buffer.
    virtual bool WaitData(unsigned ms) = 0;
    virtual const unsigned char* Buffer() = 0;
    // Says "buffer ready": the next writer may go on.
    virtual void Ready() = 0;
    // Microseconds since the trace started.
    virtual std::uint64_t Micros() = 0;
};

// The capture's counts, written by the capture side only.
struct CaptureCounts {
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> lost{0};  // the ring was full
};

// One step of the capture side: waits up to `ms` for a string; copies it into the ring
// (or counts it lost), says "ready", then publishes it. True when a string came.
bool CaptureOne(DebugChannel& channel, DebugRing& ring, CaptureCounts& counts, unsigned ms);

// What the trace knows of a process.
struct ProcessFacts {
    bool known = false;      // the process could be asked (it still runs, and may be opened)
    std::string name;        // "MetaMorph.exe" (UTF-8); empty when unknown
    bool hasDriver = false;  // Ondak.dll is among its modules
};

class ProcessDirectory {
  public:
    virtual ~ProcessDirectory() = default;
    virtual ProcessFacts Look(std::uint32_t pid) = 0;
};

// One line as the faces show it.
struct TraceLine {
    std::uint64_t ms = 0;  // since the trace started
    std::uint32_t pid = 0;
    std::string program;  // the program's file name, or "?" when it could not be asked
    std::string text;     // UTF-8, without its line end, control characters shown as \xNN
};

// A program whose lines came, in the order first seen.
struct ProgramSeen {
    std::uint32_t pid = 0;
    std::string program;
    bool hasDriver = false;
    std::uint64_t lines = 0;  // lines of it that came (shown or left out)
};

struct TraceCounts {
    std::uint64_t shown = 0;
    std::uint64_t otherPrograms = 0;  // lines of programs without the driver, left out
    std::uint64_t lost = 0;           // strings the capture could not take (one line each)
};

// The bytes of a debug string in the writer's code page as UTF-8 (the platform's code
// page on Windows; Latin-1 in the native tests).
using DebugDecoder = std::function<std::string(const std::string& bytes)>;

// The lines of one debug string: split at its line feeds, a line feed (and a carriage
// return before it) at the end dropped; a string without a line end is one line, an
// empty string one empty line. Control characters other than tab are shown as \xNN.
std::vector<std::string> DebugStringLines(const std::string& utf8);

// The consumer's side: each string taken from the ring becomes lines, filtered (only
// programs with the driver loaded, unless `all`) and counted. The facts of a process are
// asked once per process id: a program seen with the driver keeps it; one seen without is
// asked again after a second, since a program may load the driver at any time. A process
// that can no longer be asked (it ended, or another user's) counts as without the driver.
class TraceBook {
  public:
    TraceBook(ProcessDirectory& processes, DebugDecoder decode, bool all);

    // The lines of `s` to show (empty when left out), counted.
    std::vector<TraceLine> Add(const RawDebugString& s);
    // The capture's lost count, as it stands.
    void SetLost(std::uint64_t lost) { counts_.lost = lost; }

    const TraceCounts& Counts() const { return counts_; }
    const std::vector<ProgramSeen>& Programs() const { return programs_; }

  private:
    struct Known {
        ProcessFacts facts;
        std::uint64_t askedMicros = 0;
        std::size_t seen = 0;  // index in programs_
    };
    const Known& Facts(std::uint32_t pid, std::uint64_t micros);

    ProcessDirectory& processes_;
    DebugDecoder decode_;
    bool all_;
    std::map<std::uint32_t, Known> known_;
    std::vector<ProgramSeen> programs_;
    TraceCounts counts_;
};

// "    1234 ms  MetaMorph.exe (2412)  Ondak: OpenDriver()": one line as shown and written.
std::string FormatTraceLine(const TraceLine& line);

// The summary at the end: "412 lines shown, 3 of other programs left out, none lost".
std::string TraceSummary(const TraceCounts& counts, bool all);

// The words of the faces.
// Another collector holds the session's debug output.
inline constexpr char kTraceTaken[] =
    "another program is collecting debug output in this session (a debug-output viewer, or a "
    "second trace): close it, or read the lines there";
// What a trace cannot see, told when it starts.
inline constexpr char kTraceDebuggerNote[] =
    "a program running under a debugger sends its lines to the debugger, not to the trace";
inline constexpr char kTraceSessionNote[] =
    "programs of other users' sessions and services write to the global objects, which a "
    "trace of this session does not see (collecting those needs administrator rights)";

}  // namespace setupkit
