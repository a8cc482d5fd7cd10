// The debug-output trace from recorded captures: the shared buffer as the writers fill it,
// the capture's handshake, the ring, the lines as shown, the filter by the driver's
// presence and the counts.
#include "setupkit/debug_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace setupkit {
namespace {

// One string as a writer leaves it in the shared buffer: its process id, its bytes and a
// NUL, the rest of the 4 KB as the previous writer left it.
struct Recorded {
    std::uint32_t pid;
    std::string bytes;
    std::uint64_t micros;
};

class RecordedChannel : public DebugChannel {
  public:
    explicit RecordedChannel(std::vector<Recorded> strings)
        : strings_(strings.begin(), strings.end()) {
        std::memset(buffer_, 'Z', sizeof(buffer_));
    }
    bool WaitData(unsigned) override {
        if (strings_.empty()) return false;
        const Recorded r = strings_.front();
        strings_.pop_front();
        std::memcpy(buffer_, &r.pid, 4);
        const std::size_t n = std::min(r.bytes.size(), kDebugTextMax);
        std::memcpy(buffer_ + 4, r.bytes.data(), n);
        if (n < kDebugTextMax) buffer_[4 + n] = 0;
        now_ = r.micros;
        return true;
    }
    const unsigned char* Buffer() override { return buffer_; }
    void Ready() override {
        ++readies;
        if (onReady) onReady();
    }
    std::uint64_t Micros() override { return now_; }

    int readies = 0;
    std::function<void()> onReady;

