// What a driver call meant: driver records (and the looks at the line) in, the diagnoses
// both faces show out, in order, with the looks the judge made.
#include "setupkit/call_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setupkit {
namespace {

// Scripted looks; counts what the judge asked.
class FakeProbes : public LineProbes {
  public:
    // Returned unchanged by each Look, so a test sets it before the judge can ask.
    LineLook now;
    int device = 0;
    std::vector<int> axes;
    bool axesKnown = true;
    int looks = 0, deviceSearches = 0, axisLists = 0;

    LineLook Look() override {
        ++looks;
        return now;
    }
    int AnsweringDevice() override {
        ++deviceSearches;
        return device;
    }
    // The axes are handed over even when axesKnown is false; the return value alone says whether
    // the list counts.
    bool ListAxes(std::vector<int>* out) override {
        ++axisLists;
        *out = axes;
        return axesKnown;
    }
};

// X sits on axis 2 and Y on axis 1, while the judge's calls take an index, 0 for X. A test that
// mixes up index and axis number therefore shows it for X.
TakenSettings Line(HomeSetting home = HomeSetting::IfNecessary) {
    TakenSettings t;
    t.port = L"COM3";
    t.baud = 57600;
    t.device = 7;
    t.axisX = 2;
    t.axisY = 1;
    t.home = home;
    return t;
}

// Setting done is what tells this look from a default LineLook{}, which the tests pass as the look
// before when none was made.
LineLook Seen(PortState port, bool answered, bool garbled, const char* warnings = "") {
    LineLook l;
    l.done = true;
    l.port = port;
    l.answered = answered;
    l.garbled = garbled;
    l.warnings = warnings;
    return l;
}

// The record of a call that got no answer: a receive error together with commError. Tests that
// lose the line feed this one to the judge.
DriverRecord Silent() {
    DriverRecord r;
    r.errorReceiving = 1;
    r.commError = true;
    return r;
}

// Only the decoding count is set and commError keeps its default, so the judge has to recognise
// garbage from that count alone.
DriverRecord Garbled() {
    DriverRecord r;
    r.errorDecoding = 2;
    return r;
}

// Keeps order and duplicates, so comparing the result with a list also checks how many diagnoses
// came and in what order.
std::vector<Mistake> Mistakes(const std::vector<Diagnosis>& ds) {
    std::vector<Mistake> out;
    for (const Diagnosis& d : ds) out.push_back(d.mistake);
    return out;
}

using M = std::vector<Mistake>;

// The rows pin how much the judge asks as well as what it concludes. A look before that agrees
// with the failure is reused (0 looks); one that answered, or was never made, costs one new look.
// Silence leads to one search for another device, garbage to none.
TEST(CallJudge, FailedOpenOnTheLine) {
    const LineLook silent = Seen(PortState::Free, false, false);
    const LineLook answers = Seen(PortState::Free, true, false, "0");
    struct Row {
        const char* name;
        LineLook before;
        DriverRecord record;
        LineLook now;  // what a fresh look finds
        int otherDevice;
        M expected;
        int looks;
        int searches;
    } rows[] = {
        // The look before already found silence: no new look; the other numbers are asked.
        {"silence", silent, Silent(), silent, 0, {Mistake::NoAnswer}, 0, 1},
        {"another device answers", silent, Silent(), silent, 5, {Mistake::OtherDevice}, 0, 1},
        // The look before answered (or none was made, "never"): looked at again.
        {"silence after an answer", answers, Silent(), silent, 0, {Mistake::NoAnswer}, 1, 1},
        {"silence, never, no look before",
         LineLook{},
         Silent(),
         silent,
         5,
         {Mistake::OtherDevice},
         1,
         1},
        {"garbage",
         Seen(PortState::Free, false, true),
         Garbled(),
         silent,
         0,
         {Mistake::Garbled},
         0,
         0},
        {"garbage, no look before", LineLook{}, Garbled(), silent, 0, {Mistake::Garbled}, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // New probes for each row, so the counters start at 0 and the expected counts are
        // absolute.
        FakeProbes probes;
        probes.now = r.now;
        probes.device = r.otherDevice;
        // The two looks enter by different ways: r.before is given to the judge at construction,
        // r.now is seen only if the judge asks the probes.
        CallJudge judge(Line(), r.before, &probes);
        EXPECT_EQ(Mistakes(judge.FailedOpen(r.record)), r.expected);
        EXPECT_EQ(probes.looks, r.looks);
        EXPECT_EQ(probes.deviceSearches, r.searches);
    }
}

TEST(CallJudge, GarbageIsTheBaudRateAndOtherDeviceNamesTheNumber) {
    FakeProbes probes;
    // Device 5 would answer a search in both halves. The garbled half must still give the baud
    // rate as its single diagnosis, and only the silent half may name device 5.
    probes.device = 5;
    CallJudge garbled(Line(), Seen(PortState::Free, false, true), &probes);
    const std::vector<Diagnosis> g = garbled.FailedOpen(Garbled());
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].text,
              "the answers from COM3 do not decode at 57600 baud (garbled): almost "
              "always the baud rate.");
    CallJudge silent(Line(), Seen(PortState::Free, false, false), &probes);
    const std::vector<Diagnosis> o = silent.FailedOpen(Silent());
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].text,
              "no answer from device 7 on COM3 at 57600 baud, but device 5 answers there: "
              "[device] number 7 is not the controller's device number.");
}

