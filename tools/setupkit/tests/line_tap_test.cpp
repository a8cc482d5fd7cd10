// The driver's serial bytes as the line tap hands them over, in pieces: the lines they make,
// and which fault the driver's supply/temperature box stood for, as both faces name it.
#include "setupkit/line_tap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupkit/call_judge.h"

namespace setupkit {
namespace {

// One step of the driver on its line: a write, a read of a chunk in one call, a read one
// byte a call (as the driver reads), a read that times out, the fault box.
struct Step {
    enum Kind { Write, Read, Bytewise, Silence, Box } kind;
    std::string bytes;
    std::uintptr_t handle = 1;
};

constexpr const char* kClear = "/1 0 warnings clear\n";

void Play(const std::vector<Step>& steps, DriverRecord* record) {
    std::uint64_t t = 0;
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Write:
                record->lines.Wrote(s.handle, s.bytes, true, ++t);
                break;
            case Step::Read:
                record->lines.Read(s.handle, s.bytes, true, ++t);
                break;
            case Step::Bytewise:
                for (char c : s.bytes) record->lines.Read(s.handle, std::string(1, c), true, ++t);
                break;
            case Step::Silence:
                record->lines.Read(s.handle, "", true, ++t);
                break;
            case Step::Box:
                NoteFaultBox(record);
                break;
        }
    }
}

TEST(LineTap, TheFaultTheWarningsClearAnswerReported) {
    using S = Step;
    struct Row {
        const char* name;
        std::vector<Step> steps;
        const char* warningsLooked;  // what the look before the open saw
        const char* named;           // in the diagnosis both faces show
    } rows[] = {
        {"temperature, read a byte a call",
         {{S::Write, "/1 3 get limit.min\n"},
          {S::Bytewise, "@01 3 OK IDLE WT -20000\r\n"},
          {S::Write, kClear},
          {S::Bytewise, "@01 0 OK IDLE -- WT\r\n"},
          {S::Box, ""}},
         "",
         "a temperature warning (WT): check its ventilation."},
        {"voltage: the command in two writes, the answer in chunks",
         {{S::Write, "/"},
          {S::Write, "1 0 warnings clear\n"},
          {S::Read, "@01 0 OK ID"},
          {S::Read, "LE -- WV\r"},
          {S::Read, "\n"},
          {S::Box, ""}},
         "",
         "a supply voltage warning (WV): check its power supply."},
        {"both, among other codes",
         {{S::Write, kClear}, {S::Bytewise, "@01 0 OK IDLE -- WR WT WV\r\n"}, {S::Box, ""}},
         "",
         "(WV and WT)"},
        {"the tap before a stale look",
         {{S::Write, kClear}, {S::Bytewise, "@01 0 OK IDLE -- WT\r\n"}, {S::Box, ""}},
         "WV",
         "(WT)"},
        {"a checksum field is dropped, not read",
         {{S::Write, kClear}, {S::Bytewise, "@01 0 OK IDLE -- WV:5A\r\n"}, {S::Box, ""}},
         "",
         "(WV)"},
        {"a code in the warning flag is no data",
         {{S::Write, kClear}, {S::Bytewise, "@01 0 OK IDLE WV WT\r\n"}, {S::Box, ""}},
         "",
         "(WT)"},
        {"a garbled answer to the first clear, the box after the second",
         {{S::Write, kClear},
          {S::Bytewise, "\xff\x80WV@#\r\n"},
          {S::Write, kClear},
          {S::Bytewise, "@01 0 OK IDLE -- WT\r\n"},
          {S::Box, ""}},
         "",
         "(WT)"},
        {"another handle's bytes in between",
         {{S::Write, kClear},
          {S::Bytewise, "@01 0 OK I"},
          {S::Read, "@01 0 OK IDLE -- WV\r\n", 2},
          {S::Bytewise, "DLE -- WT\r\n"},
          {S::Box, ""}},
         "",
         "(WT)"},
        {"another command is no warnings clear",
         {{S::Write, "/1 0 warnings\n"}, {S::Bytewise, "@01 0 OK IDLE -- WV\r\n"}, {S::Box, ""}},
         "",
         "(WV or WT)"},
        {"the answer lost mid-line: not joined to the line that comes later",
         {{S::Write, kClear},
          {S::Bytewise, "@01 0 OK IDLE -- W"},
          {S::Silence, ""},
          {S::Bytewise, "@01 0 OK IDLE -- WV\r\n"},
          {S::Box, ""}},
         "",
         "(WV or WT)"},
        {"lost mid-line, then asked again",
         {{S::Write, kClear},
          {S::Bytewise, "@01 0 OK IDLE -- W"},
          {S::Silence, ""},
          {S::Write, kClear},
          {S::Bytewise, "@01 0 OK IDLE -- WT\r\n"},
          {S::Box, ""}},
         "",
         "(WT)"},
        {"the tap saw nothing: the look says which", {{S::Box, ""}}, "WR WV", "(WV)"},
        {"the tap saw nothing, nor did the look",
         {{S::Box, ""}},
         "",
         "a supply voltage or temperature warning (WV or WT): check its power supply and "
         "ventilation."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DriverRecord record;
        Play(r.steps, &record);
        ASSERT_TRUE(record.faultWarning);
        LineLook before;
        before.done = true;
        before.answered = true;
        before.warnings = r.warningsLooked;
        CallJudge judge(TakenSettings{}, before, nullptr);
        const std::vector<Diagnosis> d = judge.Called(record, 0, true, "watch");
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].mistake, Mistake::FaultWarning);
        EXPECT_NE(d[0].text.find(r.named), std::string::npos) << d[0].text;
    }
}

