#include "stagecheck/settings_view.h"

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

#include "common/texts.h"
#include "config/rules.h"
#include "config/settings.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

using hostkit::Utf8;
using hostkit::W;

// "9600, 19200, 38400, 57600 or 115200", from the driver's own list.
std::string ValidRates() {
    std::string out;
    const std::size_t n = std::size(ondak::kValidBaudRates);
    for (std::size_t i = 0; i < n; ++i) {
        out += (i == 0       ? ""
                : i + 1 == n ? " or "
                             : ", ") +
               std::to_string(ondak::kValidBaudRates[i]);
    }
    return out;
}

std::string Range(std::int32_t low, std::int32_t high) {
    return std::to_string(low) + "-" + std::to_string(high);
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

// A key's value as the driver takes it: what the file holds, or the key's default when
// the read counts as missing.
int NumberOf(ondak::SettingKey key, const std::wstring& path) {
    const ondak::SettingInfo& info = ondak::InfoOf(key);
    const int value = ReadInt(info.section, info.key, path);
    return ondak::NumberCountsAsMissing(value) ? info.defaultNumber : value;
}

std::wstring TextOf(ondak::SettingKey key, const std::wstring& path) {
    const ondak::SettingInfo& info = ondak::InfoOf(key);
    std::wstring buffer(static_cast<std::size_t>(info.capacity), L'\0');
    const DWORD n = ::GetPrivateProfileStringW(W(info.section), W(info.key), nullptr, &buffer[0],
                                               static_cast<DWORD>(info.capacity), path.c_str());
    buffer.resize(n);
    return ondak::TextCountsAsMissing(n) ? std::wstring(W(info.defaultText)) : buffer;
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

LineSettings ReadLineSettings() {
    using ondak::SettingKey;
    LineSettings line;
    line.file = ReadConfig();
    const std::wstring& path = line.file.path;
    line.port = TextOf(SettingKey::PortName, path);
    line.baud = NumberOf(SettingKey::BaudRate, path);
    line.device = NumberOf(SettingKey::DeviceNumber, path);
    const std::wstring home = TextOf(SettingKey::HomeOnStartup, path);
    ondak::HomeMode mode = ondak::HomeMode::IfNecessary;
    if (!ondak::ParseHomeMode(hostkit::U16(home), &mode)) {
        line.home = HomeSetting::Invalid;
    } else {
        line.home = mode == ondak::HomeMode::Always        ? HomeSetting::Always
                    : mode == ondak::HomeMode::IfNecessary ? HomeSetting::IfNecessary
                                                           : HomeSetting::Never;
    }
    return line;
}

std::string PortText(const LineSettings& line) {
    return Utf8(line.port);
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
    Say(Row(
        "port", text::kKeyName, TextCountsAsMissing(n) ? "" : Utf8(name),
        TextCountsAsMissing(n) ? "not set: the driver uses " + Utf8(text::kDefaultPortName) : ""));

    const int baud = ReadInt(text::kSectionPort, text::kKeyBaudRate, view.path);
    Say(Row("port", text::kKeyBaudRate, std::to_string(baud),
            NumberCountsAsMissing(baud) ? "not set"
            : IsValidBaudRate(baud)     ? ""
                                        : "invalid: " + ValidRates()));

    const int number = ReadInt(text::kSectionDevice, text::kKeyNumber, view.path);
    Say(Row("device", text::kKeyNumber, std::to_string(number),
            NumberCountsAsMissing(number) ? "not set"
            : IsValidDeviceNumber(number)
                ? ""
                : "invalid: " + Range(kMinDeviceNumber, kMaxDeviceNumber)));

    for (int which = 0; which < 2; ++which) {
        const int axis = which == 0 ? view.axisX : view.axisY;
        std::string note;
        if (NumberCountsAsMissing(axis)) {
            note = "not set";
        } else if (!IsValidAxisNumber(axis)) {
            note = "invalid: " + Range(kMinAxisNumber, kMaxAxisNumber);
        } else if (AxesIdentical(view.axisX, view.axisY)) {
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
    HomeMode mode = HomeMode::Always;
    if (TextCountsAsMissing(h)) {
        note = "not set";
    } else if (!ParseHomeMode(hostkit::U16(homeText), &mode)) {
        note = "invalid: always, if necessary or never";
    }
    Say(Row("MM", text::kKeyHomeOnStartup, Utf8(homeText), note));
    return view;
}

}  // namespace stagecheck
