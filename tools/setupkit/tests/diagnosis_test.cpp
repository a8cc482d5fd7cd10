// Choosing a diagnosis from what the driver's record and the tool's own look at the line
// say, and the words of the diagnoses that the Wine suites do not reach.
#include "setupkit/diagnosis.h"

#include <gtest/gtest.h>

#include "setupkit/exit_status.h"

namespace setupkit {
namespace {

// Checks how observed facts become a diagnosis and what that diagnosis says. Two tests drive the
// choosers: ChooseLineDiagnosis works from a look at the line, while ChooseOpenDiagnosis goes by
// the driver's record first and uses the look when the record points to the line. The other two
// call the functions that build a diagnosis directly and compare their wording for the console and
// the window. The facts returned here, COM3 at 9600 baud with device number 4, turn up again in
// many of the expected texts.
LineFacts Com3() {
    return {"COM3", 9600, 4};
}

// Builds a look with done set, in contrast to the bare LineLook() used further down. portError is
// filled in even for a free port, so a text there must not by itself count as a failure: a free
// port that answers still has to give AnswersNow.
LineLook Look(PortState port, bool answered, bool garbled) {
    LineLook l;
    l.done = true;
    l.port = port;
    l.portError = "Windows error 5: Access denied";
    l.answered = answered;
    l.garbled = garbled;
    return l;
}

// The rows fix the precedence, since several signs can be present at once. A port that does not
// open comes first, then garbage, then an answer, and silence is what remains. With a missing
// port, a garbled look and decode errors together, the result is still PortMissing.
TEST(ChooseDiagnosis, LineTroubleInOrderPortGarbageAnswerSilence) {
    struct Row {
        const char* name;
        LineLook look;
        // What the driver recorded, as opposed to what the look saw: with true, a free port that
        // answers the tool cleanly gives Garbled instead of AnswersNow.
        bool decodeErrors;
        Mistake mistake;
    } rows[] = {
        {"held port", Look(PortState::InUse, false, false), false, Mistake::PortInUse},
        {"missing port wins over garbage", Look(PortState::Missing, false, true), true,
         Mistake::PortMissing},
        {"not serial", Look(PortState::NotSerial, false, false), false, Mistake::PortNotSerial},
        {"failed", Look(PortState::Failed, false, false), false, Mistake::PortDoesNotOpen},
        {"garbage", Look(PortState::Free, false, true), false, Mistake::Garbled},
        {"the driver could not decode", Look(PortState::Free, true, false), true, Mistake::Garbled},
        {"answers now", Look(PortState::Free, true, false), false, Mistake::AnswersNow},
        {"silence", Look(PortState::Free, false, false), false, Mistake::NoAnswer},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Diagnosis d = ChooseLineDiagnosis(Com3(), r.look, r.decodeErrors);
        EXPECT_EQ(d.mistake, r.mistake);
        EXPECT_EQ(d.exitStatus, kExitNotOpened);
    }
}

// The driver's record decides first. Rejected settings, a refused rate and a homing timeout are
// diagnosed even though the look in their rows shows a free port that answers. A failed connection
// or line errors leave the cause open, so there the look settles which mistake it is.
TEST(ChooseDiagnosis, OpenFailureFromTheDriversRecord) {
    OpenFacts settings;
    settings.configProblem = true;
    settings.configText = "Invalid device number \"100\".\nValid device numbers are 1-99.";
    OpenFacts connect;
    connect.connectFailed = true;
    OpenFacts rate;
    rate.baudSetFailed = true;
    OpenFacts homing;
    homing.homingTimedOut = true;
    OpenFacts silence;
    silence.lineErrors = true;
    struct Row {
        const char* name;
        OpenFacts open;
        LineLook look;
        Mistake mistake;
        bool freshLook;  // from a look that found a free, answering port
    } rows[] = {
        {"settings", settings, Look(PortState::Free, true, false), Mistake::SettingsRejected,
         false},
        {"connect, port held", connect, Look(PortState::InUse, false, false), Mistake::PortInUse,
         true},
        {"connect, port free now", connect, Look(PortState::Free, true, false), Mistake::AnswersNow,
         true},
        {"rate", rate, Look(PortState::Free, true, false), Mistake::RateRefused, false},
        {"homing", homing, Look(PortState::Free, true, false), Mistake::HomingTimedOut, false},
        {"no answer", silence, Look(PortState::Free, false, false), Mistake::NoAnswer, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts at the opposite of the expected value, so the check below fails if the function
        // leaves it untouched.
        bool known = false;
        EXPECT_EQ(ChooseOpenDiagnosis(r.open, Com3(), r.look, &known).mistake, r.mistake);
        EXPECT_TRUE(known);
        // The look passed here is a fixed one, free and answering, and not the row's own. It does
        // not explain a failed connection or line errors, so those ask for a new look; the other
        // three are settled by the record alone and ask for none.
        EXPECT_EQ(OpenNeedsFreshLook(r.open, Look(PortState::Free, true, false)), r.freshLook);
    }
    // A look that found silence on a free port tells what a new one would.
    EXPECT_FALSE(OpenNeedsFreshLook(silence, Look(PortState::Free, false, false)));
    EXPECT_TRUE(OpenNeedsFreshLook(connect, LineLook()));
    // Set to true this time, because a record without any facts must turn it to false.
    bool known = true;
    // Even an empty record and a bare look give a usable diagnosis: a general text that points to
    // the driver's own box, with the exit status for a driver that did not open. The caller learns
    // from known that no cause was recognised.
    const Diagnosis other = ChooseOpenDiagnosis(OpenFacts(), Com3(), LineLook(), &known);
    EXPECT_FALSE(known);
    EXPECT_EQ(other.text, "the driver did not open: its own box says why.");
    EXPECT_EQ(other.exitStatus, kExitNotOpened);
}

// Every diagnosis word for word: its line, every likely cause, the remedy, what a face
// can offer and the exit status.
TEST(Diagnosis, EveryDiagnosisInFull) {
    const std::string error = "Windows error 2: File not found";
    // Each row builds its diagnosis while the table is being initialised, so an exception thrown
    // there comes before the row's name is in the trace. The arguments carry the numbers that the
    // text repeats: 7 passed to DiagnoseOtherDevice gives "device 7 answers there" and "Set
    // [device] number to 7".
    const struct {
        const char* name;
        Diagnosis d;
        Mistake mistake;
        const char* text;
        // Compared as a whole and in order. An empty list demands that the diagnosis has no
        // causes; it does not mean that they go unchecked.
        std::vector<std::string> causes;
        const char* remedy;
        const char* window;  // nullptr: the console's words
        // Fix::None goes with remedies carried out away from the program, such as closing another
        // program or checking a cable.
        Fix fix;
        // kExitFailed belongs to a bad axis, a parked stage, a fault warning and an unhomed stage,
        // and kExitOk to the new settings file, which is a note and no failure. The remaining rows
        // expect kExitNotOpened.
        int exitStatus;
    } rows[] = {
        {"port missing",
         DiagnosePort(Com3(), PortState::Missing, error),
         Mistake::PortMissing,
         "the port COM3 does not exist on this PC (Windows error 2: File not found).",
         {},
         "Set [port] name to the controller's port: \"stagecheck ports\" lists the ports, "
         "\"stagecheck detect\" finds the controller.",
         "Set [port] name to the controller's port: the Ports tab lists the ports, the Find "
         "controller tab finds the controller.",
         Fix::FindController,
         kExitNotOpened},
        {"port in use",
         DiagnosePort(Com3(), PortState::InUse, error),
         Mistake::PortInUse,
         "another program holds COM3 (Windows error 2: File not found).",
         {},
         "Close it (MetaMorph, a terminal program, the controller's own software) and try "
         "again.",
         nullptr,
         Fix::None,
         kExitNotOpened},
        {"not serial",
         DiagnosePort(Com3(), PortState::NotSerial, error),
         Mistake::PortNotSerial,
         "COM3 is not a serial port: it opens, but its line cannot be set up (Windows error 2: "
         "File not found).",
         {},
         "Set [port] name to the controller's port (\"stagecheck ports\").",
         "Set [port] name to the controller's port (the Ports tab lists the ports).",
         Fix::FindController,
         kExitNotOpened},
        {"does not open",
         DiagnosePort(Com3(), PortState::Failed, error),
         Mistake::PortDoesNotOpen,
         "COM3 does not open (Windows error 2: File not found).",
         {},
         "\"stagecheck ports\" lists the ports.",
         "The Ports tab lists the ports.",
         Fix::ListPorts,
         kExitNotOpened},
        {"no answer",
         DiagnoseNoAnswer(Com3()),
         Mistake::NoAnswer,
         "no answer from device 4 on COM3 at 9600 baud within 2 s.",
         {"the controller is switched off, or its cable is not plugged into COM3;",
          "[device] number 4 is not the controller's device number (it ignores commands for "
          "other numbers);",
          "COM3 leads to another device;", "[port] baudrate 9600 is not the controller's rate."},
         "\"stagecheck detect\" finds the port, rate and device number; \"stagecheck detect "
         "--write\" stores them.",
         "The Find controller tab finds the port, rate and device number; Save there stores them.",
         Fix::FindController,
         kExitNotOpened},
        {"garbled",
         DiagnoseGarbled(Com3()),
         Mistake::Garbled,
         "the answers from COM3 do not decode at 9600 baud (garbled): almost always the baud "
         "rate.",
         {},
         "Set [port] baudrate to the controller's rate; \"stagecheck detect\" finds it.",
         "Set [port] baudrate to the controller's rate; the Find controller tab finds it.",
         Fix::FindController,
         kExitNotOpened},
        {"answers now",
         DiagnoseAnswersNow(Com3()),
         Mistake::AnswersNow,
         "the driver got no answer, but device 4 on COM3 at 9600 baud answers stagecheck's own "
         "query now: a loose cable or a controller that was busy.",
         {},
         "Check the cable and try again.",
         nullptr,
         Fix::None,
         kExitNotOpened},
        {"stopped answering",
         DiagnoseStoppedAnswering(Com3(), "watch"),
         Mistake::StoppedAnswering,
         "COM3 stopped answering during watch: cable pulled or adapter unplugged?",
         {"the serial cable came out, at the PC or at the controller;",
          "the USB serial adapter was unplugged, or Windows dropped it;",
          "the controller was switched off."},
         "Plug the cable in at both ends (a USB adapter: unplug it and plug it in again; "
         "\"stagecheck ports\" shows whether COM3 is there), check that the controller is "
         "switched on, then run \"stagecheck watch\" again.",
         "Plug the cable in at both ends (a USB adapter: unplug it and plug it in again; the Ports "
         "tab shows whether COM3 is there), check that the controller is switched on, then "
         "Reconnect on the Connect / Stage tab.",
         Fix::ListPorts,
         kExitNotOpened},
        {"another device answers",
         DiagnoseOtherDevice(Com3(), 7),
         Mistake::OtherDevice,
         "no answer from device 4 on COM3 at 9600 baud, but device 7 answers there: [device] "
         "number 4 is not the controller's device number.",
         {},
         "Set [device] number to 7: stagecheck config set device.number 7",
         "Set [device] number to 7 on the Settings tab.",
         Fix::OpenSettings,
         kExitNotOpened},
        {"rate refused",
         DiagnoseRateRefused(Com3()),
         Mistake::RateRefused,
         "COM3 refused the rate 9600 baud.",
         {},
         "Set [port] baudrate to a rate the port and the controller both use.",
         "Set [port] baudrate on the Settings tab to a rate the port and the controller both use.",
         Fix::OpenSettings,
         kExitNotOpened},
        {"settings rejected",
         DiagnoseSettingsRejected("Invalid device number \"100\".\nValid device numbers are 1-99."),
         Mistake::SettingsRejected,
         "the driver rejected the settings file: Invalid device number \"100\".",
         {},
         "\"stagecheck config\" shows every value and what the driver makes of it.",
         "The Settings tab shows every value and what the driver makes of it.",
         Fix::OpenSettings,
         kExitNotOpened},
        {"bad axis",
         DiagnoseBadAxis(1, 7, {1, 2}, true, 2),
         Mistake::BadAxis,
         "the controller has no axis 7: [device] axisY = 7 names it.",
         {},
         "Its axes are 1, 2: set axisY to 1 (2 is axisX's) (\"stagecheck detect\" proposes a "
         "pair).",
         "Its axes are 1, 2: set axisY to 1 (2 is axisX's) (the Find controller tab proposes a "
         "pair).",
         Fix::FindController,
         kExitFailed},
        {"parked",
         DiagnoseParked(),
         Mistake::Parked,
         "the stage is parked: the controller refuses every move.",
         {},
         "Unpark it at the controller, then move again.",
         nullptr,
         Fix::None,
         kExitFailed},
        {"fault warning",
         DiagnoseFaultWarning(FaultKinds{true, true}),
         Mistake::FaultWarning,
         "the controller reports a supply voltage and a temperature warning (WV and WT): check "
         "its power supply and ventilation.",
         {},
         "The driver shows this box once and clears the warning, so it comes again only when "
         "the condition returns.",
         nullptr,
         Fix::None,
         kExitFailed},
        {"unhomed",
         DiagnoseUnhomed(),
         Mistake::Unhomed,
         "the stage needs homing (the controller reports WR), and \"home on startup\" is "
         "\"never\": its positions are not referenced to its limits.",
         {},
         "Home it once: stagecheck config set \"MM.home on startup\" \"if necessary\", then "
         "stagecheck open.",
         "Home it once: set [MM] home on startup to \"if necessary\" on the Settings tab, then "
         "Disconnect and Connect on the Connect / Stage tab.",
         Fix::OpenSettings,
         kExitFailed},
        {"homing timed out",
         DiagnoseHomingTimedOut(),
         Mistake::HomingTimedOut,
         "homing did not end within 10 minutes: the controller stayed busy.",
         {},
         "Check that nothing blocks the stage, switch the controller off and on, and open "
         "again.",
         "Check that nothing blocks the stage, switch the controller off and on, and Connect "
         "again.",
         Fix::None,
         kExitNotOpened},
        {"new settings file",
         NoteNewSettingsFile("C:\\x\\MetaMorph.ini"),
         Mistake::NewSettingsFile,
         "the settings file did not exist: the driver has just created C:\\x\\MetaMorph.ini with "
         "its defaults (port COM1, 115200 baud, device 1, X on axis 2, Y on axis 1, home on "
         "startup \"if necessary\").",
         {},
         "They need checking: \"stagecheck config\" shows them, \"stagecheck detect --write\" "
         "finds and stores the controller's.",
         "They need checking: the Settings tab shows them, the Find controller tab finds the "
         "controller's, and Save there stores them.",
         Fix::FindController,
         kExitOk},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.d.mistake, row.mistake);
        EXPECT_EQ(row.d.text, row.text);
        EXPECT_EQ(row.d.causes, row.causes);
        EXPECT_EQ(row.d.remedy.console, row.remedy);
        // Without a window text of its own, the window must repeat the console's remedy exactly.
        // That works just for a remedy that does not mention stagecheck, since the next check
        // rejects the word in the window's text.
        EXPECT_EQ(row.d.remedy.window, row.window != nullptr ? row.window : row.remedy);
        // The window points to its own tabs and buttons, never to a console command.
        EXPECT_EQ(row.d.remedy.window.find("stagecheck"), std::string::npos);
        EXPECT_EQ(row.d.fix, row.fix);
        EXPECT_EQ(row.d.exitStatus, row.exitStatus);
    }
}

// Works through how the remedy proposes a replacement when one of the two settings names an axis
// the controller lacks. The axis taken by the other setting is left out: with axes 1, 2, 3 and 1
// taken by axisY, it offers 2 or 3. If the taken axis is not in the list, as with axes 1, 3 and 2
// taken, there is nothing to leave out and it says "one of them". If the sole axis is the taken
// one, it says that the stage needs two axes.
TEST(Diagnosis, BadAxisNamesOnlyTheFreeAxes) {
    struct Row {
        // 0 stands for axisX and 1 for axisY; the remedy names the other of the two as the one
        // holding the taken axis.
        int index;
        // The axis that was refused. It does not occur in the remedies below; the diagnosis line
        // names it, as in the bad axis row of the full table.
        int axis;
        std::vector<int> axes;
        // Tells a list that is really empty from one that is not known. With true and no axes the
        // text is "Its axes are none"; with false no list is quoted and the remedy speaks of the
        // controller's axes in general.
        bool known;
        int other;
        const char* remedy;
    } rows[] = {
        {0,
         5,
         {1, 2, 3},
         true,
         1,
         "Its axes are 1, 2, 3: set axisX to 2 or 3 (1 is axisY's) (\"stagecheck detect\" "
         "proposes a pair)."},
        {1,
         7,
         {3, 5},
         true,
         3,
         "Its axes are 3, 5: set axisY to 5 (3 is axisX's) (\"stagecheck detect\" proposes a "
         "pair)."},
        {0,
         5,
         {1, 3},
         true,
         2,
         "Its axes are 1, 3: set axisX to one of them (\"stagecheck detect\" proposes a pair)."},
        {0,
         5,
         {1},
         true,
         1,
         "Its axes are 1, and 1 is axisY's: the stage needs two axes (\"stagecheck detect\" "
         "proposes a pair)."},
        // The controller reports no axis at all.
        {0,
         5,
         {},
         true,
         1,
         "Its axes are none: set axisX to one of them (\"stagecheck detect\" proposes a pair)."},
        {0,
         5,
         {},
         false,
         1,
         "Set axisX to one of the controller's axes (\"stagecheck detect\" proposes a pair)."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.remedy);
        const Diagnosis d = DiagnoseBadAxis(r.index, r.axis, r.axes, r.known, r.other);
        // The console's words alone are compared here; the window's are covered by the bad axis
        // row of the full table.
        EXPECT_EQ(d.remedy.console, r.remedy);
        EXPECT_EQ(d.exitStatus, kExitFailed);
    }
}

}  // namespace
}  // namespace setupkit
