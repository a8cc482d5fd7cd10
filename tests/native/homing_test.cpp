// Start-up homing: the commands by home mode, the busy poll, warnings and failures.
#include "link/homing.h"

#include <memory>
#include <string>
#include <vector>

#include "common/texts.h"
#include "driver/exports.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

// A device number other than the default shows that homing addresses the configured
// device, and axis 0 of it, never a configured axis.
constexpr int kDevice = 7;

std::string Cmd(const std::string& command) {
    return "/" + std::to_string(kDevice) + " 0 " + command;
}
const std::string kFindRange = Cmd("tools findrange");
const std::string kWarnings = Cmd("warnings");
const std::string kClear = Cmd("warnings clear");
const std::string kPoll = Cmd("");

std::string Status(const std::string& status, const std::string& warning = "--") {
    return Answer(kDevice, 0, "0", warning, status);
}

class HomingTest : public FakeTest {
  protected:
    void SetUp() override {
        FakeTest::SetUp();
        Prepare(HomeMode::Always);
    }
    void Prepare(HomeMode mode) {
        port = &f.AddPort("COM1");
        line = OpenLine();
        ctl = std::make_unique<Controller>(*port);
        Use(kDevice, 2, 1, mode);
    }
    void Again(HomeMode mode = HomeMode::Always) {
        Fresh();
        Prepare(mode);
    }
    // For the runs through OpenDriver: the settings file instead of the record, and the
    // port free for the driver to open.
    void UseFile(const char* home) {
        os::CloseHandle(line);
        line = kInvalidHandle;
        WriteSettings(ValidSettings(
            {{"device/number", std::to_string(kDevice)}, {"MM/home on startup", home}}));
    }
    void ExpectHomingBox() const { ExpectBoxes({{N(text::kCommError), text::kHomingCaption}}); }

    Port* port = nullptr;
    Handle line = kInvalidHandle;
    std::unique_ptr<Controller> ctl;
};

TEST_F(HomingTest, CommandsByHomeMode) {
    const struct {
        HomeMode mode;
        const char* warnings;  // data of the "warnings" answer
        std::vector<std::string> commands;
    } rows[] = {
        {HomeMode::Always, "--", {kFindRange}},
        {HomeMode::IfNecessary, "WR", {kWarnings, kFindRange}},
        {HomeMode::IfNecessary, "02 FD WR NI", {kWarnings, kFindRange}},
        {HomeMode::IfNecessary, "01 NI", {kWarnings}},
        {HomeMode::IfNecessary, "01 wr", {kWarnings}},
        {HomeMode::Never, "WR", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.mode)) + " " + row.warnings);
        Again(row.mode);
        ctl->On(kWarnings, Answer(kDevice, 0, row.warnings, "WR"));
        ctl->On(kFindRange, Status("IDLE"));
        EXPECT_EQ(RunStartupHoming(line, kDevice, row.mode), LinkResult::kOk);
        EXPECT_EQ(ctl->Commands(), row.commands);
        EXPECT_TRUE(f.boxes.empty());
        EXPECT_TRUE(f.sleeps.empty());
    }
}

// Exchange, wait, test: every poll reply, the last one included, is followed by a wait.
TEST_F(HomingTest, PollsWhileBusyWaitingAfterEachReply) {
    for (const int k : {0, 1, 3}) {
        SCOPED_TRACE(k);
        Again();
        ctl->On(kFindRange, Status("BUSY"));
        std::vector<std::string> polls(static_cast<std::size_t>(k), Status("BUSY"));
        polls.push_back(Status("IDLE", "WR"));  // a poll's warning flag is not looked at
        ctl->On(kPoll, polls);
        EXPECT_EQ(HomeStage(line, kDevice), LinkResult::kOk);
        std::vector<std::string> commands{kFindRange};
        commands.insert(commands.end(), static_cast<std::size_t>(k + 1), kPoll);
        EXPECT_EQ(ctl->Commands(), commands);
        EXPECT_EQ(f.sleeps, std::vector<std::uint32_t>(static_cast<std::size_t>(k + 1), 100u));
        EXPECT_EQ(f.journal.back().call, Call::Sleep);
    }
}