TEST(LineTap, LinesAsTheDriverTakesThem) {
    LineTap tap;
    tap.Wrote(1, "/1 0 warnings clear\n", true, 1);
    tap.Read(1, "@01 0 OK IDLE -- WT:7F\r", true, 2);
    tap.Read(1, "\n", true, 3);
    tap.Read(1, "\n", true, 4);       // a lone line feed: no line to the driver
    tap.Read(1, "@01 0 O", true, 5);  // cut by a refused read
    tap.Read(1, "", false, 6);
    tap.Wrote(1, "/1 2 get", false, 7);  // a refused write ends its command line
    ASSERT_EQ(tap.Lines().size(), 5u);
    const TapLine& answer = tap.Lines()[1];
    EXPECT_EQ(answer.bytes, "@01 0 OK IDLE -- WT:7F\r\n");
    EXPECT_FALSE(answer.sent);
    EXPECT_TRUE(answer.complete);
    EXPECT_EQ(answer.micros, 3u);
    EXPECT_FALSE(tap.Lines()[2].complete);
    EXPECT_EQ(tap.Lines()[3].bytes, "@01 0 O");
    EXPECT_FALSE(tap.Lines()[3].complete);
    EXPECT_TRUE(tap.Lines()[4].sent);
    EXPECT_FALSE(tap.Lines()[4].complete);
    std::string data;
    ASSERT_TRUE(ReplyData(answer.bytes, &data));
    EXPECT_EQ(data, "WT");
    EXPECT_FALSE(ReplyData("WT\r\n", &data));  // the driver decodes no such line
}

TEST(LineTap, StaysBoundedWhateverTheControllerSends) {
    LineTap tap;
    // A controller that never ends its line: cut at the driver's line size, as the driver
    // gives up on it (a line feed as the 64th byte included).
    tap.Read(1, std::string(ondak::kLineBytes - 1, 'x') + "\n", true, 1);
    ASSERT_EQ(tap.Lines().size(), 1u);
    EXPECT_FALSE(tap.Lines()[0].complete);
    for (int i = 0; i < 2000; ++i) tap.Read(1, std::string(100, 'y'), true, 2 + i);
    for (int i = 0; i < 500; ++i) tap.Read(static_cast<std::uintptr_t>(10 + i), "@", true, 3000);
    tap.Read(1, "z\r\n", true, 5000);
    EXPECT_EQ(static_cast<int>(tap.Lines().size()), kTapLines);
    EXPECT_GT(tap.Dropped(), 3000);
    for (const TapLine& line : tap.Lines()) {
        EXPECT_LE(line.bytes.size(), static_cast<std::size_t>(ondak::kLineBytes));
    }
    EXPECT_EQ(tap.Lines().back().bytes, "z\r\n");

    // The answers kept for the fault boxes are bounded too.
    DriverRecord record;
    for (int i = 0; i < 20; ++i) {
        record.lines.Wrote(1, kClear, true, 1);
        record.lines.Read(1, "@01 0 OK IDLE -- WV\r\n", true, 2);
        NoteFaultBox(&record);
    }
    EXPECT_EQ(record.faultAnswers.size(), kFaultAnswers);
}

}  // namespace
}  // namespace setupkit
