// stagecheck: a technician's console tool that loads Ondak.dll exactly as MetaMorph does
// (LoadLibrary by path, the eight exports by name, stdcall) and exercises the stage
// through it: the component catalogue, opening the driver with its start-up homing, the
// axes' ranges and positions, a move followed to its end, and watching the positions.
// Every message box of the driver is printed to the console when it appears, and with
// --trace every line the driver writes to the debug output, so a session's log tells the
// whole story. Run `stagecheck --help` for the commands and the exit statuses.
//
// The driver's texts come from common/texts.h and its constants from the driver's own
// headers; <windows.h> is fine here because driver/exports.h is not included (hostkit's
// typedefs stand for the exports).
#include "common/texts.h"
#include "config/settings.h"
#include "link/homing.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: these two need its types.
#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "detect.h"
#include "hostkit/hostkit.h"
#include "ports.h"

namespace {

// Exit statuses.
constexpr int kExitOk = 0;
// These values are the tool's interface to scripts and are listed in kHelp under "exit status";
// the two have to change together.
constexpr int kExitUsage = 1;
constexpr int kExitNotOpened = 2;
constexpr int kExitFailed = 3;
constexpr int kExitNoDll = 4;

// Marks a session without an open driver. Open starts from it and judges the outcome by it, and
// Close returns at once on it.
constexpr std::int32_t kNoHandle = -1;
// Within this kind, index 0 is X and index 1 is Y.
constexpr std::int32_t kStageKind = 1;

// Repeats limits that are set in the code, such as the 250 ms and 120 s defaults in Options and
// the rates in IsValidBaud, so a change there needs one here too.
const char kHelp[] =
    R"help(stagecheck - check the Ondak XY stage through its driver, Ondak.dll, the way
MetaMorph uses it.

usage: stagecheck [options] COMMAND

commands:
  info        The component catalogue as the driver reports it: the component kinds,
              the count and names of kind 1 (the stage's X and Y axes) and their usage
              codes. The usage codes need an open driver: info opens it (homing the
              stage if the configuration asks so), asks, and closes it again; with
              --no-open it reports the names only.
  open        Opens the driver (with the start-up homing that "home on startup" asks
              for, showing its progress), prints the configuration file's path and the
              settings in effect, the travel range and position of both axes, and closes
              the driver.
  move X Y    Opens the driver, moves X and Y to the given positions (in the controller's
              units; the driver clamps them into the travel range), follows the positions
              until they stop changing, prints where the axes ended, and closes.
  watch       Opens the driver and prints both positions a few times a second until
              Ctrl+C (or --count N samples), then closes the driver.
  ports       The serial ports of this PC (the registry's SERIALCOMM list and
              QueryDosDevice for COM1-COM256), each free, in use by another program, or
              present but not usable as a serial port. Sends nothing; needs no driver.
  detect      Finds the controller: on each free port (or each --port NAME), at each
              line rate (the configured one first) and device number (the configured one
              first, then 1-99), one "warnings" query on axis 0, which changes nothing.
              Then the controller's axes 1-9 with their ranges, whether it needs homing,
              and the lines for MetaMorph.ini. With --write it writes port name, rate,
              device number and axes (home on startup stays) and runs "open" to prove them.

options:
  --dll PATH      load this Ondak.dll (default: the Ondak.dll beside stagecheck.exe)
  --trace         print the driver's debug output as it happens: the trace line of each
                  call (Ondak: OpenDriver()), every command line sent to the controller
                  (/1 2 get pos: device number, axis number, command) and the diagnostic
                  lines (Ondak: QueryCommand(): error receiving.)
  --no-boxes      do not show the driver's message boxes: print them and answer OK at once
                  (for unattended runs); without it each box is shown and waits for OK
  --count N       watch: stop after N samples
  --interval MS   watch: time between samples (default 250 ms)
  --timeout S     move: give up following the motion after S seconds (default 120)
  --no-open       info: report the catalogue without opening the driver
  --port NAME     detect: search this port only (repeatable)
  --write         detect: write what was found into MetaMorph.ini, then run open
  -h, --help      this text

output: lines starting with [box] are a message box of the driver, caption and text,
printed when the box appears; lines starting with [debug] are its debug output (--trace).

exit status:
  0  every step succeeded
  1  bad command line
  2  the driver did not open (the message box printed before says why)
  3  the driver opened but an operation failed: a range, position or move call returned
     0, a move did not settle within --timeout, or the command was interrupted (Ctrl+C;
     for watch, Ctrl+C is the normal end and gives 0)
  4  Ondak.dll could not be loaded, or it lacks one of the eight exports
  6  detect: no controller found
  7  detect --write: more than one controller found and none named with --port; nothing
     written

settings: %APPDATA%\Ondak Technologies\MetaMorph.ini ("open" prints the path and every
value; a failed open prints them too). Edit the file with a text editor, then run
stagecheck again.

diagnosing with stagecheck alone (run "stagecheck --trace open"):
  wrong port      Box "Failed to connect to the Ondak stage on COMn ...": the port named in
                  [port] name does not exist on this PC or another program holds it (close
                  MetaMorph and terminal programs). Look up the stage's COM number in the
                  Device Manager and put it in [port] name. A port that exists but leads
                  to another device looks like a silent controller (below).
  wrong baud rate A rate outside 9600, 19200, 38400, 57600, 115200 gives the box "Invalid
                  port baud rate". A valid rate that is not the controller's: the first
                  command gets no answer (error receiving, 2 s after it) or a garbled one
                  (error decoding), then the box "Homing Error" (or "Failed to Get Range"
                  with home on startup = never). Set [port] baudrate to the controller's.
  bad device no.  Outside 1-99: the box "Invalid device number". A number that is not the
                  controller's: the first number of each command line (/7 0 warnings) is
                  the device number; the controller ignores other numbers, so the command
                  gets no answer (error receiving), then "Homing Error". Set [device]
                  number to the controller's device number. Garbled answers point to the
                  baud rate; silence to the device number, the cable or the power.
  bad axis no.    Box "Invalid axis number N" (caption "Invalid Ondak Configuration File")
                  when a range is read: the controller has no axis N. Fix [device] axisX
                  or axisY.
  unhomed stage   With home on startup = if necessary the driver asks the controller for
                  its warnings and homes only when they include WR (needs homing): when
                  "homing the stage" follows /N 0 warnings, the stage was unhomed. With
                  never, the driver does not home it: run once with if necessary or
                  always. A homing that fails, or lasts beyond 10 minutes, ends in the box
                  "Homing Error".
  parked stage    move shows the box "The Ondak stage cannot move because it is currently
                  parked.": unpark the stage at the controller.
  supply/heat     Box "Warning" (supply voltage or temperature): check the controller's
                  power supply and ventilation.
)help";

// ---- Console output -----------------------------------------------------------------

// Permanent lines, and one progress line. On a console the progress line is redrawn in
// place with \r, and a permanent line printed meanwhile clears it first and redraws it
// after. Into a file or pipe (a log) the progress goes as ordinary lines, at most one a
// second, so that the log stays readable.
class Console {
  public:
    Console() {
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle; its failure marks a file or a pipe,
        // where \r would spoil the log.
        live_ = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }
    // On a console, Clear wipes the progress text, the line takes its place, and Draw puts the
    // progress back on the row below. In a log drawn_ stays 0, so only the write happens.
    void Line(const std::string& text) {
        Clear();
        Write(text + "\n");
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
        // The first text after an idle state is logged at once, later ones only when a second has
        // passed since the last one logged. With an update every 100 ms, about one in ten reaches
        // the log.
        if (!active_ || now - lastLogged_ >= std::chrono::seconds(1)) {
            Write(text + "\n");
            lastLogged_ = now;
        }
        active_ = true;
    }
    // Replaces the progress line by a permanent line.
    void EndProgress(const std::string& text) {
        // Clear has to come first, while drawn_ still tells how much to wipe. With active_ false,
        // later calls of Line no longer redraw the progress.
        Clear();
        active_ = false;
        progress_.clear();
        Write(text + "\n");
    }
    // Leaves the progress line as it stands.
    void Abandon() {
        // The line feed leaves the drawn text and starts a fresh row for what follows. drawn_ is
        // then reset, because that text is now permanent and a later Clear must not try to wipe
        // it.
        if (active_ && live_) Write("\n");
        active_ = false;
        progress_.clear();
        drawn_ = 0;
    }

