/*
 * Turns wide, UTF-16 and 8-bit text into UTF-8 and JSON strings. The Utf8 overloads end in
 * FromUnits, which joins surrogate pairs and has Append encode each code point. JsonQuote escapes
 * text that is already UTF-8; its wide overload converts first, and JsonQuoteLatin1 widens the
 * bytes before that.
 */
#include "hostkit/text.h"

#include <cstdint>
#include <cstdio>

namespace hostkit {

namespace {

// Expects c to be at most 0x10FFFF, which FromUnits ensures. U+20AC falls in the three-byte range
// and becomes E2 82 AC.
void Append(std::uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code units to UTF-8: a surrogate pair is one character, a lone surrogate (or a unit
// beyond U+10FFFF, where wchar_t has 32 bits) becomes U+FFFD; any other unit stands for
// itself, so a wide text of the native build's 32-bit wchar_t encodes as well.
template <typename Unit>
std::string FromUnits(const Unit* text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            const auto low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the low half is then
                // skipped.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Runs after pairing, so a surrogate still seen here has no partner.
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
        Append(c, &out);
    }
    return out;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    return FromUnits(text.data(), text.size());
}

std::string Utf8(const std::u16string& text) {
    return FromUnits(text.data(), text.size());
}

std::string Utf8(const char16_t* text) {
    return text == nullptr ? std::string() : Utf8(std::u16string(text));
}

std::wstring Latin1(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    // Unsigned, so that byte 0xE9 becomes U+00E9 instead of being sign-extended.
    for (unsigned char c : bytes) wide += static_cast<wchar_t>(c);
    return wide;
}

std::string JsonQuote(const std::string& utf8) {
    std::string out = "\"";
    // Unsigned here too: as negative values, UTF-8 bytes from 0x80 up would pass the c < 0x20 test
    // and be escaped.
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string JsonQuote(const std::wstring& text) {
    return JsonQuote(Utf8(text));
}

std::string JsonQuoteLatin1(const std::string& bytes) {
    return JsonQuote(Latin1(bytes));
}

}  // namespace hostkit
