/*
 * Sends each kind of line to stdout or stderr, and keeps a copy while a capture is on. One Console
 * object owns the progress line, so that permanent lines and errors do not run into it. The quiet,
 * trace and capture settings are plain globals without a lock, so all printing belongs on one
 * thread.
 */
#include "stagecheck/console.h"

#include <cstdio>

#include "hostkit/text.h"
#include "hostkit/win.h"

namespace stagecheck {
namespace {

// Permanent lines, and one progress line. On a console the progress line is redrawn in
// place with \r, and a permanent line printed meanwhile clears it first and redraws it
// after. Into a file or pipe (a log) the progress goes as ordinary lines, at most one a
// second, so that the log stays readable.
class Console {
  public:
    Console() {
        DWORD mode = 0;
        live_ = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }
    void Line(const std::string& text) {
        Clear();
        Write(text + "\n");
        // Only a live console gets the redraw; in a log it would repeat the progress text after
        // each permanent line.
        if (active_ && live_) Draw();
    }
    void Progress(const std::string& text) {
        progress_ = text;
        if (live_) {
            active_ = true;
            Draw();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // The first progress text after a pause in progress is logged at once, later ones when a
        // second has passed. With an update every 0.1 s, the one at 0.0 s is written, those up to
        // 0.9 s are dropped, and the next is due at 1.0 s.
        if (!active_ || now - lastLogged_ >= std::chrono::seconds(1)) {
            Write(text + "\n");
            lastLogged_ = now;
        }
        active_ = true;
    }
    void EndProgress(const std::string& text) {
        Clear();
        active_ = false;
        progress_.clear();
        if (!text.empty()) Write(text + "\n");
    }
    void Abandon() {
        // The newline keeps the drawn text on screen and moves below it. Setting drawn_ to 0 then
        // stops the next Clear from wiping the new line.
        if (active_ && live_) Write("\n");
        active_ = false;
        progress_.clear();
        drawn_ = 0;
    }

  private:
    void Write(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    void Draw() {
        std::string out = "\r" + progress_;
        // Spaces cover what is left of a longer text: after 20 characters, a text of 15 is
        // followed by 5 spaces.
        if (drawn_ > progress_.size()) out += std::string(drawn_ - progress_.size(), ' ');
        Write(out);
        drawn_ = progress_.size();
    }
    void Clear() {
        // drawn_ stays 0 when stdout is not a console, so no \r or padding gets into a log.
        if (drawn_ == 0) return;
        Write("\r" + std::string(drawn_, ' ') + "\r");
        drawn_ = 0;
    }

    bool live_ = false;
    std::string progress_;
    bool active_ = false;
    std::size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastLogged_;
};

Console& TheConsole() {
    // Built at first use, so stdout is tested for a console once and the answer holds for the rest
    // of the run.
    static Console console;
    return console;
}

bool g_quiet = false;
bool g_trace = false;
std::vector<std::string>* g_capture = nullptr;
std::chrono::steady_clock::time_point g_captureStart;

void Capture(const std::string& text) {
    if (g_capture == nullptr) return;
    char at[32];
    std::snprintf(
        at, sizeof at, "[%8.3f s] ",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_captureStart).count());
    g_capture->push_back(at + text);
}

void ToStderr(const std::string& text) {
    // The progress line is ended rather than cleared: stderr may share the screen with stdout, and
    // the error has to start on a line of its own.
    TheConsole().Abandon();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void SetQuiet(bool quiet) {
    g_quiet = quiet;
}

void SetTrace(bool trace) {
    g_trace = trace;
}

bool Quiet() {
    return g_quiet;
}

bool Tracing() {
    return g_trace;
}

void CaptureLines(std::vector<std::string>* lines) {
    g_capture = lines;
    // Restarts the time base, so the stamps of each capture count from its own beginning.
    g_captureStart = std::chrono::steady_clock::now();
}

void CaptureOnly(const std::string& text) {
    Capture(text);
}

void Say(const std::string& text) {
    // Captured before the quiet test, so that the kept lines are complete even when nothing is
    // printed. Trace does the same with its own switch.
    Capture(text);
    if (!g_quiet) TheConsole().Line(text);
}

void Result(const std::string& text) {
    Capture(text);
    TheConsole().Line(text);
}

void Trace(const std::string& text) {
    Capture(text);
    if (g_trace) TheConsole().Line(text);
}

bool Capturing() {
    return g_capture != nullptr;
}

void Err(const std::string& text) {
    Capture("stagecheck: " + text);
    ToStderr("stagecheck: " + text);
}

void ErrMore(const std::string& text) {
    Capture("  " + text);
    ToStderr("  " + text);
}

void Progress(const std::string& text) {
    // Progress text is not captured, and neither is the closing text of EndProgress; --quiet drops
    // both.
    if (!g_quiet) TheConsole().Progress(text);
}

void EndProgress(const std::string& text) {
    if (g_quiet) return;
    TheConsole().EndProgress(text);
}

void AbandonProgress() {
    TheConsole().Abandon();
}

std::string Num(double v) {
    char buf[40];
    // %.15g drops trailing zeros: 1234.0 prints as "1234" and 0.5 as "0.5".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace stagecheck
