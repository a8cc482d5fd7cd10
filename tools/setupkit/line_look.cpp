/*
 * Opens a port, sends one query and sorts the outcome into port not free, answered, garbled or
 * silent. CheckLine gathers that as a LineCheck, with CheckWait setting the time limit, and LookOf
 * turns it into the form the diagnoses take, where the raw error number becomes text through
 * WindowsError.
 */
#include "setupkit/line_look.h"

#include <algorithm>

#include "common/texts.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "link/protocol.h"

namespace setupkit {
namespace {

constexpr double kCheckWaitS = 0.25;

}  // namespace

// Device 1 and axis 0 serve only to measure the command's length; if formatting fails, the longest
// line is assumed. A computed wait of 0.1 s is raised to 0.25, while 0.4 stays.
double CheckWait(std::uint32_t rate, const char* command) {
    ondak::CommandLine out;
    const int n = ondak::FormatCommandLine(1, 0, command, out);
    return std::max(QueryWait(rate, n < 0 ? ondak::kLineBytes : n), kCheckWaitS);
}

LineCheck CheckLine(const std::wstring& name, std::uint32_t rate, std::int32_t device) {
    LineCheck check;
    check.done = true;
    ProbePort port;
    check.port = port.Open(name, rate, &check.error);
    if (check.port != PortState::Free) return check;
    const Answer a = port.Query(device, 0, ondak::text::kCmdWarnings,
                                CheckWait(rate, ondak::text::kCmdWarnings));
    check.answered = a.accepted;
    // Silence leaves both `answered` and `garbled` false.
    check.garbled = !a.accepted && !a.line.empty();
    if (a.accepted) check.warnings = a.reply.data;
    port.Close();
    return check;
}

LineCheck CheckLine(const TakenSettings& line) {
    return CheckLine(line.port, static_cast<std::uint32_t>(line.baud), line.device);
}

LineLook LookOf(const LineCheck& check) {
    LineLook look;
    look.done = check.done;
    look.port = check.port;
    look.portError = WindowsError(check.error);
    look.answered = check.answered;
    look.garbled = check.garbled;
    look.warnings = check.warnings;
    return look;
}

bool HasWarning(const std::string& warnings, const char* code) {
    return warnings.find(code) != std::string::npos;
}

std::string WindowsError(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    // System messages end with a full stop and a line break: "Access is denied.\r\n" becomes
    // "Access is denied", fit for use inside a sentence.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    std::string out = "Windows error " + std::to_string(error);
    if (!message.empty()) out += ": " + hostkit::Utf8(hostkit::U16(message));
    return out;
}

}  // namespace setupkit
