// What the driver sends for a move target: the tools' prediction is the driver's own clamp
// and truncation.
#include "setupkit/target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace setupkit {
namespace {

// The target is clamped to the travel first and cut to a whole number afterwards: 600 becomes the
// limit 500, while 499.99 is inside and becomes 499.
TEST(PredictTarget, ClampsTruncatesAndSaturatesAsTheDriverDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double target;
        // When false, the limits are ignored: 25000 goes out unchanged although the row gives 0 to
        // 500.
        bool known;
        // The lower limit is tested first and only one clamp applies. With 100 and 50 inverted, 70
        // is below the lower and becomes 100, with no second look at the upper; 100 is not below
        // the lower but above the upper, and becomes 50.
        double lower;
        double upper;
        std::int32_t value;
        bool clamped;
        // Also true when the value is saturated to the 32-bit range: 2^31 is one too many and
        // becomes 2147483647, which counts as truncated, not clamped.
        bool truncated;
    } rows[] = {
        {"inside", 100.9, true, 0, 500, 100, false, true},
        {"negative truncates toward zero", -3.7, true, -10, 10, -3, false, true},
        {"below the travel", -10, true, 0, 500, 0, true, false},
        {"above the travel", 600, true, 0, 500, 500, true, false},
        {"at the limit", 500, true, 0, 500, 500, false, false},
        {"just under the limit", 499.99, true, 0, 500, 499, false, true},
        {"inverted limits, below the lower", 70, true, 100, 50, 100, true, false},
        {"inverted limits, above the lower", 100, true, 100, 50, 50, true, false},
        {"unknown travel: sent as is", 25000, false, 0, 500, 25000, false, false},
        {"unknown travel at 2^31 saturates", 2147483648.0, false, 0, 0, 2147483647, false, true},
        {"unknown travel far below", -1e12, false, 0, 0, -2147483647 - 1, false, true},
        {"unknown travel, infinity", inf, false, 0, 0, 2147483647, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TargetPrediction p = PredictTarget(r.target, r.known, r.lower, r.upper);
        EXPECT_TRUE(p.sends);
        EXPECT_EQ(p.value, r.value);
        EXPECT_EQ(p.clamped, r.clamped);
        EXPECT_EQ(p.truncated, r.truncated);
    }
}

// A caller has to look at sends before it uses value: there is no whole number for a NaN, with or
// without a known travel.
TEST(PredictTarget, NotANumberSendsNothing) {
    EXPECT_FALSE(PredictTarget(std::nan(""), false, 0, 0).sends);
    // A NaN target is not clamped: the comparisons fail, as in the driver.
    EXPECT_FALSE(PredictTarget(std::nan(""), true, 0, 500).sends);
}

}  // namespace
}  // namespace setupkit
