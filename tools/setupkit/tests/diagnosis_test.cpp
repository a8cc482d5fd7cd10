// Choosing a diagnosis from what the driver's record and the tool's own look at the line
// say, and the words of the diagnoses that the Wine suites do not reach.
#include "setupkit/diagnosis.h"

#include <gtest/gtest.h>

#include "setupkit/exit_status.h"

namespace setupkit {
namespace {

LineFacts Com3() {
    return {"COM3", 9600, 4};
}

LineLook Look(PortState port, bool answered, bool garbled) {
    LineLook l;
    l.done = true;
    l.port = port;
    l.portError = "Windows error 5: Access denied";
    l.answered = answered;
    l.garbled = garbled;
    return l;
}

TEST(ChooseDiagnosis, LineTroubleInOrderPortGarbageAnswerSilence) {
    struct Row {
        const char* name;
        LineLook look;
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
        bool known = false;
        EXPECT_EQ(ChooseOpenDiagnosis(r.open, Com3(), r.look, &known).mistake, r.mistake);
        EXPECT_TRUE(known);
        EXPECT_EQ(OpenNeedsFreshLook(r.open, Look(PortState::Free, true, false)), r.freshLook);
    }
    // A look that found silence on a free port tells what a new one would.
    EXPECT_FALSE(OpenNeedsFreshLook(silence, Look(PortState::Free, false, false)));
    EXPECT_TRUE(OpenNeedsFreshLook(connect, LineLook()));
    bool known = true;
    const Diagnosis other = ChooseOpenDiagnosis(OpenFacts(), Com3(), LineLook(), &known);
    EXPECT_FALSE(known);
    EXPECT_EQ(other.text, "the driver did not open: the box above says why.");
    EXPECT_EQ(other.exitStatus, kExitNotOpened);
}

TEST(Diagnosis, TextsInFull) {
    const Diagnosis settings =
        DiagnoseSettingsRejected("Invalid device number \"100\".\nValid device numbers are 1-99.");
    EXPECT_EQ(settings.text,
              "the driver rejected the settings file: Invalid device number \"100\".");
    EXPECT_EQ(settings.remedy,
              "\"stagecheck config\" shows every value and what the driver makes of it.");
    EXPECT_EQ(settings.fix, Fix::OpenSettings);

    const Diagnosis rate = DiagnoseRateRefused(Com3());
    EXPECT_EQ(rate.text, "COM3 refused the rate 9600 baud.");
    EXPECT_EQ(rate.remedy, "Set [port] baudrate to a rate the port and the controller both use.");

    const Diagnosis homing = DiagnoseHomingTimedOut();
    EXPECT_EQ(homing.text, "homing did not end within 10 minutes: the controller stayed busy.");
    EXPECT_EQ(homing.exitStatus, kExitNotOpened);

    const Diagnosis now = DiagnoseAnswersNow(Com3());
    EXPECT_EQ(now.text,
              "the driver got no answer, but device 4 on COM3 at 9600 baud answers stagecheck's "
              "own query now: a loose cable or a controller that was busy.");
    EXPECT_EQ(now.remedy, "Check the cable and try again.");

    const Diagnosis silence = DiagnoseNoAnswer(Com3());
    EXPECT_EQ(silence.text, "no answer from device 4 on COM3 at 9600 baud within 2 s.");
    ASSERT_EQ(silence.causes.size(), 4u);
    EXPECT_EQ(silence.causes[3], "[port] baudrate 9600 is not the controller's rate.");
    EXPECT_EQ(silence.fix, Fix::FindController);
}

TEST(Diagnosis, BadAxisNamesOnlyTheFreeAxes) {
    struct Row {
        int index;
        int axis;
        std::vector<int> axes;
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
        EXPECT_EQ(d.remedy, r.remedy);
        EXPECT_EQ(d.exitStatus, kExitFailed);
    }
}

}  // namespace
}  // namespace setupkit
