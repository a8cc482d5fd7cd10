// The engine's text helpers: names compared as the profile service compares them, lists
// as sentences, bytes shown safely.
#include "setupkit/text.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

TEST(SameName, LetterCaseOfAsciiOnly) {
    EXPECT_TRUE(SameName(L"Device", L"dEVICE"));
    EXPECT_TRUE(SameName(L"AZ", L"az"));
    for (const wchar_t* other : {L"xevice", L"devicx", L"devic", L"device ", L"d\u00c9vice"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(SameName(other, L"device"));
    }
    EXPECT_FALSE(SameName(L"\u00c9", L"\u00e9"));  // the service folds A-Z only
    EXPECT_FALSE(SameName(L"@", L"`"));            // the neighbours of A and a
}

TEST(JoinList, ASentenceOfAnyLength) {
    const std::string items[] = {"1", "2", "3"};
    EXPECT_EQ(JoinList(items, 0, "and"), "");
    EXPECT_EQ(JoinList(items, 1, "and"), "1");
    EXPECT_EQ(JoinList(items, 2, "or"), "1 or 2");
    EXPECT_EQ(JoinList(items, 3, "and"), "1, 2 and 3");
}

TEST(Printable, EscapesOnlyWhatCannotBeShown) {
    EXPECT_EQ(Printable(std::string(" ~az09\\\x7F\x1F\x80\xFF\0\r\n", 14)),
              " ~az09\\\\\\x7F\\x1F\\x80\\xFF\\x00\\x0D\\x0A");
}

}  // namespace
}  // namespace setupkit
