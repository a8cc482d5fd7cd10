// A line that answered and then did not: which diagnosis the look at it afterwards gives,
// and the wrong-device diagnosis with its fix.
#include <gtest/gtest.h>

#include "setupkit/diagnosis.h"
#include "setupkit/exit_status.h"

namespace setupkit {
namespace {

// Each row is one state of the line after it was lost, and the diagnosis it must lead to. Port,
// answered and garbled go into the look itself, while decodeErrors reaches the chooser as an
// argument of its own. The last row shows why that matters: it differs from "silent now" only in
// that flag, yet must give Garbled instead of StoppedAnswering.
TEST(LostLine, WhatTheLookAfterwardsFinds) {
    const LineFacts line{"COM3", 57600, 7};
    struct Row {
        const char* name;
        PortState port;
        bool answered;
        bool garbled;
        bool decodeErrors;
        Mistake expected;
    };
    const Row rows[] = {
        // The pulled cable: the port no longer sets up, or stays silent.
        {"port gone", PortState::NotSerial, false, false, false, Mistake::StoppedAnswering},
        {"port missing", PortState::Missing, false, false, false, Mistake::StoppedAnswering},
        {"silent now", PortState::Free, false, false, false, Mistake::StoppedAnswering},
        {"answers again", PortState::Free, true, false, false, Mistake::AnswersNow},
        {"garbage now", PortState::Free, false, true, false, Mistake::Garbled},
        {"undecodable answers", PortState::Free, false, false, true, Mistake::Garbled},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LineLook look;
        look.done = true;
        look.port = r.port;
        look.answered = r.answered;
        look.garbled = r.garbled;
        const Diagnosis d = ChooseLostLineDiagnosis(line, look, r.decodeErrors, "watch");
        EXPECT_EQ(d.mistake, r.expected);
        // The exit status does not depend on the diagnosis: even a line that answers again ends
        // with the same one.
        EXPECT_EQ(d.exitStatus, kExitNotOpened);
    }
    // Only the port is set here; the other fields keep their defaults. The "watch" passed below
    // must turn up twice, in the text and in the command to run again.
    LineLook gone;
    gone.port = PortState::NotSerial;
    const Diagnosis d = ChooseLostLineDiagnosis(line, gone, false, "watch");
    EXPECT_EQ(d.text, "COM3 stopped answering during watch: cable pulled or adapter unplugged?");
    EXPECT_NE(d.remedy.console.find("run \"stagecheck watch\" again"), std::string::npos)
        << d.remedy.console;
    EXPECT_EQ(d.fix, Fix::ListPorts);
}

TEST(LostLine, AnotherDeviceNumberAnswers) {
    // The 5 in the facts is the number that was asked, the second argument the one that answered.
    // Swapped, the remedy would tell the user to set 5, the number that got no answer.
    const Diagnosis d = DiagnoseOtherDevice(LineFacts{"COM3", 57600, 5}, 7);
    EXPECT_EQ(d.text,
              "no answer from device 5 on COM3 at 57600 baud, but device 7 answers there: "
              "[device] number 5 is not the controller's device number.");
    EXPECT_EQ(d.remedy.console, "Set [device] number to 7: stagecheck config set device.number 7");
    EXPECT_EQ(d.exitStatus, kExitNotOpened);
}

}  // namespace
}  // namespace setupkit
