#include "config/settings.h"

#include "common/format.h"
#include "common/report.h"
#include "common/texts.h"

namespace ondak {

namespace {

DriverSettings g_settings{};

// Reads an integer key with the fallback 0; a read that counts as missing (absent, empty,
// no number, or written as 0) takes the key's default, which is written back at once.
std::int32_t ReadIntKey(const SettingInfo& k, const WChar* path) {
    auto value = static_cast<std::int32_t>(os::GetPrivateProfileIntW(k.section, k.key, 0, path));
    if (NumberCountsAsMissing(value)) {
        value = k.defaultNumber;
        os::WritePrivateProfileStringW(k.section, k.key, k.defaultText, path);
    }
    return value;
}

// Reads a text key with no default into `buffer` of the key's capacity; an empty read
// takes the key's default and writes it back.
void ReadTextKey(const SettingInfo& k, WChar* buffer, const WChar* path) {
    const auto capacity = static_cast<std::uint32_t>(k.capacity);
    const std::uint32_t n =
        os::GetPrivateProfileStringW(k.section, k.key, nullptr, buffer, capacity, path);
    // The profile call terminates what it read; keep the buffer terminated even if a
    // platform reports more than it may hold.
    buffer[n < capacity ? n : capacity - 1] = 0;
    if (TextCountsAsMissing(n)) {
        std::uint32_t i = 0;
        for (; k.defaultText[i] != 0 && i + 1 < capacity; ++i) buffer[i] = k.defaultText[i];
        buffer[i] = 0;
        os::WritePrivateProfileStringW(k.section, k.key, k.defaultText, path);
    }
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
    FormatConfigProblem(message, problem, path);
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
    ReadTextKey(InfoOf(SettingKey::PortName), s.portName, path);
    s.baudRate = ReadIntKey(InfoOf(SettingKey::BaudRate), path);

    s.deviceNumber = ReadIntKey(InfoOf(SettingKey::DeviceNumber), path);
    if (const WChar* problem = DeviceNumberProblem(s.deviceNumber))
        return Reject(problem, s.deviceNumber, path);

    s.axisX = ReadIntKey(InfoOf(SettingKey::AxisX), path);
    if (const WChar* problem = AxisNumberProblem(s.axisX)) return Reject(problem, s.axisX, path);

    s.axisY = ReadIntKey(InfoOf(SettingKey::AxisY), path);
    if (const WChar* problem = AxisNumberProblem(s.axisY)) return Reject(problem, s.axisY, path);

    if (const WChar* problem = AxesProblem(s.axisX, s.axisY)) {
        ReportConfigProblem(problem, path);
        return 0;
    }

    WChar home[kHomeTextChars];
    ReadTextKey(InfoOf(SettingKey::HomeOnStartup), home, path);
    HomeMode mode = HomeMode::Always;
    if (!ParseHomeMode(home, &mode)) return Reject(HomeModeProblem(home), home, path);
    s.homeMode = mode;
    return 1;
}

}  // namespace ondak
