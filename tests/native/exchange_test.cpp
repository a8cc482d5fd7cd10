// One command exchange, the decoding of the controller's lines, and warnings.
#include "link/exchange.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/texts.h"
#include "fixture.h"
#include "link/serial.h"

namespace ondak::testing {
namespace {

// Checks the link layer from the inside out: first the functions that work on text alone, then
// whole exchanges and the clearing of warnings over a fake port with a scripted controller.
// Replies are compared as one flat string of all their fields, so a table row can state a complete
// reply. To show that a failed call wrote nothing, a reply is first filled with a fixed byte
// pattern and compared with it afterwards. The exchange tests rebuild the machine for each table
// row, because queued input, scripts and debug lines would otherwise run over into the next one.
std::string Describe(const StageReply& r) {
    return std::string(1, r.kind) + " " + std::to_string(r.device) + " " + std::to_string(r.axis) +
           " " + r.replyFlag + "|" + r.status + "|" + r.warningFlag + "|" + r.data;
}

// Filling the raw bytes covers every field at once, including one added later. This needs
// StageReply to stay a plain structure without pointers or strings of its own.
StageReply Sentinel() {
    StageReply r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

// Compares bytes and not fields, so text left behind a terminator counts as a change too.
bool Untouched(const StageReply& r) {
    const StageReply s = Sentinel();
    return std::memcmp(&r, &s, sizeof r) == 0;
}

// The line in a heap block of exactly its size, so that a read past its terminator is
// caught by the address sanitizer.
std::unique_ptr<char[]> Exact(const std::string& line) {
    // One byte more than the text, for the terminator that c_str() supplies.
    std::unique_ptr<char[]> p(new char[line.size() + 1]);
    std::memcpy(p.get(), line.c_str(), line.size() + 1);
    return p;
}

// The two marks separate two kinds of failure: a line refused before anything is stored, and one
// refused part way, when some fields may already be filled. For the second kind the table promises
// nothing about the contents.
constexpr const char* kUntouched = "<untouched>";
constexpr const char* kAny = "<any>";

TEST(DecodeReply, Table) {
    // The longest data that is accepted; one character more is malformed for "@" and "#" lines
    // alike.
    const std::string d128(128, 'd');
    // In "@01  OK IDLE -- 55" the empty second token becomes axis 0 and the rest still fits. In
    // "@01 2  OK IDLE -- 5" the empty token becomes the reply flag, so "IDLE" lands in the
    // two-character warning flag and the line is malformed. In "@00000129 OK ..." the first seven
    // characters give device 1, the "2" is passed over and the axis is read from "9".
    const struct {
        std::string line;
        int result;
        std::string reply;  // Describe() of the reply, kUntouched or kAny
    } rows[] = {
        // "@": reply flag, status, warning flag, then data as the rest of the line.
        {"@01 2 XX BUSY -- 250", 0, "@ 1 2 XX|BUSY|--|250"},
        {"@01 2 OK IDLE -- 0", 0, "@ 1 2 OK|IDLE|--|0"},
        {"@01 2 OK IDL -- 0", kErrMalformed, kUntouched},
        {"@01 2 OK IDLE -- 250:7F", 0, "@ 1 2 OK|IDLE|--|250:7F"},
        {"@01 2 OK IDLE -- a  b ", 0, "@ 1 2 OK|IDLE|--|a  b "},
        {"@01 22 OK BUSY -- ", 0, "@ 1 22 OK|BUSY|--|"},
        {"@01 2 OK BUSY -- " + d128, 0, "@ 1 2 OK|BUSY|--|" + d128},
        {"@01 2 OK BUSY -- " + d128 + "d", kErrMalformed, kAny},
        // Two blanks give an empty token, and every later field moves on by one.
        {"@01  OK IDLE -- 55", 0, "@ 1 0 OK|IDLE|--|55"},
        {"@01 2  OK IDLE -- 5", kErrMalformed, kAny},
        // Of a long first token 7 characters count; its 8th is passed over.
        {"@00000129 OK BUSY -- 5", 0, "@ 1 9 OK|BUSY|--|5"},
        // The device number follows the kind character.
        {"@ 2 OK BUSY -- 2500", 0, "@ 0 2 OK|BUSY|--|2500"},
        {"@-3 2 OK BUSY -- 250", 0, "@ -3 2 OK|BUSY|--|250"},
        // Field widths.
        {"@01 2 XXX BUSY -- 250", kErrMalformed, kAny},
        {"@01 2 OK BUSYX -- 250", kErrMalformed, kAny},
        {"@01 2 OK BUSY --- 250", kErrMalformed, kAny},
        // A line long enough only through long early tokens lacks its later fields.
        {"@0000001 2 XX BUSY", kErrMalformed, kAny},
        {"@000000000001 2 OK --", kErrMalformed, kAny},
        {"@000000000001 2 OK", kErrMalformed, kAny},
        {"!000000000001 2", kErrMalformed, kAny},
        {"#0000000001", kErrMalformed, kAny},
        {"#012345", kErrMalformed, kAny},  // seven characters, and no axis after them
        // "!": no reply flag, no data, whatever follows the warning flag.
        {"!01 2 BUSY --", 0, "! 1 2 |BUSY|--|"},
        {"!0001 2 BUSY ", 0, "! 1 2 |BUSY||"},  // the line ends where the warning flag begins
        {"!01 2 BUSY -- WR 12 34", 0, "! 1 2 |BUSY|--|"},
        {"!01 2 BUSY -", kErrMalformed, kUntouched},
        {"!01 2 BUSYX --", kErrMalformed, kAny},
        {"!01 2 BUSY ---", kErrMalformed, kAny},
        // "#": data is the whole rest, blanks included.
        {"#01 0 12 34", 0, "# 1 0 |||12 34"},
        {"#01 0 x", 0, "# 1 0 |||x"},
        {"#01 0 ", kErrMalformed, kUntouched},
        {"#01 0 " + d128, 0, "# 1 0 |||" + d128},
        {"#01 0 " + d128 + "d", kErrMalformed, kAny},
        // Neither kind.
        {"", kErrMalformed, kUntouched},
        {"X01 2 OK BUSY -- 250", kErrMalformed, kUntouched},
        {" @01 2 OK BUSY -- 250", kErrMalformed, kUntouched},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("\"" + row.line + "\"");
        // Refilled for each row, so that a field the decoder forgets shows up as pattern bytes and
        // not as a value from the row before.
        StageReply r = Sentinel();
        const auto line = Exact(row.line);
        EXPECT_EQ(DecodeReply(line.get(), &r), row.result);
        // Rows marked kAny fall through both branches, and their result code is all that is
        // checked.
        if (row.reply == kUntouched) {
            EXPECT_TRUE(Untouched(r));
        } else if (row.reply != kAny) {
            EXPECT_EQ(Describe(r), row.reply);
        }
    }
}

TEST(DecodeReply, AbsentArguments) {
    StageReply r = Sentinel();
    // Without a line the reply stays as it was; without a reply there is nowhere to store one.
    // Both give the same code.
    EXPECT_EQ(DecodeReply(nullptr, &r), kErrAbsent);
    EXPECT_TRUE(Untouched(r));
    EXPECT_EQ(DecodeReply("@01 2 OK IDLE -- 0", nullptr), kErrAbsent);
}

TEST(DropChecksum, OnlyAColonThirdFromTheEndCuts) {
    // The position of the colon decides, not what follows it. "1:2:34" has its second colon third
    // from the end and becomes "1:2", while "a:bcd" has a "b" there and stays whole. Text shorter
    // than three characters, such as ":7", is left alone.
    const struct {
        const char* data;
        const char* left;
    } rows[] = {
        {"250:7F", "250"}, {":7F", ""},        {":7", ":7"},   {"7F", "7F"}, {"", ""},
        {"1:2:34", "1:2"}, {"a:bcd", "a:bcd"}, {"ab:", "ab:"}, {":::", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        // The text is cut in place, so the literal is copied into a writable buffer, with room for
        // the longest data of 128 characters and its terminator.
        char data[129];
        std::strcpy(data, row.data);
        DropChecksum(data);
        EXPECT_STREQ(data, row.left);
    }
}

TEST(LeadingInteger, Table) {
    // One sign is allowed and a digit must follow it directly, so "- 5" and "+-5" give 0. Values
    // beyond 32 bits stop at the nearest limit and do not wrap, however many digits follow.
    const struct {
        const char* text;
        std::int32_t value;
    } rows[] = {
        {"-123", -123},
        {"12abc", 12},
        {"   42", 42},
        {"\t 7 8", 7},
        {" \t\n\v\f\r-9", -9},  // every blank the C library counts as space
        {"\b9", 0},             // but not the characters on either side of \t..\r
        {"\0169", 0},           // \016, then 9
        {"+7", 7},
        {"word", 0},
        {"", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LeadingInteger(row.text), row.value);
    }
}

// The command line on its own: the length rule is that of the 64-byte line buffer, and a
// line that would not fit leaves the empty text, never a cut command.
TEST(FormatCommandLine, Table) {
    // The result is the length with the line feed but without the terminator: "/7 0 warnings\n" is
    // 5 + 8 + 1 = 14. An absent command is refused and leaves the empty text, while an empty
    // command is valid and gives "/1 0 \n".
    const struct {
        std::int32_t device;
        std::int32_t axis;
        const char* command;
        int result;
        std::string line;
    } rows[] = {
        {7, 0, "warnings", 14, "/7 0 warnings\n"},
        {1, 0, "", 6, "/1 0 \n"},
        {-1, -2, "x", 9, "/-1 -2 x\n"},
        {1, 2, nullptr, kErrAbsent, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        CommandLine out;
        // Prefilled with letters, so an output that was not set, or has no terminator, cannot pass
        // for the empty text.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(FormatCommandLine(row.device, row.axis, row.command, out), row.result);
        EXPECT_EQ(std::string(out), row.line);
    }
    // With the terminator the 63 characters fill the buffer exactly, so 57 is the longest command
    // for a one-digit device and axis.
    const std::string fits(57, 'c');  // "/1 2 " + 57 + "\n" = 63 characters
    CommandLine out;
    EXPECT_EQ(FormatCommandLine(1, 2, fits.c_str(), out), 63);
    EXPECT_EQ(std::string(out), "/1 2 " + fits + "\n");
    // The buffer still holds the line from the call before, so the empty text shows that a refusal
    // clears it.
    EXPECT_EQ(FormatCommandLine(1, 2, (fits + "c").c_str(), out), kErrTooLong);
    EXPECT_STREQ(out, "");
    // Each number takes 11 characters here, so the same command now makes a line of 83. The limit
    // applies to the finished line, not to the command alone.
    EXPECT_EQ(FormatCommandLine(INT32_MIN, INT32_MIN, fits.c_str(), out), kErrTooLong);
}

class QueryTest : public FakeTest {
  protected:
    void SetUp() override { Again(); }
    // A fresh machine with the port open, for each row of a table.
    void Again() {
        // Fresh() must come first, as the port and the handle taken after it belong to the new
        // machine. Replies and failures are arranged after Again() for the same reason.
        Fresh();
        port = &f.AddPort("COM1");
        line = OpenLine();
    }
    Port* port = nullptr;
    Handle line = kInvalidHandle;
};

TEST_F(QueryTest, FramesTheLineEchoesItThenSendsItInOneWrite) {
    const struct {
        std::int32_t device;
        std::int32_t axis;
        std::string command;
        std::string sent;
    } rows[] = {
        {1, 2, "get pos", "/1 2 get pos\n"},
        {1, 0, "", "/1 0 \n"},
        {99, 9, "move abs -2147483648", "/99 9 move abs -2147483648\n"},
        {1, 2, std::string(57, 'c'), "/1 2 " + std::string(57, 'c') + "\n"},  // 63
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent);
        Again();
        // The script stays in force after this temporary controller is gone. Its key is the sent
        // line without the line feed. Each row gets the same reply from device 1, axis 2, even the
        // one sent to device 99, so the exchange does not match a reply to the address it asked.
        Controller(*port).On(row.sent.substr(0, row.sent.size() - 1), "@01 2 OK IDLE -- 250:7F");
        StageReply r = Sentinel();
        EXPECT_EQ(QueryCommand(row.device, row.axis, row.command.c_str(), line, &r),
                  LinkResult::kOk);
        // The checksum is gone here, although DecodeReply() on its own keeps ":7F" in the data:
        // the exchange removes it after decoding.
        EXPECT_EQ(Describe(r), "@ 1 2 OK|IDLE|--|250");
        // A single entry proves that the line, its line feed included, went out in one write and
        // not in pieces.
        EXPECT_EQ(Calls(Call::WriteFile), std::vector<std::string>{row.sent});
        EXPECT_EQ(f.NarrowDebug(), std::vector<std::string>{row.sent});
        EXPECT_TRUE(f.WideDebug().empty());
        // The loop finds the journal positions of the two calls. If either were absent its index
        // would stay 0 and could not satisfy the comparison in a misleading way when the write is
        // the missing one.
        std::size_t echo = 0;
        std::size_t write = 0;
        for (std::size_t i = 0; i < f.journal.size(); ++i) {
            if (f.journal[i].call == Call::OutputDebugStringA) echo = i;
            if (f.journal[i].call == Call::WriteFile) write = i;
        }
        EXPECT_LT(echo, write) << "echoed before it is written";
    }
}

TEST_F(QueryTest, CommandThatWouldNotFitIsRefusedUnsent) {
    StageReply r = Sentinel();
    // 58 characters make a line of 64, which leaves no room for the terminator. The refusal comes
    // before the echo and the write, so neither may show.
    EXPECT_EQ(QueryCommand(1, 2, std::string(58, 'c').c_str(), line, &r), LinkResult::kTooLong);
    EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kCommandTooLong)});
    EXPECT_TRUE(f.NarrowDebug().empty());
    EXPECT_EQ(Count(Call::WriteFile), 0u);
    EXPECT_TRUE(Untouched(r));
}

TEST_F(QueryTest, EachFailureWritesOneDebugLine) {
    static constexpr char kSending[] = "Ondak: QueryCommand(): error sending.\n";
    static constexpr char kReceiving[] = "Ondak: QueryCommand(): error receiving.\n";
    static constexpr char kDecoding[] = "Ondak: QueryCommand(): error decoding.\n";
    // Reading and decoding split the short inputs between them: a bare "\n" is no line at all,
    // while "\r\n" is a complete but empty line that fails in decoding. The line of 62 characters
    // is 17 of header and 45 digits; with "\r\n" it comes to 64 and is too long.
    const struct {
        const char* what;
        // Runs on the row's own fresh machine, so each failure is set up just before the one query
        // it is meant for.
        void (*arrange)(FakeOs&, Port&);
        const char* debug;
        bool replyUntouched;
        LinkResult result;
    } rows[] = {
        {"write refused", [](FakeOs& f, Port&) { f.FailNth(Call::WriteFile); }, kSending, true,
         LinkResult::kRefused},
        {"write short",
         [](FakeOs& f, Port&) { f.FailNth(Call::WriteFile, 1, fake::Failure::ShortWrite); },
         kSending, true, LinkResult::kShortWrite},
        {"silence", [](FakeOs&, Port&) {}, kReceiving, true, LinkResult::kSilence},
        {"read refused",
         [](FakeOs& f, Port& p) {
             p.Queue("@01 2 OK IDLE -- 250\r\n");
             // Two reads succeed before the third is refused, so the line is broken off after it
             // has begun. The caller's reply must still be untouched.
             f.FailNth(Call::ReadFile, 3);
         },
         kReceiving, true, LinkResult::kRefused},
        {"line of 62 characters",
         [](FakeOs&, Port& p) { p.Queue("@01 2 OK IDLE -- " + std::string(45, '9') + "\r\n"); },
         kReceiving, true, LinkResult::kTooLong},
        {"bare line feed", [](FakeOs&, Port& p) { p.Queue("\n"); }, kReceiving, true,
         LinkResult::kNoLine},
        {"empty line", [](FakeOs&, Port& p) { p.Queue("\r\n"); }, kDecoding, true,
         LinkResult::kMalformed},
        {"reply flag too wide", [](FakeOs&, Port& p) { p.Queue("@01 2 XXX BUSY -- 250\r\n"); },
         kDecoding, false, LinkResult::kMalformed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Again();
        row.arrange(f, *port);
        StageReply r = Sentinel();
        EXPECT_EQ(QueryCommand(1, 2, "get pos", line, &r), row.result);
        EXPECT_EQ(f.WideDebug(), std::vector<std::string>{row.debug});
        // Only the row with the wide reply flag skips this check: its line is read whole and fails
        // while its fields are being stored.
        if (row.replyUntouched) {
            EXPECT_TRUE(Untouched(r));
        }
        EXPECT_TRUE(f.boxes.empty());
    }
}

// A line already waiting is the answer, whatever its kind; one line is read per command.
TEST_F(QueryTest, LineWaitingInTheInputIsTakenAsTheAnswer) {
    Controller(*port).On("/1 2 get pos", "@01 2 OK IDLE -- 250");
    // Queued before the first command, so it is ahead of that command's own answer in the input.
    port->Queue("!01 0 IDLE WR\r\n");
    StageReply r = Sentinel();
    EXPECT_EQ(QueryCommand(1, 2, "get pos", line, &r), LinkResult::kOk);
    EXPECT_EQ(Describe(r), "! 1 0 |IDLE|WR|");
    // The second query takes the answer to the first one, and its own answer is left waiting. A
    // stray line thus shifts later replies by one, as nothing empties the input before a command
    // is sent.
    EXPECT_EQ(QueryCommand(1, 2, "get pos", line, &r), LinkResult::kOk);
    EXPECT_STREQ(r.data, "250");
    // Exactly one complete line remains, "\r\n" included, so no query read beyond the line it
    // took.
    EXPECT_EQ(port->input.size(), std::string("@01 2 OK IDLE -- 250\r\n").size());
}

TEST_F(QueryTest, ClearWarnings) {
    // "WV" or "WT" anywhere in the data is a fault, even run together with another flag as in
    // "WTWR", but lower case does not count. The checksum goes first, so "WR:WT" is searched as
    // "WR" and is no fault.
    const struct {
        const char* data;  // null: no answer
        LinkResult result;
    } rows[] = {
        {"WV", LinkResult::kFault},       {"WT", LinkResult::kFault},
        {"01 WR WV", LinkResult::kFault}, {"WTWR", LinkResult::kFault},
        {"WV:7F", LinkResult::kFault},    {"WR", LinkResult::kOk},
        {"wv", LinkResult::kOk},          {"wt", LinkResult::kOk},
        {"--", LinkResult::kOk},          {"WR:WT", LinkResult::kOk},  // checksum
        {nullptr, LinkResult::kSilence},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data ? row.data : "<no answer>");
        Again();
        Controller ctl(*port);
        // The reply's own warning flag is "WR" in every answered row, while the results differ, so
        // it is the data that decides.
        if (row.data != nullptr) ctl.On("/7 0 warnings clear", Answer(7, 0, row.data, "WR"));
        EXPECT_EQ(ClearWarnings(7, line), row.result);
        EXPECT_EQ(ctl.Commands(), std::vector<std::string>{"/7 0 warnings clear"});
        // A fault is just returned here. The box is a separate step, ShowFaultWarning(), left to
        // the caller.
        EXPECT_TRUE(f.boxes.empty());
        if (row.result == LinkResult::kSilence) {
            EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kErrorReceiving)});
        }
    }
}

TEST_F(QueryTest, FaultWarningBox) {
    ShowFaultWarning();
    ExpectBoxes({{N(text::kFaultWarning), text::kWarningCaption}});
}

}  // namespace
}  // namespace ondak::testing
