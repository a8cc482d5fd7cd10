// The search's results in words (describe.h): a port's verdict and a controller's axes.
#include "setupkit/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setupkit {
namespace {

// Compares the sentences that AxesText and DescribePort build with the exact text expected,
// punctuation included. At and Axis make controllers and axes by hand, so no port is searched. The
// first test passes one controller per row to AxesText. The second fills one PortResult for each
// case, one of them a changed copy of another, and runs them all through DescribePort.
Controller At(std::int32_t device, std::uint32_t rate, std::vector<AxisFound> axes) {
    Controller c;
    c.device = device;
    c.rate = rate;
    c.axes = std::move(axes);
    return c;
}

// The defaults give the short forms their meaning: Axis(2, false) is a refused axis, and Axis(1,
// true) is one that exists while its range went unanswered, so its 0 and 0 must not be printed as
// a range.
AxisFound Axis(std::int32_t axis, bool exists, bool answered = false, std::int32_t lo = 0,
               std::int32_t hi = 0) {
    AxisFound x;
    x.axis = axis;
    x.exists = exists;
    x.answered = answered;
    x.lower = lo;
    x.upper = hi;
    return x;
}

TEST(Describe, AxesWithTheirRangesAndTheRefusedOnesAsAbsent) {
    struct Row {
        std::vector<AxisFound> axes;
        const char* text;
    } rows[] = {
        {{Axis(1, true, true, 0, 100000), Axis(2, false), Axis(3, true, true, -20000, 20000)},
         "1 (0 .. 100000), 3 (-20000 .. 20000); no axis 2"},
        // An axis that exists but whose range went unanswered.
        {{Axis(1, true), Axis(2, true, true, 5, 6)}, "1 (range not answered), 2 (5 .. 6)"},
        // Every axis refused.
        {{Axis(1, false), Axis(2, false)}, "none; no axis 1, 2"},
    };
    for (const Row& r : rows) EXPECT_EQ(AxesText(At(7, 9600, r.axes)), r.text);
}

TEST(Describe, EachVerdictWithItsDetails) {
    struct Row {
        const char* what;
        PortResult result;
        const char* text;
    };
    PortResult two;  // two controllers on one port, one verdict
    two.verdict = PortVerdict::Found;
    two.found = {At(3, 57600, {Axis(1, true, true), Axis(2, false), Axis(3, true, true)}),
                 At(42, 57600, {Axis(1, false)})};
    two.queries = 110;
    // 1.25 lies exactly between 1.2 and 1.3; the expected text says 1.2 s, so the tie goes to the
    // even digit.
    two.seconds = 1.25;
    PortResult stopped = two;
    stopped.found.pop_back();
    stopped.why = "interrupted";
    // With a count of 0 the whole bracket with queries and seconds is absent from the expected
    // text, although seconds is still 1.25 from the copy.
    stopped.queries = 0;
    PortResult garbled;  // the first garbled bytes, shown safely
    garbled.verdict = PortVerdict::Garbled;
    garbled.garbledRates = {115200, 9600};
    // The length 6 is needed: the first byte is zero, and without a length the string would end
    // before it.
    garbled.garbled = std::string("\x00\x91ok\r\n", 6);
    PortResult held;
    held.verdict = PortVerdict::Held;
    held.error = 5;
    PortResult notSearched;
    notSearched.why = "stopped at the first controller found";
    PortResult unknown;
    PortResult silent;
    silent.verdict = PortVerdict::Silent;
    const std::vector<Row> rows = {
        {"two controllers", two,
         "controller found: device 3 at 57600 baud, axes 1, 3; device 42 at 57600 baud, no "
         "axes [110 queries, 1.2 s]"},
        {"found, then stopped", stopped,
         "controller found: device 3 at 57600 baud, axes 1, 3 (not searched further: "
         "interrupted)"},
        {"garbled", garbled,
         "bytes that decode at no rate (another device, or the wrong protocol): at 115200, "
         "9600 baud, e.g. \"\\x00\\x91ok\\x0D\\x0A\""},
        {"held", held, "held by another program (Windows error 5)"},
        {"not searched", notSearched, "not searched: stopped at the first controller found"},
        {"not searched, no reason", unknown, "not searched: unknown"},
        {"silent", silent, "silent at every rate"},
    };
    for (const Row& r : rows) EXPECT_EQ(DescribePort(r.result), r.text) << r.what;
}

}  // namespace
}  // namespace setupkit
