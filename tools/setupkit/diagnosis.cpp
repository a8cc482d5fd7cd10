#include "setupkit/diagnosis.h"

#include "common/texts.h"
#include "config/rules.h"
#include "link/serial.h"
#include "setupkit/exit_status.h"
#include "setupkit/face_text.h"
#include "setupkit/settings_file.h"
#include "setupkit/text.h"
#include "setupkit/window_places.h"

namespace setupkit {
namespace {

std::string DriverWait() {
    // The division drops the fraction: a timeout of 2500 ms would print as "2 s".
    return std::to_string(ondak::kReadTimeoutMs / 1000) + " s";
}

// Gives for example "device 4 on COM6 at 9600 baud". It is used in the middle of sentences, so it
// has no capital and no full stop.
std::string Where(const LineFacts& line) {
    return "device " + std::to_string(line.device) + " on " + line.port + " at " +
           std::to_string(line.baud) + " baud";
}

// Any index but 0 counts as Y. DiagnoseBadAxis passes 1 - index to name the other component, which
// works only for 0 and 1.
const char* KeyOf(int index) {
    return index == 0 ? "axisX" : "axisY";
}

Diagnosis Make(Mistake mistake, std::string text, FaceText remedy, Fix fix, int status) {
    Diagnosis d;
    d.mistake = mistake;
    d.text = std::move(text);
    d.remedy = Sentence(std::move(remedy));
    d.fix = fix;
    d.exitStatus = status;
    return d;
}

// "1, 2, 3", or with `last` "1, 2 or 3".
std::string Numbers(const std::vector<int>& values, const char* last = nullptr) {
    std::vector<std::string> texts;
    for (const int v : values) texts.push_back(std::to_string(v));
    // The word in `last` joins the final two entries; without it commas join them all, and an
    // empty list gives an empty text.
    if (last != nullptr) return JoinList(texts.data(), texts.size(), last);
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + t;
    return out;
}

}  // namespace

Diagnosis DiagnosePort(const LineFacts& line, PortState state, const std::string& error) {
    const std::string why = " (" + error + ")";
    switch (state) {
        case PortState::Missing:
            return Make(Mistake::PortMissing,
                        "the port " + line.port + " does not exist on this PC" + why + ".",
                        "Set [port] name to the controller's port: " + PortsPlace() +
                            " lists the ports, " + FindPlace() + " finds the controller.",
                        Fix::FindController, kExitNotOpened);
        case PortState::InUse:
            return Make(Mistake::PortInUse, "another program holds " + line.port + why + ".",
                        Said("Close it (MetaMorph, a terminal program, the controller's own "
                             "software) and try again."),
                        Fix::None, kExitNotOpened);
        case PortState::NotSerial:
            return Make(Mistake::PortNotSerial,
                        line.port +
                            " is not a serial port: it opens, but its line cannot be set "
                            "up" +
                            why + ".",
                        "Set [port] name to the controller's port (" + PortsPlace() +
                            Point("", " lists the ports") + ").",
                        Fix::FindController, kExitNotOpened);
        case PortState::Failed:
        case PortState::Free:
            break;
    }
    return Make(Mistake::PortDoesNotOpen, line.port + " does not open" + why + ".",
                PortsPlace() + " lists the ports.", Fix::ListPorts, kExitNotOpened);
}

Diagnosis DiagnoseNoAnswer(const LineFacts& line) {
    Diagnosis d =
        Make(Mistake::NoAnswer, "no answer from " + Where(line) + " within " + DriverWait() + ".",
             FindPlace() + " finds the port, rate and device number; " +
                 Point("\"stagecheck detect --write\"", SaveThere()) + " stores them.",
             Fix::FindController, kExitNotOpened);
    d.causes = {
        "the controller is switched off, or its cable is not plugged into " + line.port + ";",
        "[device] number " + std::to_string(line.device) +
            " is not the controller's device number (it ignores commands for other numbers);",
        line.port + " leads to another device;",
        "[port] baudrate " + std::to_string(line.baud) + " is not the controller's rate.",
    };
    return d;
}

Diagnosis DiagnoseGarbled(const LineFacts& line) {
    return Make(Mistake::Garbled,
                "the answers from " + line.port + " do not decode at " + std::to_string(line.baud) +
                    " baud (garbled): almost always the baud rate.",
                "Set [port] baudrate to the controller's rate; " + FindPlace() + " finds it.",
                Fix::FindController, kExitNotOpened);
}

Diagnosis DiagnoseAnswersNow(const LineFacts& line) {
    return Make(Mistake::AnswersNow,
                "the driver got no answer, but " + Where(line) +
                    " answers stagecheck's own query now: a loose cable or a controller that was "
                    "busy.",
                Said("Check the cable and try again."), Fix::None, kExitNotOpened);
}

Diagnosis DiagnoseStoppedAnswering(const LineFacts& line, const std::string& during) {
    Diagnosis d = Make(
        Mistake::StoppedAnswering,
        line.port + " stopped answering during " + during + ": cable pulled or adapter unplugged?",
        "Plug the cable in at both ends (a USB adapter: unplug it and plug it in again; " +
            PortsPlace() + " shows whether " + line.port +
            " is there), check that the controller is switched on, then " +
            Point("run \"stagecheck " + during + "\" again",
                  window::Named(window::kReconnectButton) + " on " +
                      window::TabNamed(window::kStageTab)) +
            ".",
        Fix::ListPorts, kExitNotOpened);
    d.causes = {"the serial cable came out, at the PC or at the controller;",
                "the USB serial adapter was unplugged, or Windows dropped it;",
                "the controller was switched off."};
    return d;
}

Diagnosis DiagnoseOtherDevice(const LineFacts& line, int device) {
    return Make(Mistake::OtherDevice,
                "no answer from " + Where(line) + ", but device " + std::to_string(device) +
                    " answers there: [device] number " + std::to_string(line.device) +
                    " is not the controller's device number.",
                "Set [device] number to " + std::to_string(device) +
                    Point(": stagecheck config set device.number " + std::to_string(device),
                          OnSettingsTab() + "."),
                Fix::OpenSettings, kExitNotOpened);
}

Diagnosis DiagnoseRateRefused(const LineFacts& line) {
    return Make(Mistake::RateRefused,
                line.port + " refused the rate " + std::to_string(line.baud) + " baud.",
                "Set [port] baudrate" + Point("", OnSettingsTab()) +
                    " to a rate the port and the controller both use.",
                Fix::OpenSettings, kExitNotOpened);
}

Diagnosis DiagnoseSettingsRejected(const std::string& problem) {
    return Make(Mistake::SettingsRejected,
                "the driver rejected the settings file: " + problem.substr(0, problem.find('\n')),
                ConfigPlace() + " shows every value and what the driver makes of it.",
                Fix::OpenSettings, kExitNotOpened);
}

Diagnosis DiagnoseBadAxis(int index, int axis, const std::vector<int>& axes, bool axesKnown,
                          int otherAxis) {
    const std::string key = KeyOf(index);
    const std::string text = "the controller has no axis " + std::to_string(axis) + ": [device] " +
                             key + " = " + std::to_string(axis) + " names it.";
    std::string remedy;
    if (!axesKnown) {
        remedy = "Set " + key + " to one of the controller's axes";
    } else if (axes.empty()) {
        remedy = "Its axes are none: set " + key + " to one of them";
    } else {
        std::vector<int> free;
        for (const int a : axes) {
            if (a != otherAxis) free.push_back(a);
        }
        remedy = "Its axes are " + Numbers(axes);
        if (free.size() == axes.size()) {
            remedy += ": set " + key + " to one of them";
        } else if (free.empty()) {
            remedy += ", and " + std::to_string(otherAxis) + " is " + KeyOf(1 - index) +
                      "'s: the stage needs two axes";
        } else {
            remedy += ": set " + key + " to " + Numbers(free, "or") + " (" +
                      std::to_string(otherAxis) + " is " + KeyOf(1 - index) + "'s)";
        }
    }
    return Make(Mistake::BadAxis, text, remedy + " (" + FindPlace() + " proposes a pair).",
                Fix::FindController, kExitFailed);
}

Diagnosis DiagnoseParked() {
    return Make(Mistake::Parked, "the stage is parked: the controller refuses every move.",
                Said("Unpark it at the controller, then move again."), Fix::None, kExitFailed);
}

Diagnosis DiagnoseFaultWarning(const FaultKinds& fault) {
    using ondak::text::kTemperatureFault;
    using ondak::text::kVoltageFault;
    const std::string voltage = kVoltageFault;
    const std::string temperature = kTemperatureFault;
    std::string what;
    if (fault.voltage && fault.temperature) {
        what = "supply voltage and a temperature warning (" + voltage + " and " + temperature +
               "): check its power supply and ventilation.";
    } else if (fault.voltage) {
        what = "supply voltage warning (" + voltage + "): check its power supply.";
    } else if (fault.temperature) {
        what = "temperature warning (" + temperature + "): check its ventilation.";
    } else {
        what = "supply voltage or temperature warning (" + voltage + " or " + temperature +
               "): check its power supply and ventilation.";
    }
    return Make(Mistake::FaultWarning, "the controller reports a " + what,
                Said("The driver shows this box once and clears the warning, so it comes again "
                     "only when the condition returns."),
                Fix::None, kExitFailed);
}

Diagnosis DiagnoseUnhomed() {
    using namespace ondak::text;
    return Make(Mistake::Unhomed,
                "the stage needs homing (the controller reports " + std::string(kNeedsHoming) +
                    "), and \"home on startup\" is \"" + Utf8(kHomeNever) +
                    "\": its positions are not referenced to its limits.",
                "Home it once: " +
                    Point("stagecheck config set \"MM.home on startup\" ",
                          "set " + KeyLabel(ondak::SettingKey::HomeOnStartup) + " to ") +
                    "\"" + Utf8(kHomeIfNecessary) + "\"" +
                    Point(", then stagecheck open",
                          OnSettingsTab() + ", then " + window::Named(window::kDisconnectButton) +
                              " and " + window::Named(window::kConnectButton) + " on " +
                              window::TabNamed(window::kStageTab)) +
                    ".",
                Fix::OpenSettings, kExitFailed);
}

Diagnosis DiagnoseHomingTimedOut() {
    return Make(Mistake::HomingTimedOut,
                "homing did not end within 10 minutes: the controller stayed busy.",
                "Check that nothing blocks the stage, switch the controller off and on, and " +
                    Point("open", window::Named(window::kConnectButton)) + " again.",
                Fix::None, kExitNotOpened);
}

Diagnosis NoteNewSettingsFile(const std::string& path) {
    using ondak::InfoOf;
    using ondak::SettingKey;
    auto text = [](SettingKey key) { return Utf8(InfoOf(key).defaultText); };
    return Make(Mistake::NewSettingsFile,
                "the settings file did not exist: the driver has just created " + path +
                    " with its defaults (port " + text(SettingKey::PortName) + ", " +
                    text(SettingKey::BaudRate) + " baud, device " + text(SettingKey::DeviceNumber) +
                    ", X on axis " + text(SettingKey::AxisX) + ", Y on axis " +
                    text(SettingKey::AxisY) + ", home on startup \"" +
                    text(SettingKey::HomeOnStartup) + "\").",
                "They need checking: " + ConfigPlace() + " shows them, " +
                    Point("\"stagecheck detect --write\" finds and stores the controller's",
                          window::TabNamed(window::kFindTab) + " finds the controller's, and " +
                              SaveThere() + " stores them") +
                    ".",
                Fix::FindController, kExitOk);
}

bool LookStillTells(const LineLook& before) {
    // Silence or garbage seen before the failure explains it by itself. An answer seen before does
    // not, since the line must have changed afterwards, and a port that was not free says nothing
    // about the line.
    return before.done && before.port == PortState::Free && (before.garbled || !before.answered);
}

// The order of the tests decides when several facts hold. Garbage goes before an answer: a look
// that got a clean answer still ends as Garbled if the driver met replies it could not decode.
Diagnosis ChooseLineDiagnosis(const LineFacts& line, const LineLook& look, bool decodeErrors) {
    if (look.port != PortState::Free) return DiagnosePort(line, look.port, look.portError);
    if (look.garbled || decodeErrors) return DiagnoseGarbled(line);
    if (look.answered) return DiagnoseAnswersNow(line);
    return DiagnoseNoAnswer(line);
}

// Here an answer goes before garbage, the reverse of ChooseLineDiagnosis, because the line is
// known to have worked at these settings. A port that is no longer free is not diagnosed as a port
// problem but counts as the line having stopped, as when an adapter is pulled out.
Diagnosis ChooseLostLineDiagnosis(const LineFacts& line, const LineLook& look, bool decodeErrors,
                                  const std::string& during) {
    if (look.port == PortState::Free && look.answered) return DiagnoseAnswersNow(line);
    if (look.port == PortState::Free && (look.garbled || decodeErrors)) {
        return DiagnoseGarbled(line);
    }
    return DiagnoseStoppedAnswering(line, during);
}

// The tests follow the order of ChooseOpenDiagnosis, and a change to one has to be made in the
// other. Causes that are settled by the driver's record alone need no look.
bool OpenNeedsFreshLook(const OpenFacts& open, const LineLook& before) {
    if (open.configProblem) return false;
    // If the earlier look already found the port missing or held, that state explains the failed
    // connect. If it found the port free, or was not made, the port has to be tried again.
    if (open.connectFailed) return !before.done || before.port == PortState::Free;
    if (open.baudSetFailed || open.homingTimedOut) return false;
    return open.lineErrors && !LookStillTells(before);
}

Diagnosis ChooseOpenDiagnosis(const OpenFacts& open, const LineFacts& line, const LineLook& look,
                              bool* known) {
    *known = true;
    if (open.configProblem) return DiagnoseSettingsRejected(open.configText);
    if (open.connectFailed) {
        return look.port != PortState::Free ? DiagnosePort(line, look.port, look.portError)
                                            : DiagnoseAnswersNow(line);
    }
    if (open.baudSetFailed) return DiagnoseRateRefused(line);
    if (open.homingTimedOut) return DiagnoseHomingTimedOut();
    if (open.lineErrors) return ChooseLineDiagnosis(line, look, open.decodeErrors);
    *known = false;
    Diagnosis d;
    d.text = "the driver did not open: its own box says why.";
    d.exitStatus = kExitNotOpened;
    return d;
}

namespace {

// A raw string, so quotes and line breaks print as they stand here. Its numbers and defaults, such
// as the 2 s wait and COM1, are typed out and do not follow the constants used by the functions
// above. A new diagnosis needs its own entry here too.
const char kGuide[] =
    R"guide(What stagecheck's diagnoses mean (stagecheck --trace open shows every line the driver
sends and every box it shows):

