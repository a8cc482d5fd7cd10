/*
 * Prepares text for messages: it quotes, splits, joins and escapes strings, and compares names
 * without regard to ASCII letter case. Driver texts come in as UTF-16 and go out as UTF-8; for a
 * message box, BoxLines converts the text, has SplitLines cut it and puts a prefix before each
 * line. The functions keep no state, so they can be called in any order.
 */
#include "setupkit/text.h"

#include <cstdint>
#include <cstdio>

namespace setupkit {

std::string Quoted(const std::wstring& text) {
    return "\"" + Utf8(text) + "\"";
}

std::string Quoted(const char16_t* text) {
    return "\"" + Utf8(text) + "\"";
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // At the last line `end` is npos, and substr cuts the oversized count to what is left. The
        // result therefore has at least one line: "" gives one empty line, and "a\n" gives "a" and
        // "".
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> BoxLines(const std::string& prefix, const char16_t* caption,
                                  const char16_t* text) {
    std::vector<std::string> lines;
    lines.push_back(
        prefix + " caption: " +
        (caption != nullptr ? Utf8(caption) : std::string("none (the platform's default)")));
    for (const std::string& line : SplitLines(Utf8(text))) {
        lines.push_back(prefix + " | " + line);
    }
    return lines;
}

std::wstring Wide(const char16_t* text) {
    std::wstring out;
    // Unit by unit: a surrogate pair stays two characters even where wchar_t could hold it in one.
    // The pointer must not be null.
    for (; *text != 0; ++text) out.push_back(static_cast<wchar_t>(*text));
    return out;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    // Folds A to Z only, independent of the locale; accented letters still differ by case.
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string JoinList(const std::string* items, std::size_t count, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The word in `last` replaces the final comma: with "or", three items give "a, b or c",
        // two give "a or b", and one stands alone.
        if (i > 0) out += i + 1 == count ? std::string(" ") + last + " " : std::string(", ");
        out += items[i];
    }
    return out;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        // Where char is signed, the byte E9 would otherwise reach the format as a negative int and
        // print as FFFFFFE9.
        const auto b = static_cast<unsigned char>(ch);
        // Doubled, so that a backslash in the input cannot be mistaken for the start of an escaped
        // byte.
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7f) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

}  // namespace setupkit
