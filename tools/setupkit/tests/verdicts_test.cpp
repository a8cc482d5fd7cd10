// The verdict engine's words for the phases of the driver's load: missing, replaced,
// partly read, cut, rejected at the load or at the open, and for a value about to be
// written.
#include "setupkit/verdicts.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

using ondak::SettingKey;

// The value is given twice: `stored` is what gets judged, null meaning absent, and `shown` is only
// quoted in the messages. The two have to be the same text, or a verdict would quote a value it
// did not judge.
std::vector<std::string> Lines(SettingKey key, const char16_t* stored, const std::wstring& shown,
                               bool proposed = false) {
    return VerdictLines(ondak::JudgeValue(key, stored), shown, u"C:\\x\\MetaMorph.ini", proposed);
}

TEST(VerdictLines, OneLinePerPhaseInTheDriversOrder) {
    EXPECT_EQ(Lines(SettingKey::HomeOnStartup, nullptr, L"").front(),
              "absent or empty: the driver will write its default, \"if necessary\"");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"twelve", L"twelve").front(),
              "reads as 0: not a number: the driver treats it as missing and replaces \"twelve\" "
              "with 1");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"0", L"0").front(),
              "reads as 0: the driver treats 0 as missing and replaces \"0\" with 1");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"7abc", L"7abc").front(),
              "read as 7: the driver's integer read takes only the number at its start");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"0x0C", L"0x0C").front(),
              "read as 12: the profile service reads a \"0x\" prefix as hexadecimal (\"0o\" "
              "octal, \"0b\" binary; as Wine reads it, Windows may read it otherwise)");
    EXPECT_EQ(Lines(SettingKey::BaudRate, u"9600", L"9600"), std::vector<std::string>{"ok"});
    // A number with a blank or a sign before it reads as what it shows.
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u" -0x0C", L" -0x0C").front().substr(0, 37),
              "read as -12: the profile service read");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u" 0", L" 0").front(),
              "reads as 0: the driver treats 0 as missing and replaces \" 0\" with 1");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"5_", L"5_").front(),
              "read as 5: the driver's integer read takes only the number at its start");
    EXPECT_EQ(Lines(SettingKey::DeviceNumber, u"0xyz", L"0xyz").front().substr(0, 33),
              "reads as 0: the driver treats 0 a");

    const std::vector<std::string> rate = Lines(SettingKey::BaudRate, u"300", L"300");
    ASSERT_GE(rate.size(), 2u);
    EXPECT_EQ(rate[0],
              "invalid: once the port is open, the driver shows this box and closes the port "
              "again:");
    EXPECT_EQ(rate[1], "  box caption: Invalid Ondak Configuration File");
    const std::vector<std::string> device = Lines(SettingKey::DeviceNumber, u"100", L"100", true);
    EXPECT_EQ(device[0], "invalid: written, it would make the driver show this box and not open:");
    EXPECT_EQ(device.back(), "  box | Problem in file C:\\x\\MetaMorph.ini");
}

TEST(VerdictLines, WhereTheDriverDisagreesWithAPlainReading) {
    // A port name above U+00FF: the device path keeps each character's low byte.
    const ondak::KeyJudgement port = ondak::JudgeValue(SettingKey::PortName, u"COM\u0137");
    EXPECT_EQ(UsedValue(port), "COM7");
    EXPECT_FALSE(UsedAsWritten(port));
    EXPECT_EQ(VerdictLines(port, L"COM\u0137", u"x").front(),
              "opens another port: the driver keeps only the low byte of each character of the "
              "name and opens COM7, not COM\u0137");
    // A quoted value whose inside fills the read loses its last character.
    const ondak::KeyJudgement device =
        ondak::JudgeValue(SettingKey::DeviceNumber, u"\"00000000000000000000000000012\"");
    EXPECT_EQ(device.number, 1);
    EXPECT_EQ(VerdictLines(device, L"", u"x").front(),
              "read as 1: the profile service cuts a quoted value to 29 characters before it "
              "drops the quotes, so the driver loses its last digit (as Wine reads it; Windows "
              "may read it otherwise)");
    EXPECT_EQ(
        ondak::JudgeValue(SettingKey::DeviceNumber, u"\"0000000000000000000000000012\"").number,
        12);
    // A rate the open would refuse, after a load that stops first: no box for it.
    const char16_t* stored[ondak::kSettingKeyCount] = {u"COM3", u"300",  u"100",
                                                       nullptr, nullptr, nullptr};
    const ondak::SettingsJudgement judged = ondak::JudgeSettings(stored);
    const std::vector<std::string> rate = VerdictLines(judged.keys[1], L"300", u"x");
    EXPECT_EQ(rate, std::vector<std::string>{
                        "not reached: the open would refuse this rate, but the driver's load "
                        "stops at an earlier problem first and shows that box instead"});
}

