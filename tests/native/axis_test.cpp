// The axis operations through the exports, with a scripted controller.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/texts.h"
#include "driver/exports.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

// Calls the exported axis functions on a fake machine whose controller answers just the command
// lines scripted for it, then checks the result, the output values, the commands received, the
// debug lines and the message boxes. Replies are scripted before the export is called, and a
// command with no script gets no answer, which is how a dead link is played. Component index 0 is
// expected to reach kAxisX and index 1 kAxisY. Boxes, debug lines and received commands pile up on
// the fake machine, so a table test calls Again() at the start of each row.
constexpr int kDevice = 7;
// The two axis numbers differ from each other, from the device number and from the indices 0 and
// 1, so a mixed-up index or axis shows in the command text: index 0 must give "/7 4 ...", index 1
// "/7 3 ...".
constexpr int kAxisX = 4;
constexpr int kAxisY = 3;
// The positions and limits expected here are whole numbers, so an output that still holds this
// fraction was not written by the export.
constexpr double kUnset = -777.5;

class AxisTest : public FakeTest {
  protected:
    // The base class goes first because Prepare() adds a port to the fake machine it sets up.
    void SetUp() override {
        FakeTest::SetUp();
        Prepare();
    }
    // The port has to exist before the line is opened on it and before the controller is bound to
    // it.
    void Prepare() {
        port = &f.AddPort("COM1");
        line = OpenLine();
        ctl = std::make_unique<Controller>(*port);
        Use(kDevice, kAxisX, kAxisY);
    }
    // After Fresh() the port, the handle and the controller script of the previous row no longer
    // count, so Prepare() replaces all three. A test must script its replies after this call, not
    // before.
    void Again() {
        Fresh();
        Prepare();
    }

    // These helpers build the exact text used both as the script key and as the expected entry in
    // Commands(), so a change in the driver's wording fails on both sides.
    static std::string Min(int axis = kAxisX) { return Cmd(axis, "get limit.min"); }
    static std::string Max(int axis = kAxisX) { return Cmd(axis, "get limit.max"); }
    static std::string Move(const std::string& value, int axis = kAxisX) {
        return Cmd(axis, "move abs " + value);
    }
    // Warnings are cleared on axis 0, whichever axis sent the flagged reply.
    static std::string Clear() { return Cmd(0, "warnings clear"); }
    // Cmd(4, "get pos") gives "/7 4 get pos". The line feed that ends the line on the wire is left
    // out, as script keys and Commands() do not carry it.
    static std::string Cmd(int axis, const std::string& command) {
        return "/" + std::to_string(kDevice) + " " + std::to_string(axis) + " " + command;
    }
    // Scripts both limits with an unflagged reply. Tests that need a missing answer or a warning
    // flag script the two commands themselves.
    void Range(const std::string& lower, const std::string& upper, int axis = kAxisX) {
        ctl->On(Min(axis), Answer(kDevice, axis, lower));
        ctl->On(Max(axis), Answer(kDevice, axis, upper));
    }
    // Looks for the whole line anywhere in the wide debug output, so other lines around it do not
    // matter. Tests that care about order compare the full list instead.
    bool Debugged(const WChar* text) const {
        const auto lines = f.WideDebug();
        return std::find(lines.begin(), lines.end(), N(text)) != lines.end();
    }

    // Not owned: it points at what AddPort() returned and is set again by each Prepare().
    Port* port = nullptr;
    Handle line = kInvalidHandle;
    std::unique_ptr<Controller> ctl;
};

TEST_F(AxisTest, InvalidHandleWritesOnlyTheTraceLine) {
    double a = kUnset;
    double b = kUnset;
    EXPECT_EQ(ContinuousGetPosition(kInvalidHandle, 0, &a), 0);
    EXPECT_EQ(ContinuousGetRange(kInvalidHandle, 0, &a, &b), 0);
    EXPECT_EQ(ContinuousSetPosition(kInvalidHandle, 0, 10.0), 0);
    // The full list is compared, so it also shows that the move stops before it asks for the
    // limits: that query would have added a second kTraceGetRange line, as it does in the next
    // test.
    EXPECT_EQ(f.WideDebug(),
              (std::vector<std::string>{N(text::kTraceGetPosition), N(text::kTraceGetRange),
                                        N(text::kTraceSetPosition)}));
    EXPECT_EQ(Count(Call::WriteFile), 0u);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_EQ(a, kUnset);
    EXPECT_EQ(b, kUnset);
}

