// Text helpers of the Windows-side programs: the driver's char16_t texts as wchar_t, UTF-8
// of both, and JSON strings for the programs' logs. No <windows.h> here.
#pragma once

#include <string>

namespace hostkit {

// The driver's texts (common/texts.h) are char16_t, which is wchar_t's layout on Windows.
inline const wchar_t* W(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
// The other way: a wide text as the driver's functions take it.
inline const char16_t* U16(const std::wstring& text) {
    return reinterpret_cast<const char16_t*>(text.c_str());
}

// UTF-8 of wide text (UTF-16 units, as on Windows; for logs and the console); lone
// surrogates become U+FFFD.
std::string Utf8(const std::wstring& text);
// UTF-8 of one of the driver's texts (none: empty), and of UTF-16 text.
std::string Utf8(const char16_t* text);
std::string Utf8(const std::u16string& text);

// 8-bit text as Latin-1, so that every byte survives as one code point (the driver's
// command echo and the controller's replies are bytes, not UTF-8).
std::wstring Latin1(const std::string& bytes);

// A JSON string of UTF-8 text: quotes, backslashes and the control characters (U+0000 to
// U+001F and DEL) escaped, \n, \r and \t in their short forms; everything else as given.
std::string JsonQuote(const std::string& utf8);
std::string JsonQuote(const std::wstring& text);
// A JSON string of 8-bit bytes read as Latin-1 (always valid UTF-8 in the log).
std::string JsonQuoteLatin1(const std::string& bytes);

}  // namespace hostkit
