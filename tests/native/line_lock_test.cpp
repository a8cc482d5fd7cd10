// The lock that keeps the exchanges of several threads apart, as the journal records it:
// held around each exchange and the closing of a line, never around a box or a wait;
// created once, by the open, and a failed creation fails the open as a port would.
#include <functional>
#include <string>
#include <vector>

#include "common/texts.h"
#include "driver/exports.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

class LineLockTest : public FakeTest {
  protected:
    // A fresh machine with valid settings (home mode `home`) and the controller `script`.
    void Again(const std::string& home, Script script) {
        Fresh();
        WriteSettings(ValidSettings({{"MM/home on startup", home}}));
        Controller(f.AddPort("COM1"), std::move(script));
    }

    // Walks the journal: every exchange (its echo, writes and reads) and the closing of
    // the line lie inside one hold of the lock, one exchange a hold; boxes and waits lie
    // outside every hold; the holds never nest and all end.
    void ExpectOneExchangePerHold() const {
        int depth = 0;
        int echoes = 0;
        int holds = 0;
        for (std::size_t i = 0; i < f.journal.size(); ++i) {
            const fake::Event& e = f.journal[i];
            SCOPED_TRACE("call " + std::to_string(i) + " " + fake::CallName(e.call) + " " +
                         e.detail);
            switch (e.call) {
                case Call::EnterCriticalSection:
                    EXPECT_EQ(depth, 0) << "the lock is not taken twice";
                    // Each hold begins with asking whether the lock is there.
                    ASSERT_GT(i, 0u);
                    EXPECT_EQ(f.journal[i - 1].call, Call::InterlockedCompareExchange);
                    ++depth;
                    ++holds;
                    echoes = 0;
                    break;
                case Call::LeaveCriticalSection:
                    EXPECT_EQ(depth, 1);
                    --depth;
                    // One command line per hold; a hold without one closed the line.
                    EXPECT_LE(echoes, 1);
                    if (echoes == 0) {
                        EXPECT_EQ(f.journal[i - 1].call, Call::CloseHandle);
                    }
                    break;
                case Call::OutputDebugStringA:
                    ++echoes;
                    EXPECT_EQ(depth, 1) << "an exchange outside the lock";
                    break;
                case Call::WriteFile:
                case Call::ReadFile:
                    EXPECT_EQ(depth, 1) << "an exchange outside the lock";
                    break;
                case Call::MessageBoxW:
                case Call::Sleep:
                    EXPECT_EQ(depth, 0) << "a box or a wait under the lock";
                    break;
                default:
                    break;
            }
        }
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(f.sectionsHeld, 0);
        EXPECT_GT(holds, 0);
    }
};

TEST_F(LineLockTest, HeldAroundEachExchangeAndTheCloseNeverAroundABoxOrAWait) {
    const struct {
        const char* name;
        const char* home;
        Script script;
        std::function<void(std::int32_t)> act;
        std::size_t boxes;
        std::size_t sleeps;
    } rows[] = {
        {"homing that polls, with a fault among the warnings",
         "always",
         {{"/1 0 tools findrange", {Answer(1, 0, "0", "WV", "BUSY")}},
          {"/1 0 warnings clear", {Answer(1, 0, "WV")}},
          {"/1 0 ", {Answer(1, 0, "0", "--", "BUSY"), Answer(1, 0, "0")}}},
         [](std::int32_t) {},
         1,
         2},
        {"position reads of both axes",
         "never",
         {{"/1 2 get pos", {Answer(1, 2, "120")}}, {"/1 1 get pos", {Answer(1, 1, "-40")}}},
         [](std::int32_t h) {
             double p = 0;
             EXPECT_EQ(ContinuousGetPosition(h, 0, &p), 1);
             EXPECT_EQ(ContinuousGetPosition(h, 1, &p), 1);
         },
         0,
         0},
        {"a move whose limits carry a fault, then a move that fails",
         "never",
         {{"/1 2 get limit.min", {Answer(1, 2, "0", "WT")}},
          {"/1 0 warnings clear", {Answer(1, 0, "WT")}},
          {"/1 2 get limit.max", {Answer(1, 2, "500")}},
          {"/1 2 move abs 500", {Answer(1, 2, "0"), ""}}},
         [](std::int32_t h) {
             EXPECT_EQ(ContinuousSetPosition(h, 0, 900), 1);
             EXPECT_EQ(ContinuousSetPosition(h, 0, 900), 0);
         },
         3,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Again(row.home, row.script);
        std::int32_t handle = kInvalidHandle;
        EXPECT_EQ(OpenDriver(&handle), 1);
        ASSERT_NE(handle, kInvalidHandle);
        row.act(handle);
        EXPECT_EQ(CloseDriver(handle), 1);
        EXPECT_TRUE(f.openHandles.empty());
        EXPECT_EQ(f.boxes.size(), row.boxes);
        EXPECT_EQ(f.sleeps.size(), row.sleeps);
        ExpectOneExchangePerHold();
    }
}

// The lock is created once, by the first open, before any port is opened; later opens
// and CloseDriver(-1) leave it alone.
TEST_F(LineLockTest, CreatedOnceByTheFirstOpenBeforeThePort) {
    Again("never", {});
    std::int32_t first = kInvalidHandle;
    ASSERT_EQ(OpenDriver(&first), 1);
    EXPECT_EQ(CloseDriver(first), 1);
    std::int32_t second = kInvalidHandle;
    ASSERT_EQ(OpenDriver(&second), 1);
    EXPECT_EQ(CloseDriver(kInvalidHandle), 1);
    EXPECT_EQ(CloseDriver(second), 1);
    // The high bit has XP create the section's wait event at once, where a failure shows.
    EXPECT_EQ(Calls(Call::InitializeCriticalSectionAndSpinCount),
              std::vector<std::string>{"2147483648"});
    std::vector<Call> firstCalls;
    for (const auto& e : f.journal) {
        if (e.call == Call::InitializeCriticalSectionAndSpinCount || e.call == Call::CreateFileA) {
            firstCalls.push_back(e.call);
        }
    }
    EXPECT_EQ(firstCalls, (std::vector<Call>{Call::InitializeCriticalSectionAndSpinCount,
                                             Call::CreateFileA, Call::CreateFileA}));
    EXPECT_EQ(Count(Call::EnterCriticalSection), 2u) << "one hold for each CloseDriver";
}

// A lock that cannot be created fails the open as a line that cannot be set up does:
// the connection box, no port opened, the handle -1; the next open tries again.
TEST_F(LineLockTest, FailedCreationFailsTheOpenAndTheNextOpenTriesAgain) {
    Again("never", {});
    f.FailNth(Call::InitializeCriticalSectionAndSpinCount);
    std::int32_t handle = 0;
    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_EQ(handle, kInvalidHandle);
    ExpectBoxes(
        {{"Failed to connect to the Ondak stage on COM1.\nPlease ensure the stage is "
          "connected and the correct port name is specified in " +
              f.ConfigPath(),
          nullptr}});
    EXPECT_EQ(Count(Call::CreateFileA), 0u);
    EXPECT_TRUE(f.openHandles.empty());

    EXPECT_EQ(OpenDriver(&handle), 1);
    EXPECT_NE(handle, kInvalidHandle);
    EXPECT_EQ(Count(Call::InitializeCriticalSectionAndSpinCount), 2u);
    EXPECT_EQ(f.boxes.size(), 1u);
}

}  // namespace
}  // namespace ondak::testing