TEST_F(AxisTest, IndexThatNamesNoAxisSendsNothing) {
    // The nearest values outside the valid indices 0 and 1, one on each side.
    for (const std::int32_t index : {2, -1}) {
        SCOPED_TRACE(index);
        Again();
        double a = kUnset;
        double b = kUnset;
        EXPECT_EQ(ContinuousGetPosition(line, index, &a), 0);
        EXPECT_EQ(ContinuousGetRange(line, index, &a, &b), 0);
        EXPECT_EQ(ContinuousSetPosition(line, index, 10.0), 0);
        // The handle is valid here, so the move gets as far as its own range query before the
        // index stops it. That query adds the fourth line.
        EXPECT_EQ(f.WideDebug(),
                  (std::vector<std::string>{N(text::kTraceGetPosition), N(text::kTraceGetRange),
                                            N(text::kTraceSetPosition), N(text::kTraceGetRange)}));
        EXPECT_EQ(Count(Call::WriteFile), 0u);
        EXPECT_TRUE(f.boxes.empty());
        EXPECT_EQ(a, kUnset);
    }
}

// Reading stops at the first character that is not a digit, so "12abc" gives 12 and "250:7F" gives
// 250. Data without a number is a successful 0, and 99999999999 saturates at 2147483647.
TEST_F(AxisTest, PositionIsTheLeadingIntegerOfTheData) {
    const struct {
        std::int32_t index;
        std::string reply;
        double position;
    } rows[] = {
        {0, Answer(kDevice, kAxisX, "-123"), -123.0},
        {1, Answer(kDevice, kAxisY, "12abc"), 12.0},
        {0, Answer(kDevice, kAxisX, "  42"), 42.0},
        {0, Answer(kDevice, kAxisX, "250:7F"), 250.0},
        {0, Answer(kDevice, kAxisX, "BADCOMMAND", "WR", "BUSY"), 0.0},
        {0, Answer(kDevice, kAxisX, "99999999999"), 2147483647.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        Again();
        // Must match the numbers given to Use() in Prepare(): index 0 is X, index 1 is Y.
        const int axis = row.index == 0 ? kAxisX : kAxisY;
        ctl->On(Cmd(axis, "get pos"), row.reply);
        double position = kUnset;
        EXPECT_EQ(ContinuousGetPosition(line, row.index, &position), 1);
        EXPECT_EQ(position, row.position);
        // One command and no more, even for the row whose reply carries the flag "WR": a position
        // query does not clear warnings, while a range query does.
        EXPECT_EQ(ctl->Commands(), std::vector<std::string>{Cmd(axis, "get pos")});
        EXPECT_TRUE(f.boxes.empty());
    }

    // Silence leaves the caller's value alone and is reported in the debug output without a box,
    // so a host that polls the position is not stopped by a dialog.
    Again();  // no answer
    double position = kUnset;
    EXPECT_EQ(ContinuousGetPosition(line, 0, &position), 0);
    EXPECT_EQ(position, kUnset);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_EQ(f.WideDebug(),
              (std::vector<std::string>{N(text::kTraceGetPosition), N(text::kErrorReceiving)}));
}

TEST_F(AxisTest, RangeReadsBothLimits) {
    // The upper limit carries a checksum suffix, which must not reach the number: "500:3A" is 500.
    Range("-20", "500:3A", kAxisY);
    double lower = kUnset;
    double upper = kUnset;
    EXPECT_EQ(ContinuousGetRange(line, 1, &lower, &upper), 1);
    EXPECT_EQ(lower, -20.0);
    EXPECT_EQ(upper, 500.0);
    EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(kAxisY), Max(kAxisY)}));
    EXPECT_TRUE(f.boxes.empty());
}

