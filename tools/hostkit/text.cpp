#include "hostkit/text.h"

#include <cstdio>

#include "hostkit/hostkit.h"

namespace hostkit {

std::string Utf8(const char16_t* text) {
    return Utf8(std::wstring(W(text)));
}

std::wstring Latin1(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (unsigned char c : bytes) wide += static_cast<wchar_t>(c);
    return wide;
}

std::string JsonQuote(const std::string& utf8) {
    std::string out = "\"";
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
