// The homing rule: which open asks first, and what comes of the answer.
#include "setupkit/homing_rule.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// The question can come at two points. BeforeAnything judges the setting alone; AfterLineLook also
// takes two flags from the look at the line. Only "if necessary" with both flags true asks at the
// second.
TEST(HomingRule, OnlyAnOpenThatWouldHomeAsks) {
    EXPECT_TRUE(BeforeAnything(HomeSetting::Always).asks);
    EXPECT_EQ(BeforeAnything(HomeSetting::Always).why, "\"home on startup\" is \"always\"");
    // "If necessary" does not ask yet: it depends on what the controller reports, which is known
    // only after the line look.
    for (const HomeSetting h :
         {HomeSetting::IfNecessary, HomeSetting::Never, HomeSetting::Invalid}) {
        EXPECT_FALSE(BeforeAnything(h).asks);
    }
    const HomingQuestion wr = AfterLineLook(HomeSetting::IfNecessary, true, true);
    EXPECT_TRUE(wr.asks);
    EXPECT_EQ(wr.warning,
              "opening the driver will home the stage: \"home on startup\" is \"if necessary\" "
              "and the controller reports that the stage needs homing (WR). Homing drives both "
              "axes to their limits; clear the stage and the space under the objective.");
    // Each flag is dropped in turn: one alone is not enough to ask.
    EXPECT_FALSE(AfterLineLook(HomeSetting::IfNecessary, true, false).asks);
    EXPECT_FALSE(AfterLineLook(HomeSetting::IfNecessary, false, true).asks);
    EXPECT_FALSE(AfterLineLook(HomeSetting::Never, true, true).asks);
    // "always" was asked before anything was sent: not a second time.
    EXPECT_FALSE(AfterLineLook(HomeSetting::Always, true, true).asks);
}

TEST(HomingRule, WithoutAnAnswerTheOpenIsRefused) {
    // The first flag wins whatever the others say. Without it, a false second flag gives CannotAsk
    // even when the third is true, so the third counts only for (false, true, x).
    EXPECT_EQ(Decide(true, false, false), HomingAnswer::ConfirmedByOption);
    EXPECT_EQ(Decide(true, true, false), HomingAnswer::ConfirmedByOption);
    EXPECT_EQ(Decide(false, false, true), HomingAnswer::CannotAsk);
    EXPECT_EQ(Decide(false, true, true), HomingAnswer::Confirmed);
    EXPECT_EQ(Decide(false, true, false), HomingAnswer::Declined);
    EXPECT_FALSE(Confirmed(HomingAnswer::Declined));
    EXPECT_FALSE(Confirmed(HomingAnswer::CannotAsk));
    // Both refusals name the two ways out.
    EXPECT_EQ(AnswerText(HomingAnswer::CannotAsk),
              "not opening the driver: homing needs a confirmation, and there is no terminal to "
              "ask on. Give --yes to home, or set \"home on startup\" to \"never\" to open "
              "without homing.");
    EXPECT_EQ(AnswerText(HomingAnswer::Declined),
              "not opening the driver: homing was not confirmed. Give --yes to home, or set "
              "\"home on startup\" to \"never\" to open without homing.");
}

TEST(HomingRule, YesIsYOrYesInAnyCase) {
    // Blanks and the line end around the answer are dropped, so " yes\r\n" passes, but "y e s"
    // does not. Empty input is a no: pressing Enter alone never starts a homing.
    for (const char16_t* yes : {u"y", u"Y", u"yes", u"YES", u" yes\r\n"}) EXPECT_TRUE(IsYes(yes));
    for (const char16_t* no : {u"", u"n", u"no", u"yess", u"y e s", u"ja"}) EXPECT_FALSE(IsYes(no));
}

}  // namespace
}  // namespace setupkit
