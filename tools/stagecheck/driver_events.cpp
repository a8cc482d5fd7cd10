#include "stagecheck/driver_events.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "common/texts.h"
#include "hostkit/text.h"

namespace stagecheck {
namespace {

// The command text of an echoed command line "/<device> <axis> <command>\n"; false for
// anything else.
bool CommandOf(const std::string& line, std::string* command) {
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
        Say("[debug] " + body.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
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

void OnDriverEvent(const hostkit::Event& e) {
    using Kind = hostkit::Event::Kind;
    DriverWatch& w = Watch();
    switch (e.kind) {
        case Kind::Box: {
            ++w.boxes;
            Say(e.hasCaption ? "[box] caption: " + hostkit::Utf8(e.caption)
                             : std::string("[box] caption: none (the platform's default)"));
            std::string text = hostkit::Utf8(e.text);
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = text.find('\n', start);
                Say("[box] | " + text.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            Say(w.boxesShown ? "[box] (shown; waiting for OK)" : "[box] (answered OK: --no-boxes)");
            break;
        }
        case Kind::DebugW:
            // Passed on, so that a debug-output viewer running beside sees it too.
            if (e.hasText) ::OutputDebugStringW(e.text.c_str());
            if (w.trace && e.hasText) PrintDebug(hostkit::Utf8(e.text));
            break;
        case Kind::DebugA: {
            if (e.hasText) ::OutputDebugStringA(e.bytes.c_str());
            if (!e.hasText) break;
            if (w.trace) PrintDebug(hostkit::Utf8(hostkit::Latin1(e.bytes)));
            std::string command;
            if (!CommandOf(e.bytes, &command)) break;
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
        case Kind::Sleep:
            break;
    }
}

}  // namespace stagecheck