TEST_F(AxisTest, RangeFailures) {
    // Both limits report a failed exchange with the same box; the debug line checked at the end of
    // the loop tells them apart.
    const ExpectedBox commError{N(text::kCommError), text::kGetRangeCaption};
    const struct {
        const char* what;
        const char* minData;  // null: no answer
        const char* maxData;  // null: no answer
        std::int32_t result;
        // The lower limit is handed over as soon as it is read, so the caller gets -20 even when
        // the upper one then fails and the result is 0.
        double lower;
        double upper;
        ExpectedBox box;
        std::vector<std::string> commands;
    } rows[] = {
        {"lower limit fails", nullptr, "500", 0, kUnset, kUnset, commError, {Min(kAxisY)}},
        {"invalid axis",
         "BADAXIS",
         "500",
         0,
         kUnset,
         kUnset,
         ExpectedBox{Fill(text::kInvalidAxis, {std::to_string(kAxisY)}), text::kConfigCaption},
         {Min(kAxisY)}},
        {"upper limit fails",
         "-20",
         nullptr,
         0,
         -20.0,
         kUnset,
         commError,
         {Min(kAxisY), Max(kAxisY)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Again();
        // A null leaves the command without a script, so the controller stays silent for it.
        if (row.minData) ctl->On(Min(kAxisY), Answer(kDevice, kAxisY, row.minData));
        if (row.maxData) ctl->On(Max(kAxisY), Answer(kDevice, kAxisY, row.maxData));
        double lower = kUnset;
        double upper = kUnset;
        EXPECT_EQ(ContinuousGetRange(line, 1, &lower, &upper), row.result);
        EXPECT_EQ(lower, row.lower);
        EXPECT_EQ(upper, row.upper);
        ExpectBoxes({row.box});
        EXPECT_EQ(ctl->Commands(), row.commands);
        // The first two rows script an upper limit that is never asked for, since the command list
        // ends at the lower one. So a null maxData marks exactly the row in which the upper query
        // fails.
        EXPECT_EQ(Debugged(text::kLimitMaxFailed), row.maxData == nullptr);
    }
}

// "BADAXIS" counts only as the whole data of the first reply.
TEST_F(AxisTest, InvalidAxisIsOnlyTheWholeFirstData) {
    // "NOT BADAXIS" merely contains the word and reads as the number 0. In the upper reply even
    // the exact word is plain data and also reads as 0, so both rows succeed.
    const struct {
        const char* minData;
        const char* maxData;
        double lower;
        double upper;
    } rows[] = {{"NOT BADAXIS", "500", 0.0, 500.0}, {"-5", "BADAXIS", -5.0, 0.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.minData);
        Again();
        Range(row.minData, row.maxData);
        double lower = kUnset;
        double upper = kUnset;
        EXPECT_EQ(ContinuousGetRange(line, 0, &lower, &upper), 1);
        EXPECT_EQ(lower, row.lower);
        EXPECT_EQ(upper, row.upper);
        EXPECT_TRUE(f.boxes.empty());
    }
}

// A range reply whose warning flag is not "--" has the warnings cleared on axis 0; a
// fault among them is shown, and the query goes on whatever the clearing gave.
TEST_F(AxisTest, FlaggedRangeRepliesClearWarnings) {
    // The place of Clear() in each list is part of the check: it follows the flagged reply at
    // once, before the next limit is asked for. An empty flag counts as flagged because it differs
    // from "--". In the "WV"/"WT" row each clearing reports two faults but shows one box, which
    // makes 2 boxes and not 4.
    const struct {
        const char* minWarning;
        const char* maxWarning;
        const char* cleared;  // data of the "warnings clear" answer; null: no answer
        std::vector<std::string> commands;
        std::size_t faultBoxes;
    } rows[] = {
        {"WR", "--", "WR", {Min(), Clear(), Max()}, 0},
        {"--", "NI", "NI", {Min(), Max(), Clear()}, 0},
        {"", "--", "WR", {Min(), Clear(), Max()}, 0},
        {"WV", "WT", "WV WT", {Min(), Clear(), Max(), Clear()}, 2},
        {"WR", "--", nullptr, {Min(), Clear(), Max()}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.minWarning) + "/" + row.maxWarning);
        Again();
        ctl->On(Min(), Answer(kDevice, kAxisX, "-500", row.minWarning));
        ctl->On(Max(), Answer(kDevice, kAxisX, "500", row.maxWarning));
        // The answer to the clearing is itself flagged "WR". The expected lists hold no further
        // Clear(), so that flag must not start another one.
        if (row.cleared) ctl->On(Clear(), Answer(kDevice, 0, row.cleared, "WR"));
        double lower = kUnset;
        double upper = kUnset;
        EXPECT_EQ(ContinuousGetRange(line, 0, &lower, &upper), 1);
        EXPECT_EQ(lower, -500.0);
        EXPECT_EQ(upper, 500.0);
        EXPECT_EQ(ctl->Commands(), row.commands);
        // Builds faultBoxes equal entries; with 0 the list is empty and no box may have appeared.
        ExpectBoxes(std::vector<ExpectedBox>(row.faultBoxes,
                                             {N(text::kFaultWarning), text::kWarningCaption}));
    }
}

TEST_F(AxisTest, MoveClampsTheTargetIntoTheLimitsAndTruncates) {
    // The target is clamped first and then cut toward zero: 499.99 is within 0..500 and goes out
    // as 499, -3.7 as -3. Clamping first also brings -1e300 and infinity into integer range. With
    // crossed limits 100 and 50 the lower one is tested first: 75 is below 100 and becomes 100,
    // while 100 is not below 100 but above 50 and becomes 50.
    const struct {
        const char* lower;
        const char* upper;
        double target;
        const char* sent;
    } rows[] = {
        {"0", "500", -10, "0"},        {"0", "500", 600, "500"},
        {"0", "500", 500, "500"},      {"0", "500", 499.99, "499"},
        {"0", "500", 0, "0"},          {"-1000", "1000", 100.9, "100"},
        {"-1000", "1000", -3.7, "-3"}, {"-1000", "1000", -2.9, "-2"},
        {"100", "50", 99.9, "100"},    {"100", "50", 100, "50"},
        {"100", "50", 75, "100"},      {"100", "50", 1e9, "50"},
        {"0", "500", -1e300, "0"},     {"-5", "5", std::numeric_limits<double>::infinity(), "5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.lower) + ".." + row.upper + " " + std::to_string(row.target));
        Again();
        Range(row.lower, row.upper);
        // Just the expected move has an answer, so any other target goes unanswered and the export
        // returns 0.
        ctl->On(Move(row.sent), Answer(kDevice, kAxisX, "0"));
        EXPECT_EQ(ContinuousSetPosition(line, 0, row.target), 1);
        EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(), Max(), Move(row.sent)}));
        EXPECT_TRUE(f.boxes.empty());
    }
}

