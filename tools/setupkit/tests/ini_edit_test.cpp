// The byte-keeping INI editor: each edit changes the one value (or adds the one line) and
// leaves every other byte as it was, in the file's own encoding and line ends.
#include "setupkit/ini_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setupkit {
namespace {

// Builds the expected bytes by shifts, so they do not depend on the byte order of the machine
// running the test: U+0142 becomes 42 01.
std::string Utf16Le(const std::u16string& text, bool bom = true) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The same text with the high byte of each unit first, so U+0142 becomes 01 42 after the mark FE
// FF.
std::string Utf16Be(const std::u16string& text) {
    std::string out = "\xFE\xFF";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// A value as the command line gives it on Windows: UTF-16 units, surrogate pairs included
// (wchar_t has 32 bits here).
std::wstring Units(const std::u16string& text) {
    // Copies unit by unit without joining pairs: U+1F600 arrives as the two elements D83D and
    // DE00, where a 32-bit wide literal would hold one element.
    return std::wstring(text.begin(), text.end());
}

// The system code page of these tests: Latin-1.
bool Latin1(const std::wstring& text, std::string* bytes) {
    // Stands in for the code page conversion handed to EditIni. It stops at the first character
    // above FF and returns false, with the characters before it already in the output: for COM
    // plus U+0142 that is "COM". A false result therefore means the bytes must not be used.
    bytes->clear();
    for (const wchar_t c : text) {
        if (c > 0xFF) return false;
        bytes->push_back(static_cast<char>(c));
    }
    return true;
}

// Each row compares the whole file after one call, so a changed blank, comment or line end fails
// it just as a wrong value does. New lines take the line end the file already uses, and an empty
// file gets CR LF. A key added to a last section that has no final line end leaves the file
// without one ("number=7" becomes "number=7", "axisX=3", "axisY=1" with nothing after the 1),
// whereas a new section ends with one.
TEST(EditIni, ChangesOnlyTheValueOrTheNewLines) {
    const struct {
        const char* what;
        std::string before;
        // These are applied together in a single call. Edits may be listed in another order than
        // their keys stand in the file, and a value of another length (COM3 to COM12) must not
        // shift the place of the other edit.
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
        {"two edits in the other order than their keys stand in the file",
         "[port]\r\nbaudrate=9600\r\nname=COM3\r\n",
         {{L"port", L"name", L"COM12"}, {L"port", L"baudrate", L"57600"}},
         "[port]\r\nbaudrate=57600\r\nname=COM12\r\n"},
        {"new keys in the file's last section, after a last line without its line end",
         "[device]\r\nnumber=7",
         {{L"device", L"axisX", L"3"}, {L"device", L"axisY", L"1"}},
         "[device]\r\nnumber=7\r\naxisX=3\r\naxisY=1"},
        {"a value set on a last line without \"=\" or line end, a key added after it",
         "[device]\r\naxisX",
         {{L"device", L"number", L"7"}, {L"device", L"axisX", L"3"}},
         "[device]\r\naxisX=3\r\nnumber=7"},
        {"a new key in the last section, a header without its line end",
         "[port]\r\nname=COM3\r\n[device]",
         {{L"device", L"number", L"7"}},
         "[port]\r\nname=COM3\r\n[device]\r\nnumber=7"},
        {"a new key in the last section, which is its header alone",
         "[port]\r\nname=COM3\r\n[device]\r\n",
         {{L"device", L"number", L"7"}},
         "[port]\r\nname=COM3\r\n[device]\r\nnumber=7\r\n"},
        {"UTF-8 of two, three and four bytes",
         "\xEF\xBB\xBF[port]\r\nname=x\r\n[MM]\r\nhome on startup=x\r\n",
         {{L"port", L"name", Units(u"\u0080\u20ac\U0001F600\U0001F601")},
          {L"MM", L"home on startup", Units(u"\U000E0001")}},
         "\xEF\xBB\xBF[port]\r\nname=\xC2\x80\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x81\r\n"
         "[MM]\r\nhome on startup=\xF3\xA0\x80\x81\r\n"},
        {"UTF-16BE with its mark stays UTF-16BE",
         Utf16Be(u"[port]\r\nname=COM3\r\n"),
         {{L"port", L"name", L"COM\u0142"}, {L"device", L"number", L"7"}},
         Utf16Be(u"[port]\r\nname=COM\u0142\r\n[device]\r\nnumber=7\r\n")},
        {"an odd last byte of a UTF-16 file is kept",
         Utf16Le(u"[port]\r\nname=COM3\r\n") + "\x41",
         {{L"port", L"name", L"COM4"}},
         Utf16Le(u"[port]\r\nname=COM4\r\n") + "\x41"},
        {"a lone surrogate in a UTF-16 file, unit for unit",
         Utf16Le(u"[port]\r\n"),
         {{L"port", L"name", Units(u"COM") + L'\xD83D'}},
         Utf16Le(u"[port]\r\nname=COM\xD83D\r\n")},
        {"a surrogate pair in a UTF-16 file",
         Utf16Le(u"[port]\r\nname=COM3\r\n"),
         {{L"port", L"name", Units(u"COM\U0001F600")}},
         Utf16Le(u"[port]\r\nname=COM\U0001F600\r\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string edited;
        std::string problem;
        // A failed edit ends the test here, as the output would say nothing about the row; the
        // problem text is printed instead.
        ASSERT_TRUE(EditIni(row.before, row.set, Latin1, &edited, &problem)) << problem;
        EXPECT_EQ(edited, row.after);
    }
}

// The misspelled line is renamed only when the right key is absent and belongs to the same
// section; otherwise the line goes and the value is set where the key belongs. For example,
// "axisY=2" under [MM] disappears while "axisY=2" is added after "number=1" under [device]. When
// "numbr=7" is the last line and has no line end, an empty line remains where it stood, before the
// new [device] section.
TEST(EditIni, AMisspelledLineRenamedInPlaceOrRemoved) {
    const struct {
        const char* what;
        std::string before;
        IniAssignment set;
        // Names the wrong line by its section and its key as spelled in the file. If no such line
        // exists, the assignment is still carried out.
        IniMisspelled wrong;
        std::string after;
    } rows[] = {
        {"renamed in place, its blanks and neighbours kept, when the key is absent",
         "[MM]\r\n; homing\r\n  Home on statrup = No \r\nx=1\r\n",
         {L"MM", L"home on startup", L"never"},
         {0, L"MM", L"Home on statrup"},
         "[MM]\r\n; homing\r\n  home on startup = never \r\nx=1\r\n"},
        {"removed when the key has its own line, above or below it",
         "[MM]\nhome on start-up=always\nhome on startup=always\n[x]\n",
         {L"MM", L"home on startup", L"never"},
         {0, L"MM", L"home on start-up"},
         "[MM]\nhome on startup=never\n[x]\n"},
        {"removed from another section; the key added to its own",
         "[device]\nnumber=1\n[MM]\naxisY=2\n",
         {L"device", L"axisY", L"2"},
         {0, L"MM", L"axisY"},
         "[device]\nnumber=1\naxisY=2\n[MM]\n"},
        {"removed when the key's section is new; a last line without its end",
         "[port]\nnumbr=7",
         {L"device", L"number", L"7"},
         {0, L"port", L"numbr"},
         "[port]\n\n[device]\nnumber=7\n"},
        {"a misspelled line that is not there changes nothing else",
         "[MM]\nhome on startup=always\n",
         {L"MM", L"home on startup", L"never"},
         {0, L"MM", L"home on statrup"},
         "[MM]\nhome on startup=never\n"},
    };
    for (const auto& row : rows) {
        std::string edited;
        std::string problem;
        // The misspelled lines are a list in an optional last argument, which the other tests
        // leave out. Each row passes one assignment and one misspelled line.
        ASSERT_TRUE(EditIni(row.before, {row.set}, Latin1, &edited, &problem, {row.wrong}))
            << row.what;
        EXPECT_EQ(edited, row.after) << row.what;
    }
}

// A refusal has three parts: the call returns false, the problem names the cause, and the output
// is left alone. The surrogate rows all concern UTF-8, which has no form for half a pair; the same
// lone D83D is accepted in a UTF-16 file, where it is stored as one unit. The neighbours are
// chosen at the edges: E000 is the first value after the low surrogates, so DBFF before it is no
// pair, and neither is D800 before another D800.
TEST(EditIni, RefusesAValueTheFileCannotHold) {
    const struct {
        const char* what;
        std::string file;
        std::wstring value;
        // Only a part of the message is compared, so its wording may change as long as this word
        // stays in it.
        const char* problem;
    } rows[] = {
        {"a character outside the code page", "[port]\r\nname=COM3\r\n", L"COM\u0142", "code page"},
        {"a lone high surrogate at the end, in UTF-8", "\xEF\xBB\xBF[port]\r\nname=x\r\n",
         Units(u"COM") + L'\xD83D', "surrogate"},
        {"a high surrogate before a letter, in UTF-8", "\xEF\xBB\xBF",
         Units(u"A") + L'\xD83D' + L'B', "surrogate"},
        {"a lone low surrogate, in UTF-8", "\xEF\xBB\xBF", L'\xDE00' + Units(u"COM"), "surrogate"},
        {"a high surrogate before U+E000, in UTF-8", "\xEF\xBB\xBF",
         Units(u"A") + L'\xDBFF' + L'\xE000', "surrogate"},
        {"a high surrogate before a high one, in UTF-8", "\xEF\xBB\xBF",
         Units(u"A") + L'\xD800' + L'\xD800', "surrogate"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A starting value that no edit could produce shows that a refused edit neither clears the
        // output nor leaves half a file in it.
        std::string edited = "untouched";
        std::string problem;
        EXPECT_FALSE(EditIni(row.file, {{L"port", L"name", row.value}}, Latin1, &edited, &problem));
        EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
        EXPECT_EQ(edited, "untouched");
    }
}

// The last pair of the UTF-16 range goes into UTF-8 as its one character; the file's UTF-16
// is read with both bytes of each unit.
TEST(EditIni, SurrogatePairsAndWideUnits) {
    std::string edited;
    std::string problem;
    // U+10FFFF is the pair DBFF DFFF: 10000 plus 3FF shifted left by ten bits plus 3FF, all in
    // hexadecimal. It must come out as the four bytes F4 8F BF BF, not as two three-byte halves.
    // The file holds nothing but its mark, so the section is added as well, with CR LF.
    ASSERT_TRUE(EditIni("\xEF\xBB\xBF", {{L"port", L"name", Units(u"\U0010FFFF")}}, Latin1, &edited,
                        &problem))
        << problem;
    EXPECT_EQ(edited, "\xEF\xBB\xBF[port]\r\nname=\xF4\x8F\xBF\xBF\r\n");
    // Both characters have a high byte that matters: U+0142 read by its low byte alone would be
    // 42, the letter B.
    const std::vector<IniName> names = ListIni(Utf16Le(u"[port]\r\nname=COM\u0142\u20AC\r\n"));
    // The section header has an entry of its own, so one section with one key gives two and the
    // key is at index 1. The check stops the test before that index is used on a shorter list.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].value, L"COM\u0142\u20AC");
    // A section without keys is still listed, and its name is read with the high byte first.
    EXPECT_EQ(ListIni(Utf16Be(u"[p\u0142]\r\n"))[0].section, L"p\u0142");
}

}  // namespace
}  // namespace setupkit
