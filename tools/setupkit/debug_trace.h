// The live trace of the debug output of every program of this Windows session: the
// session's one collector (the DBWIN_BUFFER mapping and its DBWIN_BUFFER_READY and
// DBWIN_DATA_READY events), as data and events for the faces.
//
//   setupkit::DebugTrace trace(all);
//   const setupkit::TraceStartResult r = trace.Start([](const setupkit::TraceLine& l) { ... });
//   if (r.outcome == setupkit::TraceStart::Taken) { /* kTraceTaken */ }
//   ...                                    // lines reach the listener on the trace's thread
//   trace.Stop();                          // every line taken so far has been delivered
//   trace.Counts(); trace.Programs();
//
// Two threads: the capture thread only copies each string into a preallocated ring and
// says "ready" again (debug_capture.h), so that no writer waits on the faces; the
// delivery thread decodes, asks the process (cached per process id), filters, counts and
// calls the listener. When another program already collects (a debug-output viewer, a
// second trace), Start refuses and touches nothing of its objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setupkit/debug_capture.h"
#include "setupkit/report.h"

namespace setupkit {

enum class TraceStart {
    Started,
    Taken,   // another program collects debug output in this session
    Failed,  // the objects could not be made (error)
};

struct TraceStartResult {
    TraceStart outcome = TraceStart::Failed;
    unsigned long error = 0;  // the Windows error of Failed
};

class DebugTrace {
  public:
    using Listener = std::function<void(const TraceLine&)>;

    // all: every program's lines, not only those of programs with the driver loaded.
    explicit DebugTrace(bool all, std::size_t ringBytes = std::size_t{8} << 20);
    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;
    ~DebugTrace();

    // Starts collecting; the listener is called on the trace's delivery thread, one line
    // at a time, in the order the strings came.
    TraceStartResult Start(Listener listener);
    // Ends the capture (writers find no collector from then on), delivers what was
    // taken, and ends the threads. Harmless when not started.
    void Stop();

    TraceCounts Counts() const;
    std::vector<ProgramSeen> Programs() const;
    bool All() const { return all_; }

    struct State;  // the threads' shared state (debug_trace.cpp)

  private:
    State* state_;
    bool all_;
};

// The trace's lines as a report section: each line as FormatTraceLine shows it, then the
// summary, and the notes on what a trace cannot see when no line came.
ReportSection TraceSection(const std::string& title, const std::vector<TraceLine>& lines,
                           const TraceCounts& counts, bool all);

}  // namespace setupkit