  the port COMn does not exist on this PC
      [port] name names a port that Windows does not have. "stagecheck ports" lists the
      ports; "stagecheck detect" finds the one the controller is on.
  another program holds COMn
      MetaMorph, a terminal program or the controller's own software has the port open.
      Close it and try again.
  COMn is not a serial port
      The name opens something that is not a serial line. Set [port] name to the
      controller's port.
  no answer from device N on COMn at R baud within 2 s
      Nothing came back. Most likely first: the controller is off or its cable is not in
      that port; [device] number is not the controller's device number (a controller
      ignores commands for other numbers); the port leads to another device; the rate is
      not the controller's. "stagecheck detect" tries every port, rate and device number;
      "stagecheck detect --write" stores what it found.
  no answer from device N on COMn at R baud, but device M answers there
      After the silence stagecheck asked the other device numbers on that port at that
      rate (harmless queries): set [device] number to the one that answered.
  COMn stopped answering during watch (or move, open): cable pulled or adapter unplugged?
      The port answered and then went silent, or Windows stopped serving it. Plug the
      cable or the USB adapter in again, check the controller's power, and run the
      command again.
  the answers from COMn do not decode at R baud (garbled)
      Bytes come back but make no answer: almost always [port] baudrate is not the
      controller's rate. "stagecheck detect" finds it.
  the controller has no axis N: [device] axisX = N names it
      The controller answered BADAXIS. The diagnosis lists the axes it has and the ones
      still free; set axisX or axisY to one of those.
  the stage is parked
      The controller refuses every move. Unpark it at the controller.
  a supply voltage or temperature warning
      Check the controller's power supply and ventilation. The driver shows this box once
      and clears the warning: it comes again only when the condition returns.
  the stage needs homing, and "home on startup" is "never"
      Positions are not referenced to the stage's limits. Home it once with "home on
      startup" set to "if necessary" or "always".
  the settings file did not exist
      The driver has just written the defaults (COM1, 115200 baud, device 1): check them
      with "stagecheck config", or let "stagecheck detect --write" store the controller's.

Before any command whose opening of the driver would home the stage ("home on startup"
is "always", or "if necessary" and the controller reports WR), stagecheck says so and
asks; --yes answers for scripts. Without a terminal and without --yes it refuses (exit
status 9) and sends nothing that moves the stage.
)guide";

}  // namespace

// The text is static, so the pointer stays valid and the caller must not free it.
const char* DiagnosisGuide() {
    return kGuide;
}

}  // namespace setupkit