  private:
    std::deque<Recorded> strings_;
    unsigned char buffer_[kDebugBufferSize];
    std::uint64_t now_ = 0;
};

class FakeProcesses : public ProcessDirectory {
  public:
    ProcessFacts Look(std::uint32_t pid) override {
        ++asked[pid];
        auto it = facts.find(pid);
        return it == facts.end() ? ProcessFacts{} : it->second;
    }
    std::map<std::uint32_t, ProcessFacts> facts;
    std::map<std::uint32_t, int> asked;
};

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

constexpr std::uint32_t kHost = 420;     // has Ondak.dll loaded
constexpr std::uint32_t kEditor = 1000;  // another program
constexpr std::uint32_t kGone = 77;      // ended before it could be asked

// Captures every recorded string and hands each to the book; the lines shown, formatted.
std::vector<std::string> Capture(const std::vector<Recorded>& capture, TraceBook& book,
                                 std::size_t ringBytes = 1 << 20) {
    RecordedChannel channel(capture);
    DebugRing ring(ringBytes);
    CaptureCounts counts;
    std::vector<std::string> shown;
    while (CaptureOne(channel, ring, counts, 0)) {
        RawDebugString s;
        while (ring.Take(&s)) {
            for (const TraceLine& l : book.Add(s)) shown.push_back(FormatTraceLine(l));
        }
    }
    book.SetLost(counts.lost);
    return shown;
}

FakeProcesses ThreePrograms() {
    FakeProcesses p;
    p.facts[kHost] = {true, "MetaMorph.exe", true};
    p.facts[kEditor] = {true, "editor.exe", false};
    return p;
}

const std::vector<Recorded> kSession = {
    {kHost, "Ondak: OpenDriver()\n", 1500},
    {kEditor, "editor: autosave\r\n", 2000},
    {kHost, "/7 0 warnings\n", 2600},
    {kHost, "Command 'get limit.max' failed.", 3999},  // written without a line feed
    {kGone, "gone\n", 4100},
    {kHost, "two\nlines\n", 5000},
    {kHost, "", 6000},
    {kHost, "tab\there, bell\a, \xB5m\n", 7000},
};

TEST(DebugTrace, TheDriversProgramsLinesInOrderWithTheirProgram) {
    FakeProcesses processes = ThreePrograms();
    TraceBook book(processes, Latin1ToUtf8, false);
    const std::vector<std::string> shown = Capture(kSession, book);
    const std::vector<std::string> expected = {
        "       1 ms  MetaMorph.exe (420)  Ondak: OpenDriver()",
        "       2 ms  MetaMorph.exe (420)  /7 0 warnings",
        "       3 ms  MetaMorph.exe (420)  Command 'get limit.max' failed.",
        "       5 ms  MetaMorph.exe (420)  two",
        "       5 ms  MetaMorph.exe (420)  lines",
        "       6 ms  MetaMorph.exe (420)  ",
        "       7 ms  MetaMorph.exe (420)  tab\there, bell\\x07, \xC2\xB5m",
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(book.Counts().shown, 7u);
    EXPECT_EQ(book.Counts().otherPrograms, 2u);
    EXPECT_EQ(book.Counts().lost, 0u);
    // Each process is asked once.
    EXPECT_EQ(processes.asked[kHost], 1);
    EXPECT_EQ(processes.asked[kEditor], 1);
    ASSERT_EQ(book.Programs().size(), 3u);
    EXPECT_EQ(book.Programs()[0].program, "MetaMorph.exe");
    EXPECT_EQ(book.Programs()[0].lines, 7u);
    EXPECT_EQ(book.Programs()[1].program, "editor.exe");
    EXPECT_FALSE(book.Programs()[1].hasDriver);
    EXPECT_EQ(book.Programs()[2].program, "?");
    EXPECT_EQ(TraceSummary(book.Counts(), false),
              "7 lines shown, 2 of other programs left out (--all shows them), none lost");
}

TEST(DebugTrace, AllShowsEveryProgramsLines) {
    FakeProcesses processes = ThreePrograms();
    TraceBook book(processes, Latin1ToUtf8, true);
    const std::vector<std::string> shown = Capture(kSession, book);
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[1], "       2 ms  editor.exe (1000)  editor: autosave");
    EXPECT_EQ(shown[4], "       4 ms  ? (77)  gone");
    EXPECT_EQ(book.Counts().otherPrograms, 0u);
    EXPECT_EQ(TraceSummary(book.Counts(), true), "9 lines shown, none lost");
}

TEST(DebugTrace, AProgramThatLoadsTheDriverLaterIsAskedAgainAfterASecond) {
    FakeProcesses processes;
    processes.facts[kHost] = {true, "host.exe", false};
    TraceBook book(processes, nullptr, false);
    std::vector<std::string> shown =
        Capture({{kHost, "before\n", 0}, {kHost, "still\n", 900000}}, book);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(processes.asked[kHost], 1);
    processes.facts[kHost].hasDriver = true;
    shown = Capture({{kHost, "loaded\n", 1100000}, {kHost, "more\n", 5000000}}, book);
    EXPECT_EQ(shown, (std::vector<std::string>{"    1100 ms  host.exe (420)  loaded",
                                               "    5000 ms  host.exe (420)  more"}));
    // Once seen with the driver, it is not asked again.
    EXPECT_EQ(processes.asked[kHost], 2);
    EXPECT_EQ(book.Counts().otherPrograms, 2u);
    EXPECT_TRUE(book.Programs()[0].hasDriver);
}

TEST(DebugTrace, AFullBufferWithoutItsNulIsTakenWhole) {
    FakeProcesses processes = ThreePrograms();
    TraceBook book(processes, nullptr, false);
    const std::string longest(kDebugTextMax, 'x');
    const std::vector<std::string> shown = Capture({{kHost, longest + "beyond", 0}}, book, 8192);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(),
              std::string("       0 ms  MetaMorph.exe (420)  ").size() + kDebugTextMax);
}

