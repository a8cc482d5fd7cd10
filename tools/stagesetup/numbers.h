// Numbers as the window reads and shows them: a typed number (blanks around it allowed, the
// whole text a number) and a controller position in plain decimal.
#pragma once

#include <string>

namespace stagesetup {

bool IsBlank(const wchar_t* text);
// The whole text (blanks around it aside) is a finite decimal number.
bool ParseNumber(const wchar_t* text, double* value);
// 1500, -20000, 2.5: no exponent, no trailing zeros.
std::wstring FormatNumber(double value);

}  // namespace stagesetup
