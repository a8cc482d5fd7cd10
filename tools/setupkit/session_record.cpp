/*
 * Collects a session's events as lines of text in a record the caller owns, then turns that record
 * into titled sections for a report. The note functions only append, so lines stand in call order,
 * not sorted by clock. Building the sections leaves the record unchanged, and a part with nothing
 * in it gets a line saying so.
 */
#include "setupkit/session_record.h"

#include <cstdio>

namespace setupkit {
namespace {

// A position as the driver hands it: in the controller's own units, unscaled.
std::string Number(double value) {
    char buffer[64];
    // Ten significant digits, trailing zeros dropped: 12.50 gives "12.5", 12345678901 gives
    // "1.23456789e+10".
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

}  // namespace

void NoteEvent(SessionRecord* record, const std::string& clock, const std::string& what) {
    record->history.push_back(clock + " " + what);
}

void NoteBox(SessionRecord* record, const std::string& clock, const std::string& caption,
             const std::string& text) {
    std::string joined;
    for (const char c : text) {
        // Dropped so that a CR LF pair gives one separator: "a\r\nb" becomes "a / b".
        if (c == '\r') continue;
        joined += c == '\n' ? std::string(" / ") : std::string(1, c);
    }
    record->boxes.push_back(clock + " " + caption + ": " + joined);
}

std::vector<SessionSection> SessionSections(const SessionRecord& r, const std::string& stamp) {
    std::vector<SessionSection> sections;
    sections.push_back({"written", {stamp + " (local time)"}});
    sections.push_back({"connection", r.history});
    // back() is the section just pushed, so this must come before the next push_back.
    if (r.history.empty()) sections.back().lines.push_back("not connected in this session");
    SessionSection positions{"positions", {}};
    if (!r.positionRead[0] && !r.positionRead[1]) {
        positions.lines.push_back("none read in this session");
    } else {
        const char* names[2] = {"X", "Y"};
        for (int i = 0; i < 2; ++i) {
            // With only X read, as 5: "X 5 (controller units)", then "Y not read".
            positions.lines.push_back(std::string(names[i]) + " " +
                                      (r.positionRead[i] ? Number(r.position[i]) : "not read") +
                                      (r.positionRead[i] ? " (controller units)" : ""));
        }
        positions.lines.push_back("read at " + r.positionAt);
    }
    sections.push_back(positions);
    sections.push_back({"driver boxes", r.boxes});
    if (r.boxes.empty()) sections.back().lines.push_back("none in this session");
    sections.push_back({"settings verdicts", r.settings});
    if (r.settings.empty()) sections.back().lines.push_back("not judged in this session");
    return sections;
}

}  // namespace setupkit