// A record with no error in it gives the judge nothing to explain, so it refers to the driver's
// box and leaves the line alone: neither a look nor a device search.
TEST(CallJudge, FailedOpenWhoseBoxSaidWhy) {
    FakeProbes probes;
    CallJudge judge(Line(), LineLook{}, &probes);
    const std::vector<Diagnosis> d = judge.FailedOpen(DriverRecord{});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "the driver did not open: its own box says why.");
    EXPECT_EQ(probes.looks + probes.deviceSearches, 0);
}

// Follows one connection through open, a good call, a silent call and the close. The silent call
// itself returns no diagnosis; it only raises Lost and NeedsPort, and Closed makes the look that
// decides between the mistakes.
TEST(CallJudge, LostLineWhileConnected) {
    struct Row {
        const char* name;
        LineLook now;
        Mistake expected;
    } rows[] = {
        {"cable pulled", Seen(PortState::Free, false, false), Mistake::StoppedAnswering},
        {"adapter unplugged", Seen(PortState::Missing, false, false), Mistake::StoppedAnswering},
        {"loose cable, answers again", Seen(PortState::Free, true, false), Mistake::AnswersNow},
        {"garbage now", Seen(PortState::Free, false, true), Mistake::Garbled},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProbes probes;
        probes.now = r.now;
        CallJudge judge(Line(), Seen(PortState::Free, true, false, "0"), &probes);
        EXPECT_TRUE(judge.Opened(DriverRecord{}).empty());
        EXPECT_TRUE(judge.Called(DriverRecord{}, 0, true, "watch").empty());
        EXPECT_FALSE(judge.NeedsPort());
        // One silent call is enough here, unlike in Refreshed, which tolerates several failed
        // reads in a row.
        EXPECT_TRUE(judge.Called(Silent(), 1, false, "watch").empty());
        EXPECT_TRUE(judge.Lost());
        EXPECT_TRUE(judge.NeedsPort());
        EXPECT_EQ(Mistakes(judge.Closed()), M{r.expected});
        // The look from before the open is not reused: the line answered then, so it cannot tell
        // what became of it since.
        EXPECT_EQ(probes.looks, 1);
        EXPECT_EQ(probes.deviceSearches, 0);  // it answered: the number is right
        EXPECT_TRUE(judge.Closed().empty());  // told once
    }
    FakeProbes probes;
    CallJudge judge(Line(), Seen(PortState::Free, true, false, "0"), &probes);
    judge.Opened(DriverRecord{});
    judge.Called(DriverRecord{}, 0, true, "move");
    // The name passed with the failing call is the one that appears in the text: "during move".
    judge.Called(Silent(), 0, false, "move");
    const std::vector<Diagnosis> d = judge.Closed();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "COM3 stopped answering during move: cable pulled or adapter unplugged?");
    EXPECT_EQ(d[0].fix, Fix::ListPorts);
}

