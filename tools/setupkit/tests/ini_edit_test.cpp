// The byte-keeping INI editor: each edit changes the one value (or adds the one line) and
// leaves every other byte as it was, in the file's own encoding and line ends.
#include "setupkit/ini_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setupkit {
namespace {

std::string Utf16Le(const std::u16string& text, bool bom = true) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The system code page of these tests: Latin-1.
bool Latin1(const std::wstring& text, std::string* bytes) {
    bytes->clear();
    for (const wchar_t c : text) {
        if (c > 0xFF) return false;
        bytes->push_back(static_cast<char>(c));
    }
    return true;
}

TEST(EditIni, ChangesOnlyTheValueOrTheNewLines) {
    const struct {
        const char* what;
        std::string before;
        std::vector<IniAssignment> set;
        std::string after;
    } rows[] = {
        {"a value between its blanks, comments and blank lines kept",
         "; stage 2\r\n\r\n[port]\r\n  name = COM3 \t\r\n# rate\r\nbaudrate=9600\r\n",
         {{L"port", L"name", L"COM4"}},
         "; stage 2\r\n\r\n[port]\r\n  name = COM4 \t\r\n# rate\r\nbaudrate=9600\r\n"},
        {"a new key after the section's last key, before its comments; LF kept",
         "[port]\nname=COM3\n; about the device\n\n[device]\nnumber=7\n",
         {{L"port", L"baudrate", L"9600"}},
         "[port]\nname=COM3\nbaudrate=9600\n; about the device\n\n[device]\nnumber=7\n"},
        {"a new section at the end, after a last line without its line end",
         "[Extra]\nfoo=bar",
         {{L"device", L"number", L"7"}, {L"MM", L"home on startup", L"never"}},
         "[Extra]\nfoo=bar\n[device]\nnumber=7\n[MM]\nhome on startup=never\n"},
        {"only the first section of a name and its first key count; no letter case",
         "[ PORT ] ; main\r\nNAME=A\r\nname=B\r\n[port]\r\nname=C\r\n",
         {{L"port", L"name", L"COM4"}},
         "[ PORT ] ; main\r\nNAME=COM4\r\nname=B\r\n[port]\r\nname=C\r\n"},
        {"a key without \"=\" and an empty value",
         "[port]\r\nname\r\nbaudrate=\r\n",
         {{L"port", L"name", L"COM4"}, {L"port", L"baudrate", L"9600"}},
         "[port]\r\nname=COM4\r\nbaudrate=9600\r\n"},
        {"\"[port\" opens no section; keys before any section are no section's",
         "name=top\r\n[port\r\nname=x\r\n",
         {{L"port", L"name", L"COM4"}},
         "name=top\r\n[port\r\nname=x\r\n[port]\r\nname=COM4\r\n"},
        {"CR line ends; a new key right after its header",
         "[device]\r[port]\rbaudrate=1\r",
         {{L"device", L"axisX", L"3"}, {L"port", L"baudrate", L"57600"}},
         "[device]\raxisX=3\r[port]\rbaudrate=57600\r"},
        {"a new file", "", {{L"port", L"name", L"COM4"}}, "[port]\r\nname=COM4\r\n"},
        {"8-bit text in the code page",
         "[port]\r\nname=COM3\r\n",
         {{L"port", L"name", L"COM\u00e9"}},
         "[port]\r\nname=COM\xe9\r\n"},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF[port]\nname=x\n",
         {{L"port", L"name", L"COM\u00e9"}},
         "\xEF\xBB\xBF[port]\nname=COM\xC3\xA9\n"},
        {"UTF-16LE with its mark",
         Utf16Le(u"; \u00fc\r\n[port]\r\nname = COM3\r\n"),
         {{L"port", L"name", L"COM\u0142"}, {L"device", L"number", L"7"}},
         Utf16Le(u"; \u00fc\r\n[port]\r\nname = COM\u0142\r\n[device]\r\nnumber=7\r\n")},
        {"a new file for a value beyond ASCII",
         "",
         {{L"port", L"name", L"COM\u0142"}},
         Utf16Le(u"[port]\r\nname=COM\u0142\r\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string edited;
        std::string problem;
        ASSERT_TRUE(EditIni(row.before, row.set, Latin1, &edited, &problem)) << problem;
        EXPECT_EQ(edited, row.after);
    }
}

TEST(EditIni, RefusesAValueTheCodePageCannotHold) {
    std::string edited = "untouched";
    std::string problem;
    EXPECT_FALSE(EditIni("[port]\r\nname=COM3\r\n", {{L"port", L"name", L"COM\u0142"}}, Latin1,
                         &edited, &problem));
    EXPECT_NE(problem.find("code page"), std::string::npos) << problem;
    EXPECT_EQ(edited, "untouched");
}

}  // namespace
}  // namespace setupkit
