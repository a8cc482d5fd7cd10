#include "stagecheck/settings_view.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "common/texts.h"
#include "config/settings.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

using hostkit::Utf8;
using hostkit::W;

bool IsValidBaud(int rate) {
    return rate == 9600 || rate == 19200 || rate == 38400 || rate == 57600 || rate == 115200;
}

std::string Row(const char* section, const ondak::WChar* key, const std::string& value,
                const std::string& note) {
    std::string row = "  [";
    row += section;
    row += "]";
    row.resize(11, ' ');
    std::string k = Utf8(key);
    k.resize(16, ' ');
    row += k + "= " + value;
    if (!note.empty()) row += "   (" + note + ")";
    return row;
}

int ReadInt(const ondak::WChar* section, const ondak::WChar* key, const std::wstring& path) {
    return static_cast<int>(::GetPrivateProfileIntW(W(section), W(key), 0, path.c_str()));
}

}  // namespace

ConfigView ReadConfig() {
    using namespace ondak;
    ConfigView view;
    view.path = hostkit::SettingsPath();
    if (view.path.empty()) return view;
    view.exists = ::GetFileAttributesW(view.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    view.axisX = ReadInt(text::kSectionDevice, text::kKeyAxisX, view.path);
    view.axisY = ReadInt(text::kSectionDevice, text::kKeyAxisY, view.path);
    return view;
}

ConfigView ShowConfig() {
    using namespace ondak;
    ConfigView view = ReadConfig();
    if (view.path.empty()) {
        Say("configuration: the application-data folder is not available");
        return view;
    }
    const wchar_t* p = view.path.c_str();
    Say("configuration: " + Utf8(view.path) + (view.exists ? "" : "   (does not exist)"));
    if (!view.exists) return view;

    wchar_t name[kPortNameChars] = {};
    const DWORD n = ::GetPrivateProfileStringW(W(text::kSectionPort), W(text::kKeyName), nullptr,
                                               name, kPortNameChars, p);
    Say(Row("port", text::kKeyName, n == 0 ? "" : Utf8(name),
            n == 0 ? "not set: the driver uses " + Utf8(text::kDefaultPortName) : ""));

    const int baud = ReadInt(text::kSectionPort, text::kKeyBaudRate, view.path);
    Say(Row("port", text::kKeyBaudRate, std::to_string(baud),
            baud == 0           ? "not set"
            : IsValidBaud(baud) ? ""
                                : "invalid: 9600, 19200, 38400, 57600 or 115200"));

    const int number = ReadInt(text::kSectionDevice, text::kKeyNumber, view.path);
    Say(Row("device", text::kKeyNumber, std::to_string(number),
            number == 0                   ? "not set"
            : number >= 1 && number <= 99 ? ""
                                          : "invalid: 1-99"));

    for (int which = 0; which < 2; ++which) {
        const int axis = which == 0 ? view.axisX : view.axisY;
        std::string note;
        if (axis == 0) {
            note = "not set";
        } else if (axis < 1 || axis > 9) {
            note = "invalid: 1-9";
        } else if (view.axisX == view.axisY) {
            note = "invalid: axisX and axisY are the same";
        } else {
            note = std::string("controller axis of ") + (which == 0 ? "X" : "Y");
        }
        Say(Row("device", which == 0 ? text::kKeyAxisX : text::kKeyAxisY, std::to_string(axis),
                note));
    }

    wchar_t home[kHomeTextChars] = {};
    const DWORD h = ::GetPrivateProfileStringW(W(text::kSectionMM), W(text::kKeyHomeOnStartup),
                                               nullptr, home, kHomeTextChars, p);
    const std::wstring homeText = home;
    std::string note;
    if (h == 0) {
        note = "not set";
    } else if (homeText != W(text::kHomeAlways) && homeText != W(text::kHomeIfNecessary) &&
               homeText != W(text::kHomeNever)) {
        note = "invalid: always, if necessary or never";
    }
    Say(Row("MM", text::kKeyHomeOnStartup, Utf8(homeText), note));
    return view;
}

}  // namespace stagecheck
