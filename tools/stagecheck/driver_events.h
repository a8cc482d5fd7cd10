// What the driver does inside stagecheck, as it happens: its message boxes (printed when
// they appear), its debug output (printed with --trace, and passed on to the real debug
// output) and its start-up homing, recognised from the command lines it echoes.
#pragma once

#include <string>

#include "hostkit/hostkit.h"
#include "stagecheck/console.h"

namespace stagecheck {

// What the driver showed and wrote during one export call, told apart by its own texts.
struct CallRecord {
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
};

struct DriverWatch {
    bool trace = false;      // print the debug output
    bool boxesShown = true;  // the boxes are shown (not answered at once)
    int boxes = 0;           // boxes seen so far
    // Start-up homing, recognised from the command lines the driver echoes.
    bool homing = false;
    int polls = 0;
    Clock::time_point homingStart;
    CallRecord call;  // since the last ResetCall
};

DriverWatch& Watch();

// Starts a new CallRecord; the session calls it before each export call.
void ResetCall();

// The listener given to hostkit::Intercept.
void OnDriverEvent(const hostkit::Event& e);

}  // namespace stagecheck
