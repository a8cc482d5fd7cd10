// One batch on a scripted line (batch_exchange.h): what is sent, how every line that comes
// is assigned by the device it names, how long it waits, and how it ends when stopped or
// refused. The line's clock is the script's: time passes only while the batch waits.
#include "setupkit/batch_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace setupkit {
namespace {

class ScriptedLine : public SerialLine {
  public:
    // `bytes` arrive `at` seconds after the first write.
    void Arrive(double at, std::string bytes) { script_.emplace_back(at, std::move(bytes)); }

    bool Write(const char* data, int n) override {
        if (!started_) start_ = now_;
        started_ = true;
        ++writes;
        if (refuseWriteAt == writes) return false;
        written.append(data, static_cast<std::size_t>(n));
        return true;
    }
    int Read(char* buffer, int room, double waitS) override {
        ++reads;
        if (refuseReadAt != 0 && reads >= refuseReadAt) return -1;
        if (Due().empty() && waitS > 0) {
            double next = now_ + waitS;
            for (const auto& s : script_) {
                if (start_ + s.first > now_) next = std::min(next, start_ + s.first);
            }
            now_ = next;
        }
        const std::string due = Due();
        const int n = std::min(room, static_cast<int>(due.size()));
        std::memcpy(buffer, due.data(), static_cast<std::size_t>(n));
        Take(n);
        return n;
    }
    void Purge(bool unsent) override {
        ++purges;
        unsentPurged = unsentPurged || unsent;
        Take(static_cast<int>(Due().size()));
    }
    double Now() override { return now_; }

    std::string written;
    int writes = 0;
    int reads = 0;
    int purges = 0;
    bool unsentPurged = false;
    int refuseWriteAt = 0;
    int refuseReadAt = 0;

  private:
    std::string Due() const {
        std::string s;
        for (const auto& p : script_) {
            if (started_ && start_ + p.first <= now_) s += p.second;
        }
        return s;
    }
    void Take(int n) {
        while (n > 0 && !script_.empty()) {
            auto it = std::min_element(script_.begin(), script_.end());
            if (!started_ || start_ + it->first > now_) return;
            const int k = std::min(n, static_cast<int>(it->second.size()));
            it->second.erase(0, static_cast<std::size_t>(k));
            n -= k;
            if (it->second.empty()) script_.erase(it);
        }
    }