TEST_F(AxisTest, MoveAfterFlaggedRangeRepliesCostsOneClearEach) {
    ctl->On(Min(kAxisY), Answer(kDevice, kAxisY, "0", "WR"));
    ctl->On(Max(kAxisY), Answer(kDevice, kAxisY, "500", "WR"));
    ctl->On(Clear(), Answer(kDevice, 0, "WR"));
    // The move's reply is flagged too, yet the expected list ends with the move: its flag causes
    // no clearing. The target 20.5 is sent as 20.
    ctl->On(Move("20", kAxisY), Answer(kDevice, kAxisY, "0", "WR"));
    EXPECT_EQ(ContinuousSetPosition(line, 1, 20.5), 1);
    EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(kAxisY), Clear(), Max(kAxisY), Clear(),
                                                         Move("20", kAxisY)}));
}

TEST_F(AxisTest, DisconnectedStageShowsBothBoxesInOrder) {
    // Nothing is scripted. The lower limit fails, so the upper one is not asked for, but the move
    // is still tried with the unclamped target, 123.4 cut to 123. Its own failure gives the second
    // box.
    EXPECT_EQ(ContinuousSetPosition(line, 0, 123.4), 0);
    ExpectBoxes({{N(text::kCommError), text::kGetRangeCaption},
                 {N(text::kCommError), text::kSetPositionCaption}});
    EXPECT_TRUE(Debugged(text::kMoveFailed));
    EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(), Move("123")}));
}