// Unlike VerdictLines, which says "ok", this gives an empty text for a value that is used as it
// stands, and one short phrase without box lines for the rest.
TEST(ShortVerdict, OpensViewInTheSameWords) {
    EXPECT_EQ(ShortVerdict(ondak::JudgeValue(SettingKey::DeviceNumber, u"twelve"), L"twelve"),
              "the driver replaces \"twelve\" with 1");
    EXPECT_EQ(ShortVerdict(ondak::JudgeValue(SettingKey::DeviceNumber, u"100"), L"100"), "invalid");
    EXPECT_EQ(ShortVerdict(ondak::JudgeValue(SettingKey::PortName, nullptr), L""),
              "absent or empty: the driver will write its default, \"COM1\"");
    EXPECT_EQ(ShortVerdict(ondak::JudgeValue(SettingKey::PortName, u"COM3"), L"COM3"), "");
}

}  // namespace
}  // namespace setupkit

namespace setupkit {
namespace {

// The driver's write of a default makes the profile service rewrite the rest of the file.
TEST(WriteBackLines, SayWhatElseTheRewriteChanges) {
    const char16_t* replaced[ondak::kSettingKeyCount] = {u"COM3", u"9600", u"+0",
                                                         u"1",    u"2",    u"never"};
    const char16_t* kept[ondak::kSettingKeyCount] = {u"COM3", u"9600", u"7", u"1", u"2", u"never"};
    const ondak::SettingsJudgement writes = ondak::JudgeSettings(replaced);
    const std::string lf = "[port]\nname=COM3\nbaudrate= 9600\n\n[device]\nnumber=+0\n";
    EXPECT_EQ(WriteBackLines(writes, true, RewriteOfProfileWrite(lf)),
              std::vector<std::string>{
                  "the driver's write of a default rewrites the whole file through the profile "
                  "service (as Wine does it; Windows may keep the other lines as they stand): 1 "
                  "line loses its blanks (\"baudrate= 9600\" becomes \"baudrate=9600\"), 1 blank "
                  "line is dropped and every line end becomes CR LF"});
    const std::string mixed = "; a = b \r\n[ port ]\r\nname=COM3\n[device]\r\nnumber=+0";
    const std::string line = WriteBackLines(writes, true, RewriteOfProfileWrite(mixed)).front();
    EXPECT_EQ(line.substr(line.find("): ") + 3),
              "2 lines lose their blanks (\"; a = b \" becomes \"; a=b\") and 2 line ends become "
              "CR LF");
    // Nothing written, no file to rewrite, or a file already as the service writes it.
    EXPECT_TRUE(
        WriteBackLines(ondak::JudgeSettings(kept), true, RewriteOfProfileWrite(lf)).empty());
    EXPECT_TRUE(WriteBackLines(writes, false, RewriteOfProfileWrite(lf)).empty());
    EXPECT_TRUE(
        WriteBackLines(writes, true, RewriteOfProfileWrite("[device]\r\nnumber=+0\r\n")).empty());
    // UTF-16 is read as the service reads it.
    const std::string wide("\xFF\xFE[\0M\0M\0]\0\n\0", 12);
    EXPECT_EQ(RewriteOfProfileWrite(wide).lineEndsChanged, 1);
}

}  // namespace
}  // namespace setupkit