    std::vector<std::pair<double, std::string>> script_;
    double now_ = 100.0;
    double start_ = 0;
    bool started_ = false;
};

constexpr const char* kWarnings = "warnings";
// The wait of the batch of 3, 42 and 99 at 9600 baud: "/3 0 warnings\n" has 14 bytes, the
// two others 15 each; then the longest answer, and the margin.
const double kWait9600 = (14 + 15 + 15 + kLongestAnswerBytes) * 10.0 / 9600 + kAnswerMarginS;

TEST(Batch, AnswersGoToTheDevicesTheyName) {
    ScriptedLine line;
    // 42 answers before 3 (it read its line first on a line of several), with a checksum;
    // 7 was not asked, and its answer is kept for it; 3's second answer is not its answer.
    line.Arrive(0.05, "@42 0 OK IDLE -- WR:5C\r\n@03 0 OK IDLE -- 0\r\n");
    line.Arrive(0.06, "@07 0 OK IDLE -- 0\r\n@03 0 OK IDLE -- WT\r\n");
    const BatchOutcome out = RunBatch(line, 9600, {3, 42, 99}, kWarnings, true, nullptr);
    EXPECT_EQ(line.written, "/3 0 warnings\n/42 0 warnings\n/99 0 warnings\n");
    EXPECT_EQ(line.purges, 1);
    ASSERT_EQ(out.answers.size(), 3u);
    EXPECT_TRUE(out.answers[0].accepted);
    EXPECT_STREQ(out.answers[0].reply.data, "0");
    EXPECT_TRUE(out.answers[1].accepted);
    EXPECT_STREQ(out.answers[1].reply.data, "WR");  // the checksum field dropped
    EXPECT_FALSE(out.answers[2].accepted);
    EXPECT_TRUE(out.answers[2].sent);
    ASSERT_EQ(out.unasked.size(), 1u);
    EXPECT_EQ(out.unasked[0].reply.device, 7);
    EXPECT_FALSE(out.garbled);
    EXPECT_EQ(out.sent, 3);
}

TEST(Batch, AxisQueriesGoToTheAxesTheirAnswersName) {
    // The range queries of one device: each answer names its axis, in whatever order.
    ScriptedLine line;
    line.Arrive(0.02, "@07 3 OK IDLE -- -20000\r\n@07 1 OK IDLE -- 0\r\n");
    line.Arrive(0.03, "@07 2 RJ IDLE -- BADAXIS\r\n@07 1 OK IDLE -- 5\r\n");
    const BatchOutcome out =
        RunQueries(line, 57600, {{7, 1}, {7, 2}, {7, 3}}, "get limit.min", false, nullptr);
    EXPECT_EQ(line.written, "/7 1 get limit.min\n/7 2 get limit.min\n/7 3 get limit.min\n");
    ASSERT_EQ(out.answers.size(), 3u);
    EXPECT_STREQ(out.answers[0].reply.data, "0");  // the first answer naming axis 1
    EXPECT_STREQ(out.answers[1].reply.data, "BADAXIS");
    EXPECT_STREQ(out.answers[2].reply.data, "-20000");
    EXPECT_TRUE(out.unasked.empty());
    EXPECT_FALSE(out.garbled);
}

TEST(Batch, BytesThatAreNoAnswerAreGarbled) {
    struct Row {
        const char* what;
        std::string bytes;
        std::string first;  // the garbled bytes kept
    };
    const std::vector<Row> rows = {
        {"a line that does not decode", "\x12\x80zz\r\n", "\x12\x80zz\r\n"},
        {"a line of another kind", "#03 0 -- info\r\n", "#03 0 -- info\r\n"},
        {"bytes without a line end", std::string("\x00\x00\x13", 3),
         std::string("\x00\x00\x13", 3)},
        {"a line feed alone", "\n", "\n"},
        {"64 bytes without a line end", std::string(70, 'x'), std::string(64, 'x')},
    };
    for (const Row& row : rows) {
        ScriptedLine line;
        line.Arrive(0.01, row.bytes);
        const BatchOutcome out = RunBatch(line, 115200, {1, 2}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.garbled) << row.what;
        EXPECT_EQ(out.garbledBytes, row.first) << row.what;
        EXPECT_FALSE(out.answers[0].accepted || out.answers[1].accepted) << row.what;
        EXPECT_EQ(line.purges, 0) << row.what;
    }
}

TEST(Batch, WaitsForItsQueriesAndTheLongestAnswerThenForAnswersStillComing) {
    // Silence: the batch's own wait, and no more.
    {
        ScriptedLine line;
        const BatchOutcome out = RunBatch(line, 9600, {3, 42, 99}, kWarnings, false, nullptr);
        EXPECT_NEAR(out.seconds, kWait9600, 1e-9);
        EXPECT_NEAR(out.wait, kWait9600, 1e-9);
    }
    // An answer at the very end of the wait: another may follow it, so the batch waits one
    // longest answer and the margin more, and takes the one that does.
    {
        ScriptedLine line;
        const double end = kWait9600;
        line.Arrive(end - 0.001, "@99 0 OK IDLE -- 0\r\n");
        line.Arrive(end + 0.05, "@42 0 OK IDLE -- 0\r\n");
        const BatchOutcome out = RunBatch(line, 9600, {3, 42, 99}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.answers[2].accepted);
        EXPECT_TRUE(out.answers[1].accepted);
        EXPECT_GT(out.seconds, end + 0.05);
    }
}

TEST(Batch, EndsOnceEveryQueryHasItsAnswerAndNoiseAloneOnceItIsQuiet) {
    {
        ScriptedLine line;
        line.Arrive(0.01, "@01 0 OK IDLE -- 0\r\n");
        const BatchOutcome out = RunBatch(line, 9600, {1}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.answers[0].accepted);
        EXPECT_NEAR(out.seconds, 0.01, 1e-9);
    }
    {
        // A line of noise to a query alone: over 15 ms after its last byte.
        ScriptedLine line;
        line.Arrive(0.01, "\x91\x22\r\n");
        const BatchOutcome out = RunBatch(line, 9600, {1}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.garbled);
        EXPECT_NEAR(out.seconds, 0.025, 1e-9);
    }
}

TEST(Batch, StoppedMidBatchItsRestIsUnsentAndPurged) {
    // Stopped after the second write: the third is never sent, and the line is purged of
    // what was not yet sent.
    {
        ScriptedLine line;
        const BatchOutcome out = RunBatch(line, 9600, {1, 2, 3}, kWarnings, false,
                                          [&line]() { return line.writes >= 2; });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.sent, 2);
        EXPECT_FALSE(out.answers[2].sent);
        EXPECT_TRUE(line.unsentPurged);
    }
    // Stopped during the wait of a long batch: it ends within 50 ms of the stop.
    {
        ScriptedLine line;
        std::vector<std::int32_t> all;
        for (std::int32_t d = 1; d <= 99; ++d) all.push_back(d);
        const double at = 100.3;
        const BatchOutcome out =
            RunBatch(line, 9600, all, kWarnings, false, [&line, at]() { return line.Now() >= at; });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.sent, 99);
        EXPECT_LE(out.seconds, 0.3 + 0.05 + 1e-9);
        EXPECT_TRUE(line.unsentPurged);
    }
}

TEST(Batch, ARefusedWriteOrReadEndsItAsFailed) {
    {
        ScriptedLine line;
        line.refuseWriteAt = 2;
        const BatchOutcome out = RunBatch(line, 115200, {1, 2, 3}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.sent, 1);
    }
    {
        // The read that would bring the answer is refused: the batch failed, whatever came.
        ScriptedLine line;
        line.Arrive(0.0, "@01 0 OK IDLE -- 0\r\n");
        line.refuseReadAt = 1;
        const BatchOutcome out = RunBatch(line, 115200, {1}, kWarnings, false, nullptr);
        EXPECT_TRUE(out.failed);
        EXPECT_FALSE(out.answers[0].accepted);
    }
}

}  // namespace
}  // namespace setupkit