TEST_F(AxisTest, ParkedIsTheWholeMoveData) {
    // The checksum is dropped before the comparison, so "PARKED:7F" counts as parked. Text around
    // the word, as in "NOT PARKED" or "PARKEDX", makes it an ordinary successful reply.
    const struct {
        const char* data;
        std::int32_t result;
    } rows[] = {{"PARKED", 0}, {"PARKED:7F", 0}, {"NOT PARKED", 1}, {"PARKEDX", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        Again();
        Range("0", "500");
        ctl->On(Move("10"), Answer(kDevice, kAxisX, row.data));
        EXPECT_EQ(ContinuousSetPosition(line, 0, 10), row.result);
        if (row.result == 0) {
            ExpectBoxes({{N(text::kParked), text::kSetPositionCaption}});
        } else {
            EXPECT_TRUE(f.boxes.empty());
        }
    }
}

TEST_F(AxisTest, InvalidAxisDuringMoveStillSendsTheMoveUnclamped) {
    // The invalid axis ends the range query at its first reply, which leaves the move without
    // limits: 600 goes out as it is, and the result is 1 although a box was shown.
    ctl->On(Min(), Answer(kDevice, kAxisX, "BADAXIS", "--", "IDLE"));
    ctl->On(Move("600"), Answer(kDevice, kAxisX, "0", "--", "IDLE"));
    EXPECT_EQ(ContinuousSetPosition(line, 0, 600.0), 1);
    ExpectBoxes({{Fill(text::kInvalidAxis, {std::to_string(kAxisX)}), text::kConfigCaption}});
    EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(), Move("600")}));
}

// Targets with no clamping (the range query failed): beyond 32 bits they saturate, and
// a target that is not a number sends nothing.
TEST_F(AxisTest, TargetsBeyondTheCommandRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // The fractional rows lie between the last integer in range and the next one: 2147483647.9
    // must give 2147483647 and -2147483648.9 must give -2147483648, whether by cutting or by
    // saturating.
    const struct {
        double target;
        const char* sent;  // null: nothing sent
    } rows[] = {
        {inf, "2147483647"},
        {1e12, "2147483647"},
        {2147483648.0, "2147483647"},  // 2^31, the first value beyond the range
        {2147483647.9, "2147483647"},
        {-inf, "-2147483648"},
        {-1e12, "-2147483648"},
        {-2147483649.0, "-2147483648"},  // -2^31 - 1
        {-2147483648.9, "-2147483648"},
        {std::nan(""), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        Again();
        if (row.sent) ctl->On(Move(row.sent), Answer(kDevice, kAxisX, "0"));
        EXPECT_EQ(ContinuousSetPosition(line, 0, row.target), row.sent ? 1 : 0);
        // The lower limit has no script in this loop, so each run starts with that one failed
        // query and never asks for the upper limit.
        std::vector<std::string> commands{Min()};
        if (row.sent) commands.push_back(Move(row.sent));
        EXPECT_EQ(ctl->Commands(), commands);
        // The message is spelled out here, which pins its wording; the check after the loop uses
        // the shared constant.
        EXPECT_EQ(Debugged(u"Ondak: ContinuousSetPosition(): target is not a number.\n"),
                  row.sent == nullptr);
        // The range failure is the one box in each row. A target that is not a number adds a debug
        // line but no box of its own.
        ExpectBoxes({{N(text::kCommError), text::kGetRangeCaption}});
    }

    // With limits a NaN is still not sent.
    Again();
    Range("0", "500");
    EXPECT_EQ(ContinuousSetPosition(line, 0, std::nan("")), 0);
    // The limits are read before the target is refused. Comparisons with NaN are false, so
    // clamping by comparison would not turn it into a limit, and it needs its own check.
    EXPECT_EQ(ctl->Commands(), (std::vector<std::string>{Min(), Max()}));
    EXPECT_TRUE(Debugged(text::kTargetNotANumber));
    EXPECT_TRUE(f.boxes.empty());
}

}  // namespace
}  // namespace ondak::testing