TEST_F(HomingTest, FlaggedFindRangeReplyClearsWarningsOnceBeforeTheBusyTest) {
    const struct {
        const char* cleared;  // data of the "warnings clear" answer; null: no answer
        LinkResult result;
        std::vector<std::string> commands;
        bool faultBox;
    } rows[] = {
        {"WR", LinkResult::kOk, {kFindRange, kClear, kPoll}, false},
        // fault shown, homing goes on
        {"WR WV", LinkResult::kOk, {kFindRange, kClear, kPoll}, true},
        // fails without a box of its own
        {nullptr, LinkResult::kSilence, {kFindRange, kClear}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cleared ? row.cleared : "<no answer>");
        Again();
        ctl->On(kFindRange, Status("BUSY", "WR"));
        if (row.cleared) ctl->On(kClear, Answer(kDevice, 0, row.cleared, "WR"));
        ctl->On(kPoll, Status("IDLE", "WR"));
        EXPECT_EQ(HomeStage(line, kDevice), row.result);
        EXPECT_EQ(ctl->Commands(), row.commands);
        if (row.faultBox) {
            ExpectBoxes({{N(text::kFaultWarning), text::kWarningCaption}});
        } else {
            EXPECT_TRUE(f.boxes.empty());
        }
        if (row.result != LinkResult::kOk) {
            EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kErrorReceiving)});
        }
    }

    // Through the start-up stage, the failed clearing shows the homing box.
    Again();
    ctl->On(kFindRange, Status("BUSY", "WR"));
    EXPECT_EQ(RunStartupHoming(line, kDevice, HomeMode::Always), LinkResult::kSilence);
    ExpectHomingBox();
}

TEST_F(HomingTest, FaultDuringHomingStillOpensTheDriver) {
    UseFile("always");
    ctl->On(kFindRange, Status("IDLE", "WV"));
    ctl->On(kClear, Answer(kDevice, 0, "WV", "WV"));
    std::int32_t handle = 0;
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_NE(handle, kInvalidHandle);
    ExpectBoxes({{N(text::kFaultWarning), text::kWarningCaption}});
}

// Every failure of homing ends the open with the homing box, the line closed and the
// handle at -1; OpenDriver still returns 1.
TEST_F(HomingTest, FailuresThroughOpenDriver) {
    const struct {
        const char* what;
        const char* home;
        bool findRange;  // answered, BUSY
        std::vector<std::string> commands;
        std::vector<std::string> debug;
    } rows[] = {
        {"findrange fails",
         "always",
         false,
         {kFindRange},
         {N(text::kErrorReceiving), "Failed Ondak stage command tools findrange.\n"}},
        {"poll fails",
         "always",
         true,
         {kFindRange, kPoll},
         {N(text::kErrorReceiving), N(text::kStatusFailed)}},
        {"warnings fails", "if necessary", false, {kWarnings}, {N(text::kErrorReceiving)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Again();
        UseFile(row.home);
        if (row.findRange) ctl->On(kFindRange, Status("BUSY"));
        std::int32_t handle = 0;
        EXPECT_EQ(OpenDriver(&handle), 1);
        EXPECT_EQ(handle, kInvalidHandle);
        ExpectHomingBox();
        EXPECT_EQ(ctl->Commands(), row.commands);
        std::vector<std::string> debug{N(text::kTraceOpenDriver)};
        debug.insert(debug.end(), row.debug.begin(), row.debug.end());
        EXPECT_EQ(f.WideDebug(), debug);
        EXPECT_TRUE(f.openHandles.empty());
    }
}

// A controller that is busy for ever does not hold the open for ever: after 6000 polls,
// 10 minutes of 100 ms waits, homing gives up. The fake's Sleep does not wait, so this
// takes no real time.
TEST_F(HomingTest, BusyForEverEndsAfterThePollBound) {
    UseFile("always");
    ctl->On(kFindRange, Status("BUSY"));
    ctl->On(kPoll, Status("BUSY"));
    std::int32_t handle = 0;
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_EQ(handle, kInvalidHandle);
    ExpectHomingBox();
    EXPECT_EQ(f.sleeps.size(), 6000u);
    EXPECT_EQ(port->lines.size(), 1u + 6000u);  // findrange and the polls
    EXPECT_EQ(f.WideDebug(),
              (std::vector<std::string>{
                  N(text::kTraceOpenDriver),
                  "Ondak: HomeStage(): homing did not finish within 10 minutes.\n"}));
    EXPECT_TRUE(f.openHandles.empty());
}

}  // namespace
}  // namespace ondak::testing