// Differs from a lost line in that no answer has been heard since the start, neither in a look
// before nor in a call. The device number is thus still in doubt, and Closed searches for another
// device as well as looking.
TEST(CallJudge, SilenceFromTheFirstCallUnderNever) {
    // "never" sends nothing at the open: the first range query meets the silence.
    FakeProbes probes;
    probes.now = Seen(PortState::Free, false, false);
    probes.device = 5;
    CallJudge judge(Line(HomeSetting::Never), LineLook{}, &probes);
    EXPECT_TRUE(judge.Opened(DriverRecord{}).empty());
    judge.Called(Silent(), 0, false, "open");
    ASSERT_TRUE(judge.NeedsPort());
    EXPECT_EQ(Mistakes(judge.Closed()), M{Mistake::OtherDevice});
    EXPECT_EQ(probes.looks, 1);
    EXPECT_EQ(probes.deviceSearches, 1);
}

// Checks both sides of the limit: kFailedReadsToStop - 1 failures in a row leave the port with the
// driver, and one more asks for it.
TEST(CallJudge, RefreshGivesUpAfterReadsInARowWithoutAnswer) {
    FakeProbes probes;
    CallJudge judge(Line(), Seen(PortState::Free, true, false, "0"), &probes);
    judge.Opened(DriverRecord{});
    judge.Refreshed(DriverRecord{}, 0, true, "watch");
    // Starting at 1 makes the loop run one time fewer than the limit; with a limit of 3 it would
    // give two failures. i % 2 alternates the axis index, so failures of both axes must add to the
    // same count.
    for (int i = 1; i < kFailedReadsToStop; ++i) judge.Refreshed(Silent(), i % 2, false, "watch");
    EXPECT_FALSE(judge.NeedsPort());
    judge.Refreshed(DriverRecord{}, 0, true, "watch");  // an answer starts the count again
    for (int i = 1; i < kFailedReadsToStop; ++i) judge.Refreshed(Silent(), i % 2, false, "watch");
    EXPECT_FALSE(judge.NeedsPort());
    // Completes the second run: the failures before the good read no longer count, so this is the
    // one that reaches the limit.
    judge.Refreshed(Silent(), 0, false, "watch");
    EXPECT_TRUE(judge.NeedsPort());
    EXPECT_EQ(Mistakes(judge.Closed()), M{Mistake::StoppedAnswering});
}

