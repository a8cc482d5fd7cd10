// Which found controller Save writes, and what a cancelled search says it keeps.
#include "setupkit/found_choice.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// A lone controller is saved without a pick, while two or more need one that is still in range.
// With 2 found, pick 1 is the last valid index and pick 2 asks again. With none found, even pick 0
// saves nothing.
TEST(FoundChoice, SavesThePickedOneAndAsksRatherThanGuess) {
    struct Case {
        std::size_t found;
        int picked;
        SaveChoice what;
        std::size_t index;
    };
    const Case cases[] = {
        {0, kNonePicked, SaveChoice::Nothing, 0},
        {0, 0, SaveChoice::Nothing, 0},
        {1, kNonePicked, SaveChoice::Save, 0},
        {2, kNonePicked, SaveChoice::AskWhich, 0},
        {2, 1, SaveChoice::Save, 1},
        {3, 0, SaveChoice::Save, 0},
        {2, 2, SaveChoice::AskWhich, 0},  // a pick that is no longer in the list
    };
    for (const Case& c : cases) {
        const FoundChoice got = ChooseFoundToSave(c.found, c.picked);
        EXPECT_EQ(got.what, c.what) << c.found << " found, picked " << c.picked;
        EXPECT_EQ(got.index, c.index) << c.found << " found, picked " << c.picked;
    }
}

// Each count chooses its own noun and verb, so 1 and 1 give "is kept" and "was not searched". With
// 0 ports the second clause goes and the sentence ends at "saved"; with 0 controllers nothing is
// offered for saving.
TEST(FoundChoice, CancelSaysWhatItKeepsInRightPlurals) {
    EXPECT_EQ(CancelledSearchKeeps(1, 1),
              "Search cancelled: 1 controller found before it is kept and can be saved; 1 port "
              "was not searched to the end (marked in the list).");
    EXPECT_EQ(CancelledSearchKeeps(2, 0),
              "Search cancelled: 2 controllers found before it are kept and can be saved.");
    EXPECT_EQ(CancelledSearchKeeps(0, 3),
              "Search cancelled: no controller was found before it; 3 ports were not searched "
              "to the end (marked in the list).");
}

}  // namespace
}  // namespace setupkit
