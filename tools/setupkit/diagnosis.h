// What a failed or doubtful step means, as data: which mistake, the one-line text, the
// likely causes (most likely first), the remedy in each face's words, what a face can offer
// to do about it and the exit status. The console prints it (stagecheck/diagnosis.cpp), the
// window shows it (stagesetup/stage_pane.cpp).
// Every text of a diagnosis is in diagnosis.cpp; nothing here prints or calls the
// platform.
#pragma once

#include <string>
#include <vector>

#include "setupkit/face_text.h"
#include "setupkit/port_state.h"

namespace setupkit {

enum class Mistake {
    PortMissing,       // the configured port does not exist on this PC
    PortInUse,         // another program holds it
    PortNotSerial,     // it opens, but its line cannot be set up
    PortDoesNotOpen,   // it does not open for another reason
    NoAnswer,          // nothing came back within the driver's wait
    Garbled,           // bytes came back, but no answer decodes from them
    AnswersNow,        // the driver got no answer, but the face's own query did just now
    RateRefused,       // the port refused the configured rate
    SettingsRejected,  // the driver rejected the settings file
    BadAxis,           // the controller has no such axis
    Parked,            // a move was refused: the stage is parked
    FaultWarning,      // a supply voltage or temperature warning
    Unhomed,           // the stage needs homing and "home on startup" is "never"
    HomingTimedOut,    // homing did not end within the driver's bound
    NewSettingsFile,   // the driver has just created the settings file (a note)
    StoppedAnswering,  // the port answered, then stopped answering or working
    OtherDevice,       // the configured device is silent, another device number answers
};

// What a face can do for the user beside telling the remedy.
enum class Fix { None, FindController, OpenSettings, ListPorts };

struct Diagnosis {
    Mistake mistake = Mistake::NoAnswer;
    std::string text;                 // the one line: what happened (the same in both faces)
    std::vector<std::string> causes;  // the likely causes, most likely first (may be none)
    FaceText remedy;                  // what to change or run, in each face's words
    Fix fix = Fix::None;
    int exitStatus = 0;  // setupkit/exit_status.h
};

// The line settings a diagnosis names, as printed ("COM6", 9600, 4).
struct LineFacts {
    std::string port;
    int baud = 0;
    int device = 0;
};

// What the face's own look at the line found (opening the port, one "warnings" query).
struct LineLook {
    bool done = false;
    PortState port = PortState::Failed;
    std::string portError;  // "Windows error 2: ..." behind a port state other than Free
    bool answered = false;  // the configured device answered
    bool garbled = false;   // bytes came back, but no answer
    std::string warnings;   // the answer's warning codes ("WR WV"), "0" or "--" for none
};

Diagnosis DiagnosePort(const LineFacts& line, PortState state, const std::string& error);
Diagnosis DiagnoseNoAnswer(const LineFacts& line);
Diagnosis DiagnoseGarbled(const LineFacts& line);
Diagnosis DiagnoseAnswersNow(const LineFacts& line);
Diagnosis DiagnoseRateRefused(const LineFacts& line);
// The line answered during `during` ("watch"), then stopped answering, or its handle
// started failing: the cable was pulled or the adapter unplugged.
Diagnosis DiagnoseStoppedAnswering(const LineFacts& line, const std::string& during);
// The configured device did not answer, but device `device` answers on that port and rate.
Diagnosis DiagnoseOtherDevice(const LineFacts& line, int device);
// `problem` is the driver box's text without the path.
Diagnosis DiagnoseSettingsRejected(const std::string& problem);
// Component `index` (0 X, 1 Y) names controller axis `axis`, which the controller does not
// have. `axes`: the axes it has, when known; `otherAxis` the axis of the other component,
// which is not offered.
Diagnosis DiagnoseBadAxis(int index, int axis, const std::vector<int>& axes, bool axesKnown,
                          int otherAxis);
Diagnosis DiagnoseParked();
// Which of the two faults behind the driver's supply/temperature box the controller
// reported (WV, WT); neither when nothing said which (the box does not).
struct FaultKinds {
    bool voltage = false;
    bool temperature = false;
};
Diagnosis DiagnoseFaultWarning(const FaultKinds& fault);
Diagnosis DiagnoseUnhomed();
Diagnosis DiagnoseHomingTimedOut();
// The settings file at `path` did not exist: the driver has just created it with its
// defaults.
Diagnosis NoteNewSettingsFile(const std::string& path);

// What the driver's own record of a failed open says, told apart by its texts and calls.
struct OpenFacts {
    bool configProblem = false;  // a settings box
    std::string configText;      // ... its text without the path
    bool connectFailed = false;  // the port did not open or set up
    bool baudSetFailed = false;  // the platform refused the rate
    bool homingTimedOut = false;
    bool lineErrors = false;    // an exchange got no answer, or none that decodes
    bool decodeErrors = false;  // ... one that does not decode
};

// Whether the look from before a failure already tells what a new one would (it found
// silence or garbage on a free port); otherwise the face looks again before choosing.
bool LookStillTells(const LineLook& before);

// The diagnosis of trouble on the line, from a look at it: a port that is not free, then
// garbage (or answers the driver could not decode), then an answer now, then silence.
Diagnosis ChooseLineDiagnosis(const LineFacts& line, const LineLook& look, bool decodeErrors);

// The diagnosis of a line that answered during `during` and then did not: an answer now
// (a loose cable), garbage, or else it stopped answering.
Diagnosis ChooseLostLineDiagnosis(const LineFacts& line, const LineLook& look, bool decodeErrors,
                                  const std::string& during);

// The diagnosis of a failed open. `look` is the face's look at the line, made again after
// the failure where the choice needs it; false in *known when the driver's record says
// nothing that a diagnosis names (its own box said why).
Diagnosis ChooseOpenDiagnosis(const OpenFacts& open, const LineFacts& line, const LineLook& look,
                              bool* known);
// Whether ChooseOpenDiagnosis needs a fresh look at the line first (the look from before
// the open may be stale).
bool OpenNeedsFreshLook(const OpenFacts& open, const LineLook& before);

// `help diagnose`: every diagnosis with what to do about it.
const char* DiagnosisGuide();

}  // namespace setupkit