// The first part takes the warning codes from the look made before the open, since the driver's
// record holds just a flag. "WR WT" must give "(WT)", as WR is not one of the fault codes named
// here. The second part checks that a parked stage is reported once until NewRequest.
TEST(CallJudge, ParkedAndWarningsToldOnceARequest) {
    struct Row {
        const char* name;
        const char* warningsBefore;
        const char* codes;
    } rows[] = {
        {"voltage seen before", "WV", "(WV)"},
        {"temperature seen before", "WR WT", "(WT)"},
        {"both", "WV WT", "(WV and WT)"},
        {"not seen: the box does not say which", "0", "(WV or WT)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProbes probes;
        CallJudge judge(Line(), Seen(PortState::Free, true, false, r.warningsBefore), &probes);
        DriverRecord warned;
        warned.faultWarning = true;
        const std::vector<Diagnosis> d = judge.Opened(warned);
        ASSERT_EQ(Mistakes(d), M{Mistake::FaultWarning});
        // Only the codes are compared, not the whole sentence; a failure prints the full text.
        EXPECT_NE(d[0].text.find(r.codes), std::string::npos) << d[0].text;
    }
    FakeProbes probes;
    CallJudge judge(Line(), Seen(PortState::Free, true, false, "0"), &probes);
    judge.Opened(DriverRecord{});
    DriverRecord parked;
    parked.parked = true;
    EXPECT_EQ(Mistakes(judge.Called(parked, 0, false, "move")), M{Mistake::Parked});
    EXPECT_TRUE(judge.ParkedTold());
    // The other axis index is used on purpose of the rule: the report is once for the request, not
    // once for each axis.
    EXPECT_TRUE(judge.Called(parked, 1, false, "move").empty());
    judge.NewRequest();
    EXPECT_EQ(Mistakes(judge.Called(parked, 0, false, "move")), M{Mistake::Parked});
    EXPECT_FALSE(judge.NeedsPort());  // a parked stage answers
}

// The call only records the bad axis, because listing the controller's axes needs the port. Closed
// then lists them, once, and NeedsPort falls back to false. The line still answers, so Lost stays
// false throughout.
TEST(CallJudge, BadAxisIsToldWithTheAxesOnceThePortIsFree) {
    FakeProbes probes;
    probes.axes = {1, 2, 3};
    TakenSettings line = Line();
    // 5 is outside the scripted axes 1 to 3, while axisY keeps 1.
    line.axisX = 5;
    CallJudge judge(line, Seen(PortState::Free, true, false, "0"), &probes);
    judge.Opened(DriverRecord{});
    DriverRecord bad;
    // The record carries the axis number as configured, whereas BadAxis is asked by index: 0 is X,
    // 1 is Y.
    bad.badAxis = 5;
    EXPECT_TRUE(judge.Called(bad, 0, false, "open").empty());
    EXPECT_TRUE(judge.BadAxis(0));
    EXPECT_FALSE(judge.BadAxis(1));
    EXPECT_TRUE(judge.NeedsPort());
    EXPECT_FALSE(judge.Lost());
    const std::vector<Diagnosis> d = judge.Closed();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "the controller has no axis 5: [device] axisX = 5 names it.");
    // The proposal is the listed axes less the one Y holds: 1, 2, 3 without 1 leaves 2 or 3.
    EXPECT_NE(d[0].remedy.console.find("set axisX to 2 or 3 (1 is axisY's)"), std::string::npos)
        << d[0].remedy.console;
    EXPECT_EQ(d[0].fix, Fix::FindController);  // detect proposes a pair
    EXPECT_EQ(probes.axisLists, 1);
    EXPECT_FALSE(judge.NeedsPort());
}

// Three things must hold together: homing set to never, a look before the open, and WR among its
// warnings. Each of the last three rows breaks one of them and expects silence; without a look the
// judge must not guess.
TEST(CallJudge, UnhomedOnlyUnderNeverWhenTheControllerSaidSo) {
    struct Row {
        const char* name;
        HomeSetting home;
        LineLook before;
        bool unhomed;
    } rows[] = {
        {"never, WR", HomeSetting::Never, Seen(PortState::Free, true, false, "WR"), true},
        {"never, homed", HomeSetting::Never, Seen(PortState::Free, true, false, "0"), false},
        {"never, no look", HomeSetting::Never, LineLook{}, false},
        {"if necessary homes it", HomeSetting::IfNecessary,
         Seen(PortState::Free, true, false, "WR"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProbes probes;
        CallJudge judge(Line(r.home), r.before, &probes);
        EXPECT_EQ(Mistakes(judge.Opened(DriverRecord{})), r.unhomed ? M{Mistake::Unhomed} : M{});
    }
}

// The travel is 20000 - (-20000) = 40000, so a quarter is 10000. A step of exactly 10000 still
// goes and 10001 is big. Swapped limits give the same travel, and with an unknown range even a
// step of 100 is not let through, whatever the limits say.
TEST(StepCheck, AQuarterOfTheTravelOrAnUnknownTravelAsksFirst) {
    EXPECT_EQ(CheckStep(100, false, 0, 0), StepCheck::UnknownTravel);
    EXPECT_EQ(CheckStep(10000, true, -20000, 20000), StepCheck::Goes);
    EXPECT_EQ(CheckStep(10001, true, -20000, 20000), StepCheck::Big);
    EXPECT_EQ(CheckStep(10001, true, 20000, -20000), StepCheck::Big);  // limits either way
}

}  // namespace
}  // namespace setupkit
