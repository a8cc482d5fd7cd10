// The driver's ways of telling: modal error boxes and the platform's debug output.
#pragma once

#include "platform/os.h"

namespace ondak {

// A modal box with no owner window, the error icon and only an OK button. A null
// caption leaves the platform's default. Returns when the user has dismissed it.
void ShowErrorBox(const WChar* text, const WChar* caption = nullptr);

// Wide and 8-bit debug output.
void DebugW(const WChar* text);
void DebugA(const char* text);

}  // namespace ondak
