/*
 * Turns the driver's intercepted calls into console lines and into a record of the current call.
 * Boxes, wide debug texts, reads and writes go into that record, which ResetCall empties; narrow
 * debug texts are instead searched for the echoed commands that show a homing. Both kinds of state
 * live in the one DriverWatch behind Watch(), whose flags are set before the interception starts.
 */
#include "stagecheck/driver_events.h"

#include <cwchar>
#include <string>

#include "common/texts.h"
#include "hostkit/text.h"
#include "hostkit/win.h"

namespace stagecheck {
namespace {

// The command text of an echoed command line "/<device> <axis> <command>\n"; false for
// anything else.
bool CommandOf(const std::string& line, std::string* command) {
    // "/1 2 abc\n" gives "abc", and later blanks stay in the command. "/1 2\n" has no second blank
    // and is refused, with *command left untouched.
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
    for (const std::string& line : SplitLines(body)) Trace("[debug] " + line);
}

void HomingProgress() {
    Progress("homing the stage: " + Seconds(Since(Watch().homingStart)) + ", " +
             std::to_string(Watch().polls) + " status polls");
}

}  // namespace

DriverWatch& Watch() {
    static DriverWatch watch;
    return watch;
}

void ResetCall() {
    // Only the record starts afresh; the box count, the flags and the homing state carry on.
    Watch().call = CallRecord{};
}

void OnDriverEvent(const hostkit::Event& e) {
    using Kind = hostkit::Event::Kind;
    DriverWatch& w = Watch();
    switch (e.kind) {
        case Kind::Box: {
            ++w.boxes;
            // Counted and recorded before the quiet test, so a quiet run hides the box but still
            // knows of it.
            setupkit::RecordDriverEvent(e, &w.call);
            if (Quiet()) break;
            // Null tells a box without a caption from one whose caption is empty.
            const char16_t* caption = e.hasCaption ? hostkit::U16(e.caption) : nullptr;
            for (const std::string& line : BoxLines("[box]", caption, hostkit::U16(e.text))) {
                Say(line);
            }
            Say(w.boxesShown ? "[box] (shown; waiting for OK)" : "[box] (answered OK: --no-boxes)");
            break;
        }
        case Kind::DebugW:
            // Passed on, so that a debug-output viewer running beside sees it too.
            if (!e.hasText) break;
            ::OutputDebugStringW(e.text.c_str());
            // Capturing asks for the debug lines even when --trace was not given.
            if (w.trace || Capturing()) PrintDebug(hostkit::Utf8(e.text));
            setupkit::RecordDriverEvent(e, &w.call);
            break;
        case Kind::DebugA: {
            if (e.hasText) ::OutputDebugStringA(e.bytes.c_str());
            if (!e.hasText) break;
            if (w.trace || Capturing()) PrintDebug(hostkit::Utf8(hostkit::Latin1(e.bytes)));
            std::string command;
            if (!CommandOf(e.bytes, &command)) break;
            // A new homing restarts the count and the clock. Status commands echoed before the
            // first one are ignored; three after it report 1, 2 and 3 polls, following the 0
            // reported here.
            if (command == ondak::text::kCmdFindRange) {
                w.homing = true;
                w.polls = 0;
                w.homingStart = Clock::now();
                HomingProgress();
            } else if (w.homing && command == ondak::text::kCmdStatus) {
                ++w.polls;
                HomingProgress();
            }
            break;
        }
        case Kind::Read:
        case Kind::Write:
            setupkit::RecordDriverEvent(e, &w.call);
            break;
        case Kind::Sleep:
            break;
    }
}

}  // namespace stagecheck
