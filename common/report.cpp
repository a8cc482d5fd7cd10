/*
 * Hands each text unchanged to the platform call, adding no prefix, formatting or newline of its
 * own.
 */
#include "common/report.h"

namespace ondak {

void ShowErrorBox(const WChar* text, const WChar* caption) {
    os::MessageBoxW(nullptr, text, caption, os::kMbOk | os::kMbIconError);
}

void DebugW(const WChar* text) {
    os::OutputDebugStringW(text);
}

void DebugA(const char* text) {
    os::OutputDebugStringA(text);
}

}  // namespace ondak
