// What a window session did, for its support report: the connection's history (each
// connect, disconnect and diagnosis with its clock time), the driver's boxes, the last
// positions read and the settings file's verdicts as last judged. The face notes each
// event as it shows it; the report's sections are made here.
#pragma once

#include <string>
#include <vector>

namespace setupkit {

struct SessionRecord {
    std::vector<std::string> history;  // "04:51:02 connected", in order
    std::vector<std::string> boxes;    // "04:51:09 Warning: the text of the box"
    bool positionRead[2] = {false, false};
    double position[2] = {0, 0};
    std::string positionAt;             // the clock time of the last reading
    std::vector<std::string> settings;  // the settings file's verdicts, as last judged
};

// One event of the connection, or one of the driver's boxes (its lines joined with " / ").
void NoteEvent(SessionRecord* record, const std::string& clock, const std::string& what);
void NoteBox(SessionRecord* record, const std::string& clock, const std::string& caption,
             const std::string& text);

struct SessionSection {
    std::string title;
    std::vector<std::string> lines;
};

// The report's sections of the session: "written" (the time stamp), "connection",
// "positions", "driver boxes", "settings verdicts". `stamp`: the local date and time.
std::vector<SessionSection> SessionSections(const SessionRecord& record, const std::string& stamp);

}  // namespace setupkit