// The writer goes on before anything is handed to the consumer, and a full ring never
// holds it up: the string is counted lost.
TEST(DebugTrace, ReadyComesBeforeThePublishAndAFullRingLosesInsteadOfWaiting) {
    std::vector<Recorded> burst;
    for (int i = 0; i < 400; ++i) burst.push_back({kHost, "line " + std::to_string(i) + "\n", 0});
    RecordedChannel channel(burst);
    DebugRing ring(8192);  // room for about 250 of them
    CaptureCounts counts;
    bool publishedBeforeReady = false;
    std::uint64_t takenAtReady = 0;
    // While "ready" is being said, the string is not yet counted, nor published.
    channel.onReady = [&] { takenAtReady = counts.taken.load(); };
    std::uint64_t lastTaken = 0;
    while (CaptureOne(channel, ring, counts, 0)) {
        if (takenAtReady != lastTaken) publishedBeforeReady = true;
        lastTaken = counts.taken.load();
    }
    EXPECT_FALSE(publishedBeforeReady);
    EXPECT_EQ(channel.readies, 400);
    EXPECT_EQ(counts.taken + counts.lost, 400u);
    EXPECT_GT(counts.lost, 0u);
    // What was taken is the first strings, in order.
    RawDebugString s;
    for (std::uint64_t i = 0; i < counts.taken; ++i) {
        ASSERT_TRUE(ring.Take(&s));
        EXPECT_EQ(s.bytes, "line " + std::to_string(i) + "\n");
    }
    EXPECT_FALSE(ring.Take(&s));
}

// The capture side and the consumer on two threads, strings of every size wrapping around
// a small ring many times: every string arrives once, whole and in order, or is lost.
TEST(DebugTrace, TheRingAcrossThreadsKeepsOrderAndBytes) {
    DebugRing ring(16384);
    constexpr int kStrings = 20000;
    std::vector<unsigned char> buffer(kDebugBufferSize);
    auto text = [](int i) {
        return std::string(static_cast<std::size_t>(i * 37 % 1500), char('a' + i % 26));
    };
    std::vector<bool> kept(kStrings);
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        for (int i = 0; i < kStrings; ++i) {
            const std::uint32_t pid = static_cast<std::uint32_t>(i);
            std::memcpy(buffer.data(), &pid, 4);
            const std::string t = text(i);
            std::memcpy(buffer.data() + 4, t.data(), t.size());
            buffer[4 + t.size()] = 0;
            kept[static_cast<std::size_t>(i)] = ring.Copy(buffer.data(), buffer.size(), 0);
            if (kept[static_cast<std::size_t>(i)]) ring.Publish();
        }
        finished = true;
    });
    std::vector<RawDebugString> got;
    RawDebugString s;
    while (!finished.load()) {
        while (ring.Take(&s)) got.push_back(s);
        std::this_thread::yield();
    }
    producer.join();
    while (ring.Take(&s)) got.push_back(s);
    std::size_t at = 0;
    for (int i = 0; i < kStrings; ++i) {
        if (!kept[static_cast<std::size_t>(i)]) continue;
        ASSERT_LT(at, got.size());
        EXPECT_EQ(got[at].pid, static_cast<std::uint32_t>(i));
        ASSERT_EQ(got[at].bytes, text(i)) << i;
        ++at;
    }
    EXPECT_EQ(at, got.size());
    EXPECT_GT(at, static_cast<std::size_t>(kStrings / 10));
}

TEST(DebugTrace, TheSummary) {
    struct Row {
        TraceCounts counts;
        bool all;
        const char* expected;
    };
    const Row rows[] = {
        {{0, 0, 0}, false, "0 lines shown, 0 of other programs left out, none lost"},
        {{1, 0, 3},
         false,
         "1 line shown, 0 of other programs left out, 3 lost (the trace could not take them as "
         "fast as they came)"},
        {{5, 0, 1},
         true,
         "5 lines shown, 1 lost (the trace could not take them as fast as they came)"},
    };
    for (const Row& r : rows) EXPECT_EQ(TraceSummary(r.counts, r.all), r.expected);
}

}  // namespace
}  // namespace setupkit
