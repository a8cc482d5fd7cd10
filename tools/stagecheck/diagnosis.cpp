#include "stagecheck/diagnosis.h"

#include <cstdio>

#include "common/texts.h"
#include "config/rules.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "link/serial.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

using hostkit::Utf8;

// "Windows error 2: The system cannot find the file specified."
std::string WindowsError(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    std::string out = "Windows error " + std::to_string(error);
    if (!message.empty()) out += ": " + Utf8(message);
    return out;
}

std::string DriverWait() {
    return std::to_string(ondak::kReadTimeoutMs / 1000) + " s";
}

std::string Where(const LineSettings& line) {
    return "device " + std::to_string(line.device) + " on " + PortText(line) + " at " +
           std::to_string(line.baud) + " baud";
}

const char* KeyOf(int index) {
    return index == 0 ? "axisX" : "axisY";
}

}  // namespace

int DiagnosePort(const LineSettings& line, const LineCheck& check) {
    const std::string port = PortText(line);
    const std::string why = " (" + WindowsError(check.error) + ")";
    switch (check.port) {
        case PortState::Missing:
            Err("the port " + port + " does not exist on this PC" + why +
                ". Set [port] name to the controller's port: \"stagecheck ports\" lists the "
                "ports, \"stagecheck detect\" finds the controller.");
            break;
        case PortState::InUse:
            Err("another program holds " + port + why +
                ". Close it (MetaMorph, a terminal program, the controller's own software) and "
                "try again.");
            break;
        case PortState::NotSerial:
            Err(port + " is not a serial port: it opens, but its line cannot be set up" + why +
                ". Set [port] name to the controller's port (\"stagecheck ports\").");
            break;
        case PortState::Failed:
        case PortState::Free:
            Err(port + " does not open" + why + ". \"stagecheck ports\" lists the ports.");
            break;
    }
    return kExitNotOpened;
}

int DiagnoseNoAnswer(const LineSettings& line) {
    Err("no answer from " + Where(line) + " within " + DriverWait() + ".");
    ErrMore("Likely causes, most likely first:");
    ErrMore("1. the controller is switched off, or its cable is not plugged into " +
            PortText(line) + ";");
    ErrMore("2. [device] number " + std::to_string(line.device) +
            " is not the controller's device number (it ignores commands for other numbers);");
    ErrMore("3. " + PortText(line) + " leads to another device;");
    ErrMore("4. [port] baudrate " + std::to_string(line.baud) + " is not the controller's rate.");
    ErrMore(
        "\"stagecheck detect\" finds the port, rate and device number; "
        "\"stagecheck detect --write\" stores them.");
    return kExitNotOpened;
}

int DiagnoseGarbled(const LineSettings& line) {
    Err("the answers from " + PortText(line) + " do not decode at " + std::to_string(line.baud) +
        " baud (garbled): almost always the baud rate. Set [port] baudrate to the controller's "
        "rate; \"stagecheck detect\" finds it.");
    return kExitNotOpened;
}

int DiagnoseAnswersNow(const LineSettings& line) {
    Err("the driver got no answer, but " + Where(line) +
        " answers stagecheck's own query now: a loose cable or a controller that was busy. "
        "Check the cable and try again.");
    return kExitNotOpened;
}

int DiagnoseRateRefused(const LineSettings& line) {
    Err(PortText(line) + " refused the rate " + std::to_string(line.baud) +
        " baud. Set [port] baudrate to a rate the port and the controller both use.");
    return kExitNotOpened;
}

int DiagnoseSettingsRejected(const std::string& problem) {
    std::string first = problem.substr(0, problem.find('\n'));
    Err("the driver rejected the settings file: " + first +
        " \"stagecheck config\" shows every value and what the driver makes of it.");
    return kExitNotOpened;
}

int DiagnoseBadAxis(int index, int axis, const std::vector<int>& axes, bool axesKnown) {
    std::string line = "the controller has no axis " + std::to_string(axis) + ": [device] " +
                       KeyOf(index) + " = " + std::to_string(axis) + " names it.";
    if (axesKnown) {
        std::string list;
        for (int a : axes) list += (list.empty() ? "" : ", ") + std::to_string(a);
        line += " Its axes are " + (list.empty() ? std::string("none") : list) + ": set " +
                KeyOf(index) + " to one of them";
    } else {
        line += std::string(" Set ") + KeyOf(index) + " to one of the controller's axes";
    }
    Err(line + " (\"stagecheck detect\" proposes a pair).");
    return kExitFailed;
}

int DiagnoseParked() {
    Err("the stage is parked: the controller refuses every move. Unpark it at the controller, "
        "then move again.");
    return kExitFailed;
}

int DiagnoseFaultWarning(const std::string& codes) {
    Err("the controller reports a supply voltage or temperature warning (" + codes +
        "): check its power supply and ventilation. The driver shows this box once and clears "
        "the warning, so it comes again only when the condition returns.");
    return kExitFailed;
}

int DiagnoseUnhomed() {
    using namespace ondak::text;
    Err("the stage needs homing (the controller reports " + std::string(kNeedsHoming) +
        "), and \"home on startup\" is \"" + Utf8(kHomeNever) +
        "\": its positions are not referenced to its limits. Home it once: stagecheck config "
        "set \"MM.home on startup\" \"" +
        Utf8(kHomeIfNecessary) + "\", then stagecheck open.");
    return kExitFailed;
}

int DiagnoseHomingTimedOut() {
    Err("homing did not end within 10 minutes: the controller stayed busy. Check that nothing "
        "blocks the stage, switch the controller off and on, and open again.");
    return kExitNotOpened;
}

void NoteNewSettingsFile(const std::wstring& path) {
    using ondak::InfoOf;
    using ondak::SettingKey;
    auto text = [](SettingKey key) { return Utf8(InfoOf(key).defaultText); };
    Err("the settings file did not exist: the driver has just created " + Utf8(path) +
        " with its defaults (port " + text(SettingKey::PortName) + ", " +
        text(SettingKey::BaudRate) + " baud, device " + text(SettingKey::DeviceNumber) +
        ", X on axis " + text(SettingKey::AxisX) + ", Y on axis " + text(SettingKey::AxisY) +
        ", home on startup \"" + text(SettingKey::HomeOnStartup) +
        "\"). They need checking: \"stagecheck config\" shows them, \"stagecheck detect "
        "--write\" finds and stores the controller's.");
}

namespace {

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
  the answers from COMn do not decode at R baud (garbled)
      Bytes come back but make no answer: almost always [port] baudrate is not the
      controller's rate. "stagecheck detect" finds it.
  the controller has no axis N: [device] axisX = N names it
      The controller answered BADAXIS. The diagnosis lists the axes it has; set axisX or
      axisY to one of them.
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

void PrintDiagnosisGuide() {
    std::fwrite(kGuide, 1, sizeof kGuide - 1, stdout);
}

}  // namespace stagecheck
