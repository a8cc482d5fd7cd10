// What the driver showed and wrote during one export call, as data: the record a face keeps
// of each call (driver_record.h fills it from hostkit's interception), from which the
// interpretation of the call (call_judge.h) chooses the diagnoses. No platform call.
#pragma once

#include <string>
#include <vector>

#include "setupkit/diagnosis.h"
#include "setupkit/line_tap.h"

namespace setupkit {

struct DriverRecord {
    int boxes = 0;
    int errorReceiving = 0;  // "error receiving": no line within the read time-out
    int errorDecoding = 0;   // "error decoding": a line that is no answer
    int errorSending = 0;
    bool connectFailed = false;   // the port did not open or set up
    bool baudSetFailed = false;   // the platform refused the configured rate
    bool configProblem = false;   // the settings file was rejected
    std::string configText;       // ... the problem's text, without the file's path
    int badAxis = 0;              // the controller has no such axis (BADAXIS), or 0
    bool parked = false;          // a move was refused: the stage is parked
    bool faultWarning = false;    // supply voltage or temperature warning
    bool commError = false;       // "There was an error communicating ..."
    bool homingTimedOut = false;  // homing did not end within its bound
    // The serial lines the call exchanged (from hostkit's line tap; empty without it).
    LineTap lines;
    // For each fault warning box, the controller's answer to "warnings clear" that the driver
    // had just taken (the box follows it), as on the wire; at most kFaultAnswers.
    std::vector<std::string> faultAnswers;
};

inline constexpr std::size_t kFaultAnswers = 4;

// The driver showed its supply/temperature box: noted, with the controller's answer to
// "warnings clear" that the driver had just taken, where the line tap saw it.
void NoteFaultBox(DriverRecord* call);

// The record of a failed open as the choice of its diagnosis reads it.
OpenFacts OpenFactsOf(const DriverRecord& record);

// The call got no answer, or none that decodes, or could not send: the line is lost.
bool LineErrors(const DriverRecord& record);

}  // namespace setupkit
