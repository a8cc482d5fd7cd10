// Text helpers of the set-up engine, without platform calls: UTF-8 of the driver's
// char16_t texts and of wide text (UTF-16 on Windows, UTF-32 on the native build).
#pragma once

#include <string>

namespace setupkit {

std::string Utf8(const char16_t* text);
std::string Utf8(const std::u16string& text);
std::string Utf8(const std::wstring& text);

// "text" in double quotes, as UTF-8.
std::string Quoted(const std::wstring& text);

// A list as a sentence: "a", "a or b", "a, b or c" (`last` joins the last two).
std::string JoinList(const std::string* items, std::size_t count, const char* last);

}  // namespace setupkit