  private:
    void Write(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        // Flushed at each write, so that a line is visible before a driver call that blocks, and
        // so that it stays in order with what Err sends to stderr.
        std::fflush(stdout);
    }
    void Draw() {
        std::string out = "\r" + progress_;
        // Covers the tail of a longer text drawn before: after 30 characters, a text of 25 is
        // followed by 5 blanks. The lengths are bytes, which equal columns for ASCII text.
        if (drawn_ > progress_.size()) out += std::string(drawn_ - progress_.size(), ' ');
        Write(out);
        drawn_ = progress_.size();
    }
    // Overwrites the row with blanks and returns to its start. Nothing is drawn when the output is
    // not a console, so there it returns at once.
    void Clear() {
        if (drawn_ == 0) return;
        Write("\r" + std::string(drawn_, ' ') + "\r");
        drawn_ = 0;
    }

    bool live_ = false;
    std::string progress_;
    // True while progress is under way, in a log as well, where nothing is drawn.
    bool active_ = false;
    // Length of the progress text now standing on the console's current row; 0 when there is none.
    std::size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastLogged_;
};

// The one path to stdout for everything but the help text. Output written past it would run into a
// drawn progress line.
Console g_console;

void Say(const std::string& text) {
    g_console.Line(text);
}

// Leaves the progress line first, since stdout and stderr may share one console and the message
// would otherwise continue that row.
void Err(const std::string& text) {
    g_console.Abandon();
    std::fprintf(stderr, "stagecheck: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string Utf8(const ondak::WChar* text) {
    return hostkit::Utf8(reinterpret_cast<const wchar_t*>(text));
}

// Changes the type only: the result points at the same characters and is valid as long as they
// are.
const wchar_t* W(const ondak::WChar* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// Fifteen significant digits bring back a decimal of that length as it was typed, without trailing
// zeros: 0.1 prints as 0.1 and 1000.0 as 1000.
std::string Num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a move or a homing does not disturb
// the durations.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Watching the driver ------------------------------------------------------------

struct Watch {
    bool trace = false;
    bool boxesShown = true;
    int boxes = 0;
    // Start-up homing, recognised from the command lines the driver echoes.
    bool homing = false;
    // Status commands echoed since the last find-range command, which sets it back to 0.
    int polls = 0;
    Clock::time_point homingStart;
};

// Shared by OnDriverEvent, which fills in the homing fields while OpenDriver is running, and Open,
// which clears the homing flag before that call and reads the result after it.
Watch g_watch;

// The command text of an echoed command line "/<device> <axis> <command>\n"; false for
// anything else.
bool CommandOf(const std::string& line, std::string* command) {
    // The command starts after the second blank, and blanks inside it are kept. In "/1 2 get
    // pos\n" the blanks are at 2 and 4, so the text from 5 on, without its line feed, is "get
    // pos".
    if (line.empty() || line[0] != '/') return false;
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    blank = line.find(' ', blank + 1);
    if (blank == std::string::npos) return false;
    std::string rest = line.substr(blank + 1);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    *command = rest;
    return true;
}

void PrintDebug(const std::string& text) {
    // One entry per debug-output call, as a debug viewer lists them: its own line feed
    // ends the entry, any other line feed starts a continuation line.
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = body.find('\n', start);
        // For the last piece end is npos, and the oversized count makes substr take whatever is
        // left. "a\nb\n" gives two entries, a and b; an empty text still gives one.
        Say("[debug] " + body.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void HomingProgress() {
    g_console.Progress("homing the stage: " + Seconds(Since(g_watch.homingStart)) + ", " +
                       std::to_string(g_watch.polls) + " status polls");
}

// Receives the driver's intercepted calls. Everything it prints goes through g_console, so boxes
// and trace lines can appear in the middle of a homing without breaking the progress line. Homing
// is followed whether or not --trace is set.
void OnDriverEvent(const hostkit::Event& e) {
    using Kind = hostkit::Event::Kind;
    switch (e.kind) {
        case Kind::Box: {
            ++g_watch.boxes;
            Say(e.hasCaption ? "[box] caption: " + hostkit::Utf8(e.caption)
                             : std::string("[box] caption: none (the platform's default)"));
            std::string text = hostkit::Utf8(e.text);
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = text.find('\n', start);
                // Gives each line of the box its own prefix, empty lines included, so that a log
                // shows the text as it was laid out.
                Say("[box] | " + text.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            Say(g_watch.boxesShown ? "[box] (shown; waiting for OK)"
                                   : "[box] (answered OK: --no-boxes)");
            break;
        }
        case Kind::DebugW:
            // Passed on, so that a debug-output viewer running beside sees it too.
            if (e.hasText) ::OutputDebugStringW(e.text.c_str());
            if (g_watch.trace && e.hasText) PrintDebug(hostkit::Utf8(e.text));
            break;
        case Kind::DebugA: {
            if (e.hasText) ::OutputDebugStringA(e.bytes.c_str());
            if (!e.hasText) break;
            if (g_watch.trace) {
                std::wstring latin1;
                // Maps each byte to the character of the same number, so that any byte can be
                // printed as UTF-8. The unsigned type matters: 0xE9 becomes U+00E9, where a signed
                // char would be widened with its sign.
                for (unsigned char c : e.bytes) latin1 += static_cast<wchar_t>(c);
                PrintDebug(hostkit::Utf8(latin1));
            }
            std::string command;
            if (!CommandOf(e.bytes, &command)) break;
            // A find-range command starts the homing display, or starts it over with a count of 0.
            // Status commands count only after that, so one sent outside a homing is not taken for
            // a poll. Open clears the flag when OpenDriver has returned.
            if (command == ondak::text::kCmdFindRange) {
                g_watch.homing = true;
                g_watch.polls = 0;
                g_watch.homingStart = Clock::now();
                HomingProgress();
            } else if (g_watch.homing && command == ondak::text::kCmdStatus) {
                ++g_watch.polls;
                HomingProgress();
            }
            break;
        }
        case Kind::Sleep:
            break;
    }
}

// ---- Interruption -------------------------------------------------------------------

volatile LONG g_interrupted = 0;

// Windows calls this on a thread of its own, so it only sets the flag, and the commands look at it
// between driver calls through Interrupted(). Returning FALSE passes the event on to the next
// handler, by default the one that ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // The first Ctrl+C asks for a clean stop (the driver is closed); a second one ends the
    // program at once, for a driver call that does not return.
    return ::InterlockedExchange(&g_interrupted, 1) == 0 ? TRUE : FALSE;
}

bool Interrupted() {
    return g_interrupted != 0;
}

// Sleeps up to `ms`, waking early on Ctrl+C.
void Pause(DWORD ms) {
    // Slices of 10 ms keep the reaction to Ctrl+C short. The time is counted in whole slices, so
    // 25 ms takes three, and 0 returns at once.
    for (DWORD slept = 0; slept < ms && !Interrupted(); slept += 10) ::Sleep(10);
}

// ---- Settings, read as the driver reads them ----------------------------------------

std::wstring ConfigPath() {
    // Joins the user's application-data folder with the folder and file names of common/texts.h.
    // PathAppendW works within MAX_PATH and fails when the result would not fit; any failure here
    // gives an empty path.
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) < 0) {
        return {};
    }
    if (!::PathAppendW(path, W(ondak::text::kFolderName))) return {};
    if (!::PathAppendW(path, W(ondak::text::kFileName))) return {};
    return path;
}

// ShowConfig's note and kHelp spell out the same five rates, so a new rate has to be added in all
// three places.
bool IsValidBaud(int rate) {
    return rate == 9600 || rate == 19200 || rate == 38400 || rate == 57600 || rate == 115200;
}

struct ConfigView {
    std::wstring path;
    // 0 stands for an axis that is not set; AxisLabel then leaves the controller's number out.
    int axisX = 0;
    int axisY = 0;
};

std::string Row(const char* section, const ondak::WChar* key, const std::string& value,
                const std::string& note) {
    std::string row = "  [";
    row += section;
    row += "]";
    // Eleven characters for the section and 16 for the key put each equals sign after 27
    // characters. resize would cut a longer name.
    row.resize(11, ' ');
    std::string k = Utf8(key);
    k.resize(16, ' ');
    row += k + "= " + value;
    if (!note.empty()) row += "   (" + note + ")";
    return row;
}

// Prints the settings file and its values the way the driver reads them, with a note for
// each value the driver would reject. Values are read afresh from the file.
ConfigView ShowConfig() {
    using namespace ondak;
    ConfigView view;
    view.path = ConfigPath();
    if (view.path.empty()) {
        Say("configuration: the application-data folder is not available");
        return view;
    }
    const wchar_t* p = view.path.c_str();
    const bool exists = ::GetFileAttributesW(p) != INVALID_FILE_ATTRIBUTES;
    Say("configuration: " + hostkit::Utf8(view.path) + (exists ? "" : "   (does not exist)"));
    if (!exists) return view;

    wchar_t name[kPortNameChars] = {};
    // With a null default, a missing key comes back as empty text and n = 0. A key with nothing
    // after the equals sign gives the same, so both get the note about the default name.
    const DWORD n = ::GetPrivateProfileStringW(W(text::kSectionPort), W(text::kKeyName), nullptr,
                                               name, kPortNameChars, p);
    Say(Row("port", text::kKeyName, n == 0 ? "" : hostkit::Utf8(name),
            n == 0 ? "not set: the driver uses " + Utf8(text::kDefaultPortName) : ""));

    // A missing key gives the default 0, and text that does not begin with a number gives 0 too.
    // That is why the rows below treat 0 as "not set".
    auto readInt = [p](const WChar* section, const WChar* key) {
        return static_cast<int>(::GetPrivateProfileIntW(W(section), W(key), 0, p));
    };
    const int baud = readInt(text::kSectionPort, text::kKeyBaudRate);
    Say(Row("port", text::kKeyBaudRate, std::to_string(baud),
            baud == 0           ? "not set"
            : IsValidBaud(baud) ? ""
                                : "invalid: 9600, 19200, 38400, 57600 or 115200"));

    const int number = readInt(text::kSectionDevice, text::kKeyNumber);
    Say(Row("device", text::kKeyNumber, std::to_string(number),
            number == 0                   ? "not set"
            : number >= 1 && number <= 99 ? ""
                                          : "invalid: 1-99"));

    // Both axes are read before either is printed, because the note about equal numbers needs the
    // pair.
    view.axisX = readInt(text::kSectionDevice, text::kKeyAxisX);
    view.axisY = readInt(text::kSectionDevice, text::kKeyAxisY);
    for (int which = 0; which < 2; ++which) {
        const int axis = which == 0 ? view.axisX : view.axisY;
        std::string note;
        // The order of the tests matters: two axes that are both 0 are reported as not set, not as
        // the same. With 2 and 2 both rows carry the note about equal numbers, and with 12 and 12
        // both are out of range.
        if (axis == 0) {
            note = "not set";
        } else if (axis < 1 || axis > 9) {
            note = "invalid: 1-9";
        } else if (view.axisX == view.axisY) {
            note = "invalid: axisX and axisY are the same";
        } else {
            note = std::string("controller axis of ") + (which == 0 ? "X" : "Y");
        }
        Say(Row("device", which == 0 ? text::kKeyAxisX : text::kKeyAxisY, std::to_string(axis),
                note));
    }

    wchar_t home[kHomeTextChars] = {};
    const DWORD h = ::GetPrivateProfileStringW(W(text::kSectionMM), W(text::kKeyHomeOnStartup),
                                               nullptr, home, kHomeTextChars, p);
    const std::wstring homeText = home;
    std::string note;
    if (h == 0) {
        // Compares the exact text, so a difference in letter case or an extra inner blank makes
        // the value invalid.
        note = "not set";
    } else if (homeText != W(text::kHomeAlways) && homeText != W(text::kHomeIfNecessary) &&
               homeText != W(text::kHomeNever)) {
        note = "invalid: always, if necessary or never";
    }
    Say(Row("MM", text::kKeyHomeOnStartup, hostkit::Utf8(homeText), note));
    return view;
}

// ---- Driver calls -------------------------------------------------------------------

struct Session {
    // Has to be loaded by hostkit::LoadDriver, with no export missing, before a command uses the
    // session; wmain does both and unloads it after the command.
    hostkit::Driver driver;
    std::int32_t handle = kNoHandle;
    // Stays set once it is set, so a command can go on after a failed call and Finish still
    // returns kExitFailed.
    bool failed = false;  // an operation after the open failed
};

const char* AxisName(int index) {
    return index == 0 ? "X" : "Y";
}

// Opens the driver. Prints what happened; true when a handle was handed out.
bool Open(Session& s) {
    Say("opening the driver (OpenDriver)...");
    // Cleared before the call, because OnDriverEvent sets it while OpenDriver runs. When it is
    // true afterwards, a homing was seen during this open.
    g_watch.homing = false;
    const auto start = Clock::now();
    std::int32_t handle = kNoHandle;
    const std::int32_t result = s.driver.OpenDriver(&handle);
    const double took = Since(start);
    if (g_watch.homing) {
        const std::string what =
            handle != kNoHandle ? "homing finished after " : "homing failed after ";
        // Has to come before the next Say, which would otherwise redraw the progress text beneath
        // its own line.
        g_console.EndProgress(what + Seconds(Since(g_watch.homingStart)) + ", " +
                              std::to_string(g_watch.polls) + " status polls");
        g_watch.homing = false;
    }
    // The handle decides, not the return value: OpenDriver can return 1 and still leave the handle
    // at -1. The return value only chooses the wording, where 0 means a rejected configuration
    // file.
    if (handle == kNoHandle) {
        Say(result == 0 ? "the driver did not open: the configuration file was rejected "
                          "(OpenDriver returned 0)"
                        : "the driver did not open (OpenDriver returned 1 with handle -1, " +
                              Seconds(took) + ")");
        return false;
    }
    s.handle = handle;
    Say("driver open (handle " + std::to_string(handle) + ", " + Seconds(took) + ")");
    return true;
}

void Close(Session& s) {
    // Does nothing without a handle, and the handle is reset after closing, so a second call
    // cannot close it again.
    if (s.handle == kNoHandle) return;
    s.driver.CloseDriver(s.handle);
    s.handle = kNoHandle;
    Say("driver closed");
}

struct Range {
    // lower and upper count only when this is true; RangeText and DriverTarget both check it
    // first.
    bool ok = false;
    double lower = 0;
    double upper = 0;
};

Range GetRange(Session& s, int index) {
    Range r;
    // Only a return of 1 is success. A failure also marks the session, so callers can print "not
    // available" and carry on without losing the exit status.
    r.ok = s.driver.ContinuousGetRange(s.handle, index, &r.lower, &r.upper) == 1;
    if (!r.ok) s.failed = true;
    return r;
}

bool GetPosition(Session& s, int index, double* position) {
    const bool ok = s.driver.ContinuousGetPosition(s.handle, index, position) == 1;
    if (!ok) s.failed = true;
    return ok;
}

// With axisX = 3, index 0 gives "axis X (index 0, controller axis 3)"; with an axis of 0 the label
// is just "axis X (index 0)".
std::string AxisLabel(int index, const ConfigView& config) {
    const int axis = index == 0 ? config.axisX : config.axisY;
    std::string label = std::string("axis ") + AxisName(index) + " (index " + std::to_string(index);
    if (axis != 0) label += ", controller axis " + std::to_string(axis);
    return label + ")";
}

std::string RangeText(const Range& r) {
    return r.ok ? Num(r.lower) + " .. " + Num(r.upper)
                : "not available (ContinuousGetRange failed)";
}

// The target the driver sends for `target`: clamped into the range (lower limit first),
// truncated toward zero.
double DriverTarget(double target, const Range& r) {
    // For a range of 0 to 1000.5, a target of 2000 is clamped to 1000.5 and truncated to 1000,
    // while -5 becomes 0. Without a range only the truncation is left, so -2.7 gives -2.
    if (r.ok) {
        if (target < r.lower) {
            target = r.lower;
        } else if (target > r.upper) {
            target = r.upper;
        }
    }
    return std::trunc(target);
}

// ---- Commands -----------------------------------------------------------------------

struct Options {
    // Empty means the Ondak.dll beside the program, see DefaultDll.
    std::wstring dll;
    bool noOpen = false;
    // A negative count means no limit. ParseCount refuses negative numbers, so only the default
    // can have that meaning.
    long count = -1;
    long intervalMs = 250;
    double timeoutS = 120;
    std::string command;
    double x = 0;
    double y = 0;
};

// Closes the driver and tells the outcome. An interruption is the normal end of watch and
// counts as a failure elsewhere (the command did not run to its end).
int Finish(Session& s, bool interruptIsEnd = false) {
    // Closes first, so that the driver is closed on every path that ends here, after an
    // interruption or a failed call as well.
    Close(s);
    if (Interrupted()) {
        Say("interrupted (Ctrl+C)");
        // With interruptIsEnd the interruption itself does not count, but a read that failed
        // earlier still gives kExitFailed.
        if (!interruptIsEnd) s.failed = true;
    }
    if (s.failed) {
        Say("result: an operation failed");
        return kExitFailed;
    }
    Say("result: ok");
    return kExitOk;
}

// Prints the settings beside the failure, since they decide how the driver opens. There is no
// handle at this point, so nothing has to be closed.
int NotOpened(Session&) {
    ShowConfig();
    Say("result: the driver did not open");
    return kExitNotOpened;
}

// Asks for counts and names before opening the driver, so they can be listed even when the open
// fails or is not wanted. Only the usage codes need the handle.
int CmdInfo(Session& s, const Options& o) {
    Say("component catalogue:");
    std::string empty;
    for (int kind = 0; kind <= 9; ++kind) {
        if (kind == kStageKind) continue;
        std::int32_t count = 0;
        s.driver.GetNumberOfComponents(0, kind, &count);
        if (count != 0) {
            Say("  kind " + std::to_string(kind) + ": " + std::to_string(count) + " components");
        } else {
            // Gathers the kinds without components into one line. If only kind 1 has any, that
            // line lists 0, 2, 3, 4, 5, 6, 7, 8, 9.
            empty += (empty.empty() ? "" : ", ") + std::to_string(kind);
        }
    }
    std::int32_t count = 0;
    s.driver.GetNumberOfComponents(0, kStageKind, &count);
    Say("  kind 1: " + std::to_string(count) + " components");
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index) {
        char name[64] = {};
        const bool has = s.driver.GetComponentName(0, kStageKind, index, name, sizeof name) == 1;
        // Ends the text in any case, as it is read as a C string below.
        name[sizeof name - 1] = 0;
        // An entry is added for a missing name too, so that names[index] keeps matching the
        // component index in the loops below.
        names.push_back(has ? std::string("\"") + name + "\"" : "(no name)");
    }
    Say("  kinds " + empty + ": no components");

    // Returns without Finish, because no handle was opened and no failure was recorded.
    if (o.noOpen) {
        for (int index = 0; index < count; ++index) {
            Say("  index " + std::to_string(index) + ": " + names[index] +
                ", usage: not asked (needs an open driver; run without --no-open)");
        }
        Say("result: ok");
        return kExitOk;
    }
    if (!Open(s)) {
        for (int index = 0; index < count; ++index) {
            Say("  index " + std::to_string(index) + ": " + names[index] +
                ", usage: not available (the driver did not open)");
        }
        return NotOpened(s);
    }
    for (int index = 0; index < count; ++index) {
        std::int32_t usage = 0;
        const bool ok = s.driver.ContinuousGetUsage(s.handle, index, &usage) == 1;
        // The remaining components are still asked; the failure shows in the exit status at the
        // end.
        if (!ok) s.failed = true;
        Say("  index " + std::to_string(index) + ": " + names[index] + ", usage " +
            (ok ? std::to_string(usage)
                : std::string("not available (ContinuousGetUsage failed)")));
    }
    return Finish(s);
}

int CmdOpen(Session& s, const Options&) {
    const bool opened = Open(s);
    if (!opened) return NotOpened(s);
    const ConfigView config = ShowConfig();
    // Range and position are asked separately, so one can fail and the other is still printed.
    // Ctrl+C is noticed between the axes, and Finish then reports it.
    for (int index = 0; index < 2 && !Interrupted(); ++index) {
        const Range r = GetRange(s, index);
        double position = 0;
        const bool ok = GetPosition(s, index, &position);
        Say(AxisLabel(index, config) + ": range " + RangeText(r) + ", position " +
            (ok ? Num(position) : std::string("not available (ContinuousGetPosition failed)")));
    }
    return Finish(s);
}

int CmdMove(Session& s, const Options& o) {
    if (!Open(s)) return NotOpened(s);
    ConfigView config;
    // Only the two axis numbers are needed, for the labels, so they are read directly; ShowConfig
    // would print the whole configuration as well.
    config.path = ConfigPath();
    config.axisX = static_cast<int>(::GetPrivateProfileIntW(
        W(ondak::text::kSectionDevice), W(ondak::text::kKeyAxisX), 0, config.path.c_str()));
    config.axisY = static_cast<int>(::GetPrivateProfileIntW(
        W(ondak::text::kSectionDevice), W(ondak::text::kKeyAxisY), 0, config.path.c_str()));

    // asked is what the user typed and what the driver is given. expected is where DriverTarget
    // says the axis should end, and known tells whether a range backed that figure. position holds
    // the last reading, first from before the move and then from each sample.
    const double asked[2] = {o.x, o.y};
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
        // Mentions the difference only when the range was read: 10.7 within the range is shown as
        // sent as 10.
        if (known[index] && expected[index] != asked[index]) {
            line += " (sent as " + Num(expected[index]) + ")";
        }
        Say(line);
        // Passes the position as typed; expected serves only the messages and the arrival test. If
        // one axis fails, the other is still moved and the motion is followed, while s.failed
        // keeps the failure for the exit status.
        if (s.driver.ContinuousSetPosition(s.handle, index, asked[index]) != 1) {
            s.failed = true;
            Say(std::string("  the move of ") + AxisName(index) +
                " failed (ContinuousSetPosition returned 0)");
        }
    }

    // Follow the motion: done when both axes are where the driver sent them, or when the
    // positions have not changed for half a second.
    constexpr int kSteadySamples = 5;
    // Five unchanged samples at this spacing make up the half second, so the two constants have to
    // be changed with each other in mind.
    constexpr DWORD kSampleMs = 100;
    const auto start = Clock::now();
    int steady = 0;
    bool settled = false;
    while (!Interrupted()) {
        double now[2];
        bool ok = true;
        // The call stands to the left of && so that Y is read even when X has failed.
        for (int index = 0; index < 2; ++index) ok = GetPosition(s, index, &now[index]) && ok;
        if (!ok) {
            // GetPosition has already set s.failed, which keeps the branch after the loop from
            // printing a second reason.
            g_console.Abandon();
            Say("a position could not be read: stopped following the move");
            break;
        }
        // Compares exactly, which works when the reported position equals the truncated target. An
        // axis that stops elsewhere, or whose range is unknown, is left to the count of steady
        // samples.
        const bool arrived = known[0] && known[1] && now[0] == expected[0] && now[1] == expected[1];
        // Counts samples in a row in which neither axis changed; any change sets it back to 0.
        // Starting from 0, the readings 10, 20 and then five more of 20 bring it to 5. The first
        // sample is compared with the position read before the move.
        steady = now[0] == position[0] && now[1] == position[1] ? steady + 1 : 0;
        position[0] = now[0];
        position[1] = now[1];
        std::string text = "moving: X " + Num(now[0]);
        if (known[0]) text += " -> " + Num(expected[0]);
        text += "   Y " + Num(now[1]);
        if (known[1]) text += " -> " + Num(expected[1]);
        text += "   " + Seconds(Since(start));
        g_console.Progress(text);
        if (arrived || steady >= kSteadySamples) {
            settled = true;
            break;
        }
        // Tested after a sample has been taken, so a timeout of 0 still yields one reading.
        if (Since(start) > o.timeoutS) break;
        Pause(kSampleMs);
    }
    if (settled) {
        g_console.EndProgress("stopped after " + Seconds(Since(start)) + ": X " + Num(position[0]) +
                              ", Y " + Num(position[1]));
        for (int index = 0; index < 2; ++index) {
            // Settled can also mean that the positions stopped changing short of the target. That
            // is reported with its distance, 3 for an axis at 97 with 100 expected, but does not
            // count as a failure.
            if (known[index] && position[index] != expected[index]) {
                Say(std::string("note: ") + AxisName(index) + " stopped " +
                    Num(std::fabs(position[index] - expected[index])) + " away from " +
                    Num(expected[index]));
            }
        }
    } else if (!s.failed) {
        // Reached on Ctrl+C or on the timeout. Setting s.failed gives the command the exit status
        // that kHelp promises for a move that did not settle.
        g_console.Abandon();
        Say(Interrupted() ? "the move was not followed to its end"
                          : "the axes were still moving after " + Seconds(o.timeoutS));
        s.failed = true;
    }
    return Finish(s);
}

int CmdWatch(Session& s, const Options& o) {
    if (!Open(s)) return NotOpened(s);
    Say(o.count < 0 ? "watching the positions (Ctrl+C to stop)" : "watching the positions");
    const auto start = Clock::now();
    // A negative count runs until Ctrl+C. A count of 0 takes no sample, so the driver is only
    // opened and closed.
    for (long sample = 0; (o.count < 0 || sample < o.count) && !Interrupted(); ++sample) {
        // Waits before each sample except the first, so the first line appears at once and there
        // is no wait after the last: three samples take two pauses.
        if (sample != 0) Pause(static_cast<DWORD>(o.intervalMs));
        // Ctrl+C may have ended the pause early; this leaves without asking the driver for another
        // reading.
        if (Interrupted()) break;
        std::string line = "  " + Seconds(Since(start));
        for (int index = 0; index < 2; ++index) {
            double position = 0;
            line += std::string("   ") + AxisName(index) + " ";
            // A failed read is shown in its column and watching goes on, but it still makes the
            // final status kExitFailed.
            line += GetPosition(s, index, &position) ? Num(position) : std::string("(read failed)");
        }
        Say(line);
    }
    return Finish(s, true);
}

// ---- Command line -------------------------------------------------------------------

std::string Narrow(const std::wstring& w) {
    return hostkit::Utf8(w);
}

bool ParseNumber(const wchar_t* text, double* value) {
    wchar_t* end = nullptr;
    const double v = std::wcstod(text, &end);
    // The whole text has to be the number: "12mm" leaves end at the m, and an empty text leaves it
    // at the start. isfinite turns away inf, nan and numbers too large for a double, such as
    // 1e999. On failure *value keeps its old content.
    if (end == text || *end != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Follows the same whole-text rule for decimal integers from 0 up, so "5x" and "-1" are refused
// and *value is left alone.
bool ParseCount(const wchar_t* text, long* value) {
    wchar_t* end = nullptr;
    const long v = std::wcstol(text, &end, 10);
    if (end == text || *end != 0 || v < 0) return false;
    *value = v;
    return true;
}

int Usage(const std::string& problem) {
    Err(problem + " (stagecheck --help tells the commands and options)");
    return kExitUsage;
}

std::wstring DefaultDll() {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    // Keeps the path up to and including the last separator: C:\tools\stagecheck.exe leads to
    // C:\tools\Ondak.dll. Without a separator only the bare file name is left.
    const std::size_t slash = path.find_last_of(L"\\/");
    path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return path + L"Ondak.dll";
}

// Adds a plain reason for three common codes; for others the empty text leaves LoadDriver's
// message as it is.
std::string LoadErrorHint(DWORD error) {
    switch (error) {
        case ERROR_MOD_NOT_FOUND:
            return " (the file, or a DLL it needs, was not found)";
        case ERROR_BAD_EXE_FORMAT:
            return " (not a 32-bit Windows DLL)";
        case ERROR_ACCESS_DENIED:
            return " (access denied)";
        default:
            return "";
    }
}

}  // namespace

// Checks the whole command line before doing anything else, then runs ports and detect without the
// driver. The other commands share one sequence: load the DLL, check its exports, intercept its
// calls, run the command, unload.
int wmain(int argc, wchar_t** argv) {
    // Binary mode keeps the C runtime from turning \n into \r\n. The texts are UTF-8, and the
    // console code page is set to match.
    _setmode(_fileno(stdout), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);

    Options o;
    stagecheck::DetectOptions detect;
    bool noBoxes = false;
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // Steps i onto the next argument, so the loop does not see it again, and gives null when
        // there is none. The text is not examined: after --dll, even a word that looks like an
        // option is taken as the path.
        auto value = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == L"-h" || a == L"--help" || a == L"/?") {
            std::fwrite(kHelp, 1, sizeof kHelp - 1, stdout);
            return kExitOk;
        } else if (a == L"--trace") {
            g_watch.trace = true;
        } else if (a == L"--no-boxes") {
            noBoxes = true;
        } else if (a == L"--no-open") {
            o.noOpen = true;
        } else if (a == L"--port") {
            const wchar_t* v = value();
            if (v == nullptr || *v == 0) return Usage("--port needs a port name");
            detect.ports.push_back(v);
        } else if (a == L"--write") {
            detect.write = true;
        } else if (a == L"--dll") {
            const wchar_t* v = value();
            if (v == nullptr) return Usage("--dll needs a path");
            o.dll = v;
        } else if (a == L"--count") {
            const wchar_t* v = value();
            if (v == nullptr || !ParseCount(v, &o.count)) return Usage("--count needs a number");
        } else if (a == L"--interval") {
            const wchar_t* v = value();
            if (v == nullptr || !ParseCount(v, &o.intervalMs)) {
                return Usage("--interval needs a number of milliseconds");
            }
        } else if (a == L"--timeout") {
            const wchar_t* v = value();
            if (v == nullptr || !ParseNumber(v, &o.timeoutS) || o.timeoutS < 0) {
                return Usage("--timeout needs a number of seconds");
            }
        } else if (a.size() > 1 && a[0] == L'-' && !(a[1] >= L'0' && a[1] <= L'9') &&
                   a[1] != L'.') {
            // A minus before a digit or a point does not count as an option, so the negative
            // positions in "move -5 -.25" go to words.
            return Usage("unknown option " + Narrow(a));
        } else {
            // The command and its arguments are only gathered here and checked after the loop, so
            // options may stand before, between or after them.
            words.push_back(a);
        }
    }
    if (words.empty()) return Usage("no command given");
    o.command = Narrow(words[0]);
    // Counts the command word itself: move X Y makes three words.
    const std::size_t wanted = o.command == "move" ? 3 : 1;
    if (o.command != "info" && o.command != "open" && o.command != "move" && o.command != "watch" &&
        o.command != "ports" && o.command != "detect") {
        return Usage("unknown command " + o.command);
    }
    if (o.command != "detect" && (detect.write || !detect.ports.empty())) {
        return Usage("--port and --write belong to detect");
    }
    if (words.size() != wanted) {
        return Usage(o.command == "move" ? "move needs two positions: move X Y"
                                         : o.command + " takes no arguments");
    }
    if (o.command == "move" &&
        (!ParseNumber(words[1].c_str(), &o.x) || !ParseNumber(words[2].c_str(), &o.y))) {
        return Usage("move X Y needs two numbers");
    }
    if (o.command == "ports") return stagecheck::RunPorts();
    if (o.command == "detect") {
        detect.trace = g_watch.trace;
        bool runOpen = false;
        const int found = stagecheck::RunDetect(detect, &runOpen);
        // detect is finished with its own status unless it asks for a proving run. In that case
        // the command becomes "open" and goes on below like one typed by the user, and the exit
        // status is that of the open.
        if (!runOpen) return found;
        o.command = "open";
    }

