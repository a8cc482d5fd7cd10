// Text helpers of the set-up engine, without platform calls. UTF-8 of the driver's
// char16_t texts and of wide text (UTF-16 on Windows, UTF-32 on the native build) is the
// harness's one encoder (hostkit/text.h).
#pragma once

#include <string>
#include <vector>

#include "hostkit/text.h"

namespace setupkit {

using hostkit::Utf8;

// "text" in double quotes, as UTF-8.
std::string Quoted(const std::wstring& text);

// "text" in double quotes, as UTF-8, of one of the driver's texts.
std::string Quoted(const char16_t* text);

// The lines of `text`, split at its line feeds (one line when it has none).
std::vector<std::string> SplitLines(const std::string& text);
// A box of the driver as the tools tell it, each line led by `prefix` ("box"):
// "box caption: ..." (or "box caption: none (the platform's default)"), then "box | " and
// each line of the text.
std::vector<std::string> BoxLines(const std::string& prefix, const char16_t* caption,
                                  const char16_t* text);

// One of the driver's texts as wide text (its names are plain ASCII).
std::wstring Wide(const char16_t* text);

// Two names alike, letter case (A-Z) not counting, as the profile service compares the
// names of sections and keys.
bool SameName(const std::wstring& a, const std::wstring& b);

// A list as a sentence: "a", "a or b", "a, b or c" (`last` joins the last two).
std::string JoinList(const std::string* items, std::size_t count, const char* last);

// Bytes as text: printable ASCII as it is, a backslash as "\\", every other byte as "\xNN".
std::string Printable(const std::string& bytes);

}  // namespace setupkit
