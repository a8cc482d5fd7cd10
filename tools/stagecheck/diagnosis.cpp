#include "stagecheck/diagnosis.h"

#include <cstdio>
#include <cstring>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {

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
    if (!message.empty()) out += ": " + hostkit::Utf8(message);
    return out;
}

int Print(const setupkit::Diagnosis& d) {
    if (d.causes.empty()) {
        Err(d.remedy.empty() ? d.text : d.text + " " + d.remedy);
        return d.exitStatus;
    }
    Err(d.text);
    ErrMore("Likely causes, most likely first:");
    for (std::size_t i = 0; i < d.causes.size(); ++i) {
        ErrMore(std::to_string(i + 1) + ". " + d.causes[i]);
    }
    if (!d.remedy.empty()) ErrMore(d.remedy);
    return d.exitStatus;
}

setupkit::LineFacts FactsOf(const LineSettings& line) {
    setupkit::LineFacts f;
    f.port = PortText(line);
    f.baud = line.baud;
    f.device = line.device;
    return f;
}

setupkit::LineLook LookOf(const LineCheck& check) {
    setupkit::LineLook look;
    look.done = check.done;
    look.port = check.port;
    look.portError = WindowsError(check.error);
    look.answered = check.answered;
    look.garbled = check.garbled;
    return look;
}

void PrintDiagnosisGuide() {
    const char* guide = setupkit::DiagnosisGuide();
    std::fwrite(guide, 1, std::strlen(guide), stdout);
}

}  // namespace stagecheck
