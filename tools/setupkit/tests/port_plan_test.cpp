// The order of one port's search (port_plan.h), driven by a scripted line: which pairs are
// asked, in which order, for what each query hears.
#include "setupkit/port_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace setupkit {
namespace {

using Line = std::function<Heard(const Step&)>;

// Runs the plan to its end (or `limit` steps) against `line`, each query taking `seconds`;
// the steps as "rate/device", with a "*" for a repeat of the configured pair.
std::vector<std::string> Walk(PortPlan plan, const Line& line, double seconds = 0.05,
                              std::size_t limit = 1000) {
    std::vector<std::string> steps;
    double now = 0;
    Step step;
    while (steps.size() < limit && plan.Next(now, &step)) {
        steps.push_back(std::to_string(step.rate) + "/" + std::to_string(step.device) +
                        (step.again ? "*" : ""));
        plan.Took(step, line(step));
        now += seconds;
    }
    return steps;
}

Heard Silence(const Step&) {
    return Heard::Silence;
}

TEST(SearchOrder, RatesAndDevicesConfiguredFirstThenFastestAndAscending) {
    EXPECT_EQ(SearchRates({}, 38400),
              (std::vector<std::uint32_t>{38400, 115200, 57600, 19200, 9600}));
    EXPECT_EQ(SearchRates({}, 0), (std::vector<std::uint32_t>{115200, 57600, 38400, 19200, 9600}));
    // --baud narrows (a rate the driver does not take is no rate to search).
    EXPECT_EQ(SearchRates({9600, 57600, 1234}, 9600), (std::vector<std::uint32_t>{9600, 57600}));
    EXPECT_EQ(SearchRates({9600}, 57600), (std::vector<std::uint32_t>{9600}));
    const std::vector<std::int32_t> devices = SearchDevices({}, 7);
    ASSERT_EQ(devices.size(), 99u);
    EXPECT_EQ(devices[0], 7);
    EXPECT_EQ(devices[1], 1);
    EXPECT_EQ(devices.back(), 99);
    EXPECT_EQ(SearchDevices({5, 3, 100}, 0), (std::vector<std::int32_t>{3, 5}));
}

TEST(SearchOrder, SilenceAsksEveryPairRateByRate) {
    const auto steps = Walk(PortPlan({115200, 9600}, {1, 2}, 0, 0), Silence);
    EXPECT_EQ(steps, (std::vector<std::string>{"115200/1", "115200/2", "9600/1", "9600/2"}));
}

TEST(SearchOrder, AnAnswerFixesTheRateButNotTheDevice) {
    // Device 2 answers at 57600: 57600 is the line's rate; 3 is still asked there, the
    // other rates are dropped.
    const Line line = [](const Step& s) {
        return s.rate == 57600 && s.device == 2 ? Heard::Answer : Heard::Silence;
    };
    const auto steps = Walk(PortPlan({115200, 57600, 9600}, {1, 2, 3}, 0, 0), line);
    EXPECT_EQ(steps, (std::vector<std::string>{"115200/1", "115200/2", "115200/3", "57600/1",
                                               "57600/2", "57600/3"}));
}

TEST(SearchOrder, GarbledBytesTryThatDeviceAtTheOtherRatesNext) {
    // Device 2 is there at 9600; at 115200 its answer comes garbled.
    const Line line = [](const Step& s) {
        if (s.device != 2) return Heard::Silence;
        return s.rate == 9600 ? Heard::Answer : Heard::Garbled;
    };
    const auto steps = Walk(PortPlan({115200, 57600, 9600}, {1, 2, 3}, 0, 0), line);
    EXPECT_EQ(steps, (std::vector<std::string>{"115200/1", "115200/2", "57600/2", "9600/2",
                                               "9600/1", "9600/3"}));
}

TEST(SearchOrder, ConfiguredPairAskedAgainAboutOnceASecondUntilARateIsKnown) {
    // Queries of 0.3 s: the configured pair (57600/5) comes again every fourth step.
    const std::vector<std::int32_t> devices = {5, 1, 2, 3, 4, 6, 7, 8};
    const auto steps = Walk(PortPlan({57600, 9600}, devices, 57600, 5), Silence, 0.3, 12);
    EXPECT_EQ(steps, (std::vector<std::string>{"57600/5", "57600/1", "57600/2", "57600/3",
                                               "57600/5*", "57600/4", "57600/6", "57600/7",
                                               "57600/5*", "57600/8", "9600/5", "9600/1"}));
    // Switched on at 1 s: found by the repeat, and the search goes on at its rate only.
    double now = 0;
    PortPlan plan({57600, 9600}, devices, 57600, 5);
    Step step;
    std::vector<std::string> after;
    bool found = false;
    while (plan.Next(now, &step)) {
        const bool on = now >= 1.0 && step.rate == 57600 && step.device == 5;
        if (found) after.push_back(std::to_string(step.rate) + "/" + std::to_string(step.device));
        plan.Took(step, on ? Heard::Answer : Heard::Silence);
        found = found || on;
        now += 0.3;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(after, (std::vector<std::string>{"57600/4", "57600/6", "57600/7", "57600/8"}));
}

TEST(SearchOrder, NoRepeatWhenTheConfiguredPairIsOutsideTheSearch) {
    const auto steps = Walk(PortPlan({9600}, {1, 2, 3, 4}, 57600, 1), Silence, 2.0);
    EXPECT_EQ(steps, (std::vector<std::string>{"9600/1", "9600/2", "9600/3", "9600/4"}));
}

}  // namespace
}  // namespace setupkit
