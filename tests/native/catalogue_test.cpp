// The fixed component catalogue.
#include <cstring>
#include <string>

#include "common/texts.h"
#include "driver/exports.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

using CatalogueTest = FakeTest;

// Kind 1 is the one with components. The other kinds tried, -1 included, are no error: the call
// succeeds and writes a count of 0.
TEST_F(CatalogueTest, NumberOfComponentsByKind) {
    const struct {
        std::int32_t kind;
        std::int32_t count;
    } rows[] = {{0, 0}, {1, 2}, {2, 0}, {-1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // A start value that no row expects, so that a count of 0 must really have been written.
        std::int32_t count = 77;
        EXPECT_EQ(GetNumberOfComponents(0, row.kind, &count), 1);
        EXPECT_EQ(count, row.count);
    }
    EXPECT_TRUE(f.journal.empty()) << "no trace line, nothing sent";
}

// The name is copied over exactly the capacity: zero-filled to its end when shorter,
// cut without a terminator when not; bytes beyond the capacity are never touched.
TEST_F(CatalogueTest, ComponentNameIsCopiedOverExactlyTheCapacity) {
    // 13 characters long, which the capacities below rely on: 14 just holds the terminator, 13
    // does not, and 64 leaves 51 zero bytes.
    const std::string x = text::kStageX;
    // An index or kind that names nothing returns 0 but still zero-fills the whole capacity. With
    // capacity 0 nothing is written, and the result still tells whether the component exists.
    const struct {
        std::int32_t kind;
        std::int32_t index;
        std::uint32_t capacity;
        std::string written;
        std::int32_t result;
    } rows[] = {
        {1, 0, 14, x + std::string(1, '\0'), 1},
        {1, 0, 13, x, 1},
        {1, 0, 5, x.substr(0, 5), 1},
        {1, 0, 64, x + std::string(51, '\0'), 1},
        {1, 1, 64, text::kStageY + std::string(51, '\0'), 1},
        {1, 0, 0, "", 1},
        {1, 2, 0, "", 0},
        {1, 2, 64, std::string(64, '\0'), 0},
        {1, -1, 64, std::string(64, '\0'), 0},
        {2, 0, 64, std::string(64, '\0'), 0},
        {0, 1, 8, std::string(8, '\0'), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.index) + " capacity " +
                     std::to_string(row.capacity));
        // Larger than the largest capacity, 64, so at least 16 marker bytes follow the name in
        // each row.
        char buffer[80];
        std::memset(buffer, '\x7E', sizeof buffer);
        EXPECT_EQ(GetComponentName(0, row.kind, row.index, buffer, row.capacity), row.result);
        // In each row the written part is as long as the capacity. For capacity 5 that is 5
        // characters and then 75 untouched markers, so one byte too many or too few fails.
        std::string expected =
            row.written + std::string(sizeof buffer - row.written.size(), '\x7E');
        EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
    }
    EXPECT_TRUE(f.journal.empty());
}

TEST_F(CatalogueTest, UsageRefusesOnlyTheInvalidHandle) {
    // Index 0 has usage 2 and index 1 usage 3. A refused call leaves the caller's 77 in place.
    const struct {
        std::int32_t handle;
        std::int32_t index;
        std::int32_t result;
        std::int32_t usage;
    } rows[] =
        {
            {kInvalidHandle, 0, 0, 77},
            {kInvalidHandle, 1, 0, 77},
            {0x100, 0, 1, 2},
            {0x100, 1, 1, 3},
            {0x100, 2, 0, 77},
            {0x100, -1, 0, 77},
            {0, 1, 1, 3},  // never opened, or closed long ago: only -1 is refused
        };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.handle) + "/" + std::to_string(row.index));
        // The debug list and the call count are compared as totals, so each row needs an empty
        // journal.
        Fresh();
        std::int32_t usage = 77;
        EXPECT_EQ(ContinuousGetUsage(row.handle, row.index, &usage), row.result);
        EXPECT_EQ(usage, row.usage);
        EXPECT_EQ(f.WideDebug(), std::vector<std::string>{N(text::kTraceGetUsage)});
        EXPECT_EQ(f.CallCount(), 1) << "nothing but the trace line";
    }
}

}  // namespace
}  // namespace ondak::testing
