// stagecheck trace [--all] [--seconds N] [--out FILE]: the debug output of every program of
// this Windows session that has Ondak.dll loaded (MetaMorph, the window, stagecheck
// itself), live, one line each: the milliseconds since the trace started, the program
// and its process id, the text (the engine's debug trace, setupkit/debug_trace.h). Until
// Ctrl+C or N seconds; at the end the lines shown, those of other programs left out and
// those lost. --out writes the same lines to FILE (UTF-8 with a byte-order mark, CRLF),
// each one written through as it comes, so that the file holds every line shown even when
// stagecheck is ended.
#include <algorithm>
#include <string>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "setupkit/debug_trace.h"
#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/diagnosis.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

// The --out file: every line goes to the file at once (WriteFile, no buffer of ours).
class OutFile {
  public:
    ~OutFile() {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }
    bool Open(const std::wstring& path, std::string* error) {
        file_ = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            *error = hostkit::Utf8(path) + ": " + WindowsError(::GetLastError());
            return false;
        }
        return Write("\xEF\xBB\xBF");
    }
    bool Line(const std::string& text) { return Write(text + "\r\n"); }
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

  private:
    bool Write(const std::string& bytes) {
        DWORD written = 0;
        return ::WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) != 0 &&
               written == bytes.size();
    }
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The delivery thread prints the lines while this thread prints its own: one at a time.
class PrintLock {
  public:
    PrintLock() { ::InitializeCriticalSection(&lock_); }
    ~PrintLock() { ::DeleteCriticalSection(&lock_); }
    PrintLock(const PrintLock&) = delete;
    PrintLock& operator=(const PrintLock&) = delete;
    template <typename F>
    void With(F f) {
        ::EnterCriticalSection(&lock_);
        f();
        ::LeaveCriticalSection(&lock_);
    }

  private:
    CRITICAL_SECTION lock_;
};

void TellNotes(void (*say)(const std::string&)) {
    say(std::string("note: ") + setupkit::kTraceDebuggerNote);
    say(std::string("note: ") + setupkit::kTraceSessionNote);
}

int RunTrace(const Options& o, Session&) {
    OutFile out;
    if (!o.out.empty()) {
        std::string error;
        if (!out.Open(o.out, &error)) {
            Err(error + ": no trace made");
            return kExitNotWritten;
        }
    }
    bool outFailed = false;
    PrintLock lock;
    setupkit::DebugTrace trace(o.all);
    const setupkit::TraceStartResult started = trace.Start([&](const setupkit::TraceLine& l) {
        const std::string line = setupkit::FormatTraceLine(l);
        if (out.IsOpen() && !outFailed && !out.Line(line)) outFailed = true;
        lock.With([&] { Result(line); });
    });
    if (started.outcome == setupkit::TraceStart::Taken) {
        Err(setupkit::kTraceTaken);
        return kExitNotCollected;
    }
    if (started.outcome == setupkit::TraceStart::Failed) {
        Err("the debug output cannot be collected: " + WindowsError(started.error));
        return kExitNotCollected;
    }
    std::string what = o.all ? "every program's debug output"
                             : "the debug output of the programs with Ondak.dll loaded";
    lock.With([&] {
        Say("collecting " + what + (o.seconds > 0 ? " for " + Seconds(o.seconds) : "") +
            " (Ctrl+C stops it)");
        TellNotes(Say);
    });
    const auto start = Clock::now();
    while (!Interrupted()) {
        double left = 3600;
        if (o.seconds > 0) {
            left = o.seconds - Since(start);
            if (left <= 0) break;
        }
        Pause(static_cast<unsigned long>(std::min(left * 1000.0, 100.0)) + 1);
    }
    trace.Stop();
    const setupkit::TraceCounts counts = trace.Counts();
    Result(setupkit::TraceSummary(counts, o.all));
    if (counts.shown == 0) TellNotes(Result);
    if (outFailed) {
        Err("the lines could not all be written to " + hostkit::Utf8(o.out));
        return kExitNotWritten;
    }
    if (!o.out.empty()) Say("lines written to " + hostkit::Utf8(o.out));
    return kExitOk;
}

}  // namespace

extern const Command kTraceCommand = {
    "trace",
    kOptAll | kOptSeconds | kOptOut,
    false,
    nullptr,
    RunTrace,
    {
        {"trace", "Ondak.dll's debug lines in any program, live (--all, --seconds, --out)"},
    }};

}  // namespace stagecheck