    Session s;
    const std::wstring dll = o.dll.empty() ? DefaultDll() : o.dll;
    std::string error;
    if (!hostkit::LoadDriver(dll, &s.driver, &error)) {
        Err("cannot load " + Narrow(dll) + ": " + error + LoadErrorHint(::GetLastError()));
        return kExitNoDll;
    }
    // A DLL can load and still lack exports. Ending here keeps the commands from calling a
    // function that was not found.
    if (!s.driver.missing.empty()) {
        std::string names;
        for (const std::string& n : s.driver.missing) names += (names.empty() ? "" : ", ") + n;
        Err(Narrow(dll) + " is not the stage driver: it lacks the export(s) " + names);
        return kExitNoDll;
    }
    Say("driver: " + Narrow(dll));

    hostkit::Options intercept;
    intercept.showBoxes = !noBoxes;
    intercept.boxAnswer = IDOK;
    intercept.passSleep = true;
    // Has to agree with intercept.showBoxes, because OnDriverEvent words its box lines by this
    // flag.
    g_watch.boxesShown = !noBoxes;
    // Comes before the command so that the boxes and homing of OpenDriver are seen. A failure is
    // only noted: the driver still works, but the calls that could not be intercepted are not
    // shown.
    if (!hostkit::Intercept(s.driver.module, OnDriverEvent, intercept, nullptr, &error)) {
        Say("note: " + error + " (those calls of the driver cannot be shown)");
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    int status = kExitOk;
    if (o.command == "info") {
        status = CmdInfo(s, o);
    } else if (o.command == "open") {
        status = CmdOpen(s, o);
    } else if (o.command == "move") {
        status = CmdMove(s, o);
    } else {
        // Only watch can get here: unknown names were refused above, ports has returned, and
        // detect has either returned or become open.
        status = CmdWatch(s, o);
    }
    // Safe to place here because each command has closed its handle through Finish or did not get
    // one.
    hostkit::UnloadDriver(&s.driver);
    return status;
}
