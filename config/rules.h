// The rules of the settings file, as plain functions without side effects: the six keys
// and their defaults, what counts as missing, the cut lengths of the text keys and the
// check of each value. LoadSettings applies them while it reads the file; the tools apply
// the same functions to judge a file or a value before the driver meets it.
#pragma once

#include <cstdint>

#include "common/format.h"
#include "common/texts.h"
#include "platform/os.h"

namespace ondak {

enum class HomeMode : std::int32_t { Always = 0, IfNecessary = 1, Never = 2 };

// Capacities of the text reads, terminator included: only the first 31 characters of a
// port name and the first 15 of a "home on startup" value count.
inline constexpr int kPortNameChars = 32;
inline constexpr int kHomeTextChars = 16;

// The rate every line is opened and set up at, and the rate of a file that names none.
inline constexpr std::int32_t kLineBaudRate = 115200;

// The rates a line can be switched to.
inline constexpr std::int32_t kValidBaudRates[] = {9600, 19200, 38400, 57600, kLineBaudRate};

inline constexpr std::int32_t kMinDeviceNumber = 1;
inline constexpr std::int32_t kMaxDeviceNumber = 99;
inline constexpr std::int32_t kMinAxisNumber = 1;
inline constexpr std::int32_t kMaxAxisNumber = 9;

// The default of an integer key: the value the driver takes and the text it writes back
// for it, both from the one number.
struct NumberDefault {
    constexpr explicit NumberDefault(std::int32_t v) : value(v) {
        std::uint32_t magnitude =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        WChar digits[10] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<WChar>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        int i = 0;
        if (v < 0) text[i++] = u'-';
        while (count > 0) text[i++] = digits[--count];
    }
    std::int32_t value;
    WChar text[12] = {};
};

inline constexpr NumberDefault kDefaultBaudRate{kLineBaudRate};
inline constexpr NumberDefault kDefaultDeviceNumber{1};
inline constexpr NumberDefault kDefaultAxisX{2};
inline constexpr NumberDefault kDefaultAxisY{1};

// The six keys, in the order in which the load reads them.
enum class SettingKey { PortName, BaudRate, DeviceNumber, AxisX, AxisY, HomeOnStartup };
inline constexpr int kSettingKeyCount = 6;

struct SettingInfo {
    const WChar* section;
    const WChar* key;
    const WChar* defaultText;  // the text written back for a missing value
    SettingKey id;
    int capacity;                // text keys: characters read, terminator included
    std::int32_t defaultNumber;  // integer keys: the default's value
    bool isText;
};

inline constexpr SettingInfo kSettingKeys[kSettingKeyCount] = {
    {text::kSectionPort, text::kKeyName, text::kDefaultPortName, SettingKey::PortName,
     kPortNameChars, 0, true},
    {text::kSectionPort, text::kKeyBaudRate, kDefaultBaudRate.text, SettingKey::BaudRate, 0,
     kDefaultBaudRate.value, false},
    {text::kSectionDevice, text::kKeyNumber, kDefaultDeviceNumber.text, SettingKey::DeviceNumber, 0,
     kDefaultDeviceNumber.value, false},
    {text::kSectionDevice, text::kKeyAxisX, kDefaultAxisX.text, SettingKey::AxisX, 0,
     kDefaultAxisX.value, false},
    {text::kSectionDevice, text::kKeyAxisY, kDefaultAxisY.text, SettingKey::AxisY, 0,
     kDefaultAxisY.value, false},
    {text::kSectionMM, text::kKeyHomeOnStartup, text::kHomeIfNecessary, SettingKey::HomeOnStartup,
     kHomeTextChars, 0, true},
};

inline constexpr const SettingInfo& InfoOf(SettingKey key) {
    return kSettingKeys[static_cast<int>(key)];
}

// An integer read of 0 counts as missing: an absent key, an empty value, a value that
// holds no number and a value written as 0 all read as 0.
inline constexpr bool NumberCountsAsMissing(std::int32_t read) {
    return read == 0;
}
// A text read that yields no characters counts as missing.
inline constexpr bool TextCountsAsMissing(std::uint32_t count) {
    return count == 0;
}

bool IsValidBaudRate(std::int32_t rate);
bool IsValidDeviceNumber(std::int32_t number);
bool IsValidAxisNumber(std::int32_t axis);
bool AxesIdentical(std::int32_t axisX, std::int32_t axisY);
// Exactly "always", "if necessary" or "never", letter case counting. False leaves *mode.
bool ParseHomeMode(const WChar* text, HomeMode* mode);

// The problem text's format for a rejected value, or null when the value passes. Each
// format takes the value itself (the identical-axes text takes none).
const WChar* BaudRateProblem(std::int32_t rate);  // reported by the open, not the load
const WChar* DeviceNumberProblem(std::int32_t number);
const WChar* AxisNumberProblem(std::int32_t axis);
const WChar* AxesProblem(std::int32_t axisX, std::int32_t axisY);
const WChar* HomeModeProblem(const WChar* text);

// The serial device path the open uses for a port name: "\\.\" and the name narrowed to
// its low bytes (no code-page conversion), so "COM\u0137" opens COM7.
inline constexpr int kDevicePathChars = 4 + kPortNameChars;  // "\\.\" + name + terminator
void BuildDevicePath(const WChar* portName, char (&path)[kDevicePathChars]);

// The text of the configuration error box: the problem, "\nProblem in file " and the path.
void FormatConfigProblem(MessageBuffer& box, const WChar* problem, const WChar* path);

}  // namespace ondak
