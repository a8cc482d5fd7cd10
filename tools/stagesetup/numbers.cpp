/*
 * Turns typed text into numbers and numbers into text, with the C library doing the conversion.
 */
#include "stagesetup/numbers.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

namespace stagesetup {

bool IsBlank(const wchar_t* text) {
    for (; *text != 0; ++text) {
        if (!std::iswspace(*text)) return false;
    }
    return true;
}

bool ParseTypedNumber(const wchar_t* text, double* value) {
    wchar_t* end = nullptr;
    const double v = std::wcstod(text, &end);
    if (end == text || !IsBlank(end) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::wstring FormatNumber(double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.10g", value);
    // Whole numbers are printed again in full: 12345678901 would otherwise come out as
    // 1.23456789e+10, as %.10g keeps ten digits.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        std::swprintf(buffer, 64, L"%.0f", value);
    }
    return buffer;
}

}  // namespace stagesetup
