/*
 * Checks single setting values and builds the texts that depend on them. The load and the judging
 * of stored texts both go through the functions that return a problem's format, or null for a
 * value that passes, so a rule changed here changes for both. No function here reads the settings
 * record or a file.
 */
#include "config/rules.h"

namespace ondak {

bool IsValidBaudRate(std::int32_t rate) {
    for (const std::int32_t valid : kValidBaudRates) {
        if (rate == valid) return true;
    }
    return false;
}

bool IsValidDeviceNumber(std::int32_t number) {
    return number >= kMinDeviceNumber && number <= kMaxDeviceNumber;
}

bool IsValidAxisNumber(std::int32_t axis) {
    return axis >= kMinAxisNumber && axis <= kMaxAxisNumber;
}

bool AxesIdentical(std::int32_t axisX, std::int32_t axisY) {
    return axisX == axisY;
}

bool ParseHomeMode(const WChar* text, HomeMode* mode) {
    if (WideEqual(text, text::kHomeAlways)) {
        *mode = HomeMode::Always;
    } else if (WideEqual(text, text::kHomeIfNecessary)) {
        *mode = HomeMode::IfNecessary;
    } else if (WideEqual(text, text::kHomeNever)) {
        *mode = HomeMode::Never;
    } else {
        return false;
    }
    return true;
}

const WChar* BaudRateProblem(std::int32_t rate) {
    return IsValidBaudRate(rate) ? nullptr : text::kBadBaudRate;
}

const WChar* DeviceNumberProblem(std::int32_t number) {
    return IsValidDeviceNumber(number) ? nullptr : text::kBadDeviceNumber;
}

const WChar* AxisNumberProblem(std::int32_t axis) {
    return IsValidAxisNumber(axis) ? nullptr : text::kBadAxisNumber;
}

const WChar* AxesProblem(std::int32_t axisX, std::int32_t axisY) {
    return AxesIdentical(axisX, axisY) ? text::kIdenticalAxes : nullptr;
}

// The parsed mode is dropped; only whether the text parses matters.
const WChar* HomeModeProblem(const WChar* text) {
    HomeMode mode = HomeMode::Always;
    return ParseHomeMode(text, &mode) ? nullptr : text::kBadHomeMode;
}

void FormatConfigProblem(MessageBuffer& box, const WChar* problem, const WChar* path) {
    // The problem goes in as an argument, so its own placeholders must be filled beforehand.
    FormatText(box, text::kConfigProblem, {problem, path});
}

void BuildDevicePath(const WChar* portName, char (&path)[kDevicePathChars]) {
    path[0] = '\\';
    path[1] = '\\';
    path[2] = '.';
    path[3] = '\\';
    int i = 0;
    // Stops after 31 characters even without a terminator, so the closing zero lands at index 35
    // at most, the last of path.
    for (; i < kPortNameChars - 1 && portName[i] != 0; ++i) {
        path[4 + i] = static_cast<char>(portName[i] & 0xFF);
    }
    path[4 + i] = 0;
}

}  // namespace ondak
