#include "config/settings.h"

#include "common/format.h"
#include "common/report.h"
#include "common/texts.h"

namespace ondak {

namespace {

DriverSettings g_settings{};

// Reads an integer key with the fallback 0; 0 counts as missing (absent, empty, no
// number, or written as 0), and then the default is taken and written back at once.
std::int32_t ReadIntKey(const WChar* section, const WChar* key, std::int32_t fallback,
                        const WChar* fallbackText, const WChar* path) {
    auto value = static_cast<std::int32_t>(os::GetPrivateProfileIntW(section, key, 0, path));
    if (value == 0) {
        value = fallback;
        os::WritePrivateProfileStringW(section, key, fallbackText, path);
    }
    return value;
}

// Reads a text key with no default into `buffer` of `capacity` characters; an empty
// read takes `fallback` and writes it back.
void ReadTextKey(const WChar* section, const WChar* key, const WChar* fallback, WChar* buffer,
                 std::uint32_t capacity, const WChar* path) {
    const std::uint32_t n =
        os::GetPrivateProfileStringW(section, key, nullptr, buffer, capacity, path);
    // The profile call terminates what it read; keep the buffer terminated even if a
    // platform reports more than it may hold.
    buffer[n < capacity ? n : capacity - 1] = 0;
    if (n == 0) {
        std::uint32_t i = 0;
        for (; fallback[i] != 0 && i + 1 < capacity; ++i) buffer[i] = fallback[i];
        buffer[i] = 0;
        os::WritePrivateProfileStringW(section, key, fallback, path);
    }
}

bool InRange(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v >= lo && v <= hi;
}

int Reject(const WChar* format, FormatArg arg, const WChar* path) {
    MessageBuffer problem;
    FormatText(problem, format, {arg});
    ReportConfigProblem(problem, path);
    return 0;
}

}  // namespace

DriverSettings& Settings() {
    return g_settings;
}

void ReportConfigProblem(const WChar* problem, const WChar* path) {
    MessageBuffer message;
    FormatText(message, text::kConfigProblem, {problem, path});
    ShowErrorBox(message, text::kConfigCaption);
}

int LoadSettings(const WChar* path) {
    // This open only makes sure the file exists and may be read and written; every
    // read and write below goes through the profile calls by path.
    const Handle file = os::CreateFileW(path, os::kGenericRead | os::kGenericWrite, 0,
                                        os::kOpenAlways, os::kFileAttributeNormal);
    if (file == kInvalidHandle) {
        MessageBuffer message;
        FormatText(message, text::kCannotAccessConfig, {path});
        ShowErrorBox(message);
        return 0;
    }
    os::CloseHandle(file);

    DriverSettings& s = g_settings;
    ReadTextKey(text::kSectionPort, text::kKeyName, text::kDefaultPortName, s.portName,
                kPortNameChars, path);
    s.baudRate =
        ReadIntKey(text::kSectionPort, text::kKeyBaudRate, 115200, text::kDefaultBaudRate, path);

    s.deviceNumber =
        ReadIntKey(text::kSectionDevice, text::kKeyNumber, 1, text::kDefaultDeviceNumber, path);
    if (!InRange(s.deviceNumber, 1, 99))
        return Reject(text::kBadDeviceNumber, s.deviceNumber, path);

    s.axisX = ReadIntKey(text::kSectionDevice, text::kKeyAxisX, 2, text::kDefaultAxisX, path);
    if (!InRange(s.axisX, 1, 9)) return Reject(text::kBadAxisNumber, s.axisX, path);

    s.axisY = ReadIntKey(text::kSectionDevice, text::kKeyAxisY, 1, text::kDefaultAxisY, path);
    if (!InRange(s.axisY, 1, 9)) return Reject(text::kBadAxisNumber, s.axisY, path);

    if (s.axisX == s.axisY) {
        ReportConfigProblem(text::kIdenticalAxes, path);
        return 0;
    }

    WChar home[kHomeTextChars];
    ReadTextKey(text::kSectionMM, text::kKeyHomeOnStartup, text::kHomeIfNecessary, home,
                kHomeTextChars, path);
    if (WideEqual(home, text::kHomeAlways)) {
        s.homeMode = HomeMode::Always;
    } else if (WideEqual(home, text::kHomeIfNecessary)) {
        s.homeMode = HomeMode::IfNecessary;
    } else if (WideEqual(home, text::kHomeNever)) {
        s.homeMode = HomeMode::Never;
    } else {
        return Reject(text::kBadHomeMode, home, path);
    }
    return 1;
}

}  // namespace ondak
