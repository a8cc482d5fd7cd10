// Numbers as the window reads and shows them: a typed number (blanks around it allowed, the
// whole text a number) and a controller position in plain decimal.
#pragma once

#include <string>

namespace stagesetup {

bool IsBlank(const wchar_t* text);
// The whole text is a finite decimal number, blanks around it allowed (a box's text, as
// typed; stagecheck's ParseArgumentNumber takes a word of the command line, nothing after).
bool ParseTypedNumber(const wchar_t* text, double* value);
// 1500, -20000, 2.5: no exponent, no trailing zeros.
std::wstring FormatNumber(double value);

}  // namespace stagesetup
