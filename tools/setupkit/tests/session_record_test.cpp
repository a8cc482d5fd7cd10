// The support report's sections of a window session.
#include "setupkit/session_record.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// Checks that SessionSections returns its five sections whether or not the session did anything.
// NoteEvent and NoteBox add timed entries to the record, position and settings are set directly,
// and the stamp is passed in, so the text does not depend on the clock.
TEST(SessionSections, EverySectionSaysWhatTheSessionDidOrThatItDidNot) {
    const std::vector<SessionSection> empty = SessionSections({}, "2027-01-02 04:51:02");
    ASSERT_EQ(empty.size(), 5u);
    EXPECT_EQ(empty[0].lines, std::vector<std::string>{"2027-01-02 04:51:02 (local time)"});
    for (std::size_t i = 1; i < empty.size(); ++i) {
        EXPECT_EQ(empty[i].lines.size(), 1u) << empty[i].title;  // "none ..." / "not ..."
    }

    SessionRecord r;
    NoteEvent(&r, "04:51:02", "connected");
    // The line break in the box's text comes out as " / ", which keeps the entry on one line.
    NoteBox(&r, "04:51:09", "Warning", "The stage reports a warning.\r\nCheck it.");
    // Only X is marked as read, so Y must say so instead of showing a number.
    r.positionRead[0] = true;
    r.position[0] = -1234.5;
    r.positionAt = "04:51:10";
    r.settings = {"[port] name: ok"};
    const std::vector<SessionSection> s = SessionSections(r, "stamp");
    EXPECT_EQ(s[1].lines, std::vector<std::string>{"04:51:02 connected"});
    EXPECT_EQ(s[2].lines, (std::vector<std::string>{"X -1234.5 (controller units)", "Y not read",
                                                    "read at 04:51:10"}));
    EXPECT_EQ(s[3].lines, std::vector<std::string>{
                              "04:51:09 Warning: The stage reports a warning. / Check it."});
    EXPECT_EQ(s[4].lines, r.settings);
}

}  // namespace
}  // namespace setupkit
