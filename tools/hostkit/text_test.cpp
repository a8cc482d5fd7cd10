// The text helpers of the Windows-side programs: UTF-8 of wide text and the JSON strings of
// their logs.
#include "hostkit/text.h"

#include <gtest/gtest.h>

#include <string>

namespace hostkit {
namespace {

// Wide text as Windows holds it: UTF-16 units, surrogate pairs included (wchar_t has 32
// bits here).
std::wstring Units(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

TEST(Utf8, OfUtf16Units) {
    const struct {
        std::wstring text;
        std::string utf8;
    } rows[] = {
        {L"COM3", "COM3"},
        {Units(u"COM\u00b0"), "COM\xC2\xB0"},
        {Units(u"\u0080\u00bf\u00c0\u07ff"), "\xC2\x80\xC2\xBF\xC3\x80\xDF\xBF"},
        {Units(u"\u0800\u20ac\uffff"), "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {Units(u"\U0001F600\U0001F601\U000E0001\U0010FFFF"),
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF3\xA0\x80\x81\xF4\x8F\xBF\xBF"},
        {Units(u"a") + L'\xD83D', "a\xEF\xBF\xBD"},  // a lone high surrogate at the end
        {Units(u"a") + L'\xD83D' + L'b',
         "a\xEF\xBF\xBD"
         "b"},  // one before a letter
        {std::wstring(1, L'\xDE00') + L'c',
         "\xEF\xBF\xBD"
         "c"},  // a lone low surrogate
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Utf8(row.text));
        EXPECT_EQ(Utf8(row.text), row.utf8);
    }
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string text;
        std::string json;
    } rows[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x08\x0b\x0c", "\"\\u0008\\u000b\\u000c\""},
        {"\x7f", "\"\\u007f\""},
        {" ~", "\" ~\""},
        {"\xC2\xB0", "\"\xC2\xB0\""},  // UTF-8 as given
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(JsonQuote(row.text), row.json);
    }
    EXPECT_EQ(JsonQuote(Units(u"COM\u00b0\t")), "\"COM\xC2\xB0\\t\"");
    // Bytes as Latin-1: each byte one code point, in UTF-8.
    EXPECT_EQ(JsonQuoteLatin1("/7 0 \xB0\x7f\n"), "\"/7 0 \xC2\xB0\\u007f\\n\"");
}

}  // namespace
}  // namespace hostkit
