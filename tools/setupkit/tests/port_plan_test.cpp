// The order of one port's search (port_plan.h), driven by a scripted line: which batches are
// asked, in which order, for what each heard.
#include "setupkit/port_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace setupkit {
namespace {

// What is on the line: controllers by device number with their rate; a unit that answers
// other numbers' lines naming itself; queries lost to a small input buffer when they come
// in a batch; a device that answers every line with noise.
struct Line {
    std::map<std::int32_t, std::uint32_t> controllers;
    std::map<std::int32_t, std::int32_t> answersFor;  // number asked -> the unit that answers
    std::set<std::pair<std::uint32_t, std::int32_t>> lostInBatch;
    bool garbage = false;

    BatchHeard Hear(const Batch& b) const {
        BatchHeard h;
        for (std::int32_t d : b.devices) {
            if (b.devices.size() > 1 && lostInBatch.count({b.rate, d}) != 0) continue;
            if (garbage) h.garbled = true;
            const auto by = answersFor.find(d);
            const std::int32_t unit = by != answersFor.end() ? by->second : d;
            const auto c = controllers.find(unit);
            if (c == controllers.end()) continue;
            // At another rate the answer comes garbled.
            if (c->second == b.rate) {
                h.answered.push_back(unit);
            } else {
                h.garbled = true;
            }
        }
        return h;
    }
};

// "1-4,7": the device numbers of a batch, runs joined.
std::string Runs(const std::vector<std::int32_t>& devices) {
    std::string s;
    for (std::size_t i = 0; i < devices.size();) {
        std::size_t j = i;
        while (j + 1 < devices.size() && devices[j + 1] == devices[j] + 1) ++j;
        s += (s.empty() ? "" : ",") + std::to_string(devices[i]) +
             (j > i ? "-" + std::to_string(devices[j]) : "");
        i = j + 1;
    }
    return s;
}

struct Walked {
    std::vector<std::string> steps;  // "rate:devices", "*" for a repeat of the configured pair
    std::set<std::int32_t> answered;
    std::map<std::pair<std::uint32_t, std::int32_t>, int> asked;  // each pair, how often
    std::map<std::pair<std::uint32_t, std::int32_t>, int> alone;
};

// Runs the plan to its end against `line`, each batch taking `seconds`.
Walked Walk(PortPlan plan, const Line& line, double seconds = 0.05) {
    Walked w;
    double now = 0;
    Batch b;
    while (w.steps.size() < 2000 && plan.Next(now, &b)) {
        w.steps.push_back(std::to_string(b.rate) + ":" + Runs(b.devices) + (b.again ? "*" : ""));
        for (std::int32_t d : b.devices) ++w.asked[{b.rate, d}];
        if (b.devices.size() == 1) ++w.alone[{b.rate, b.devices[0]}];
        const BatchHeard h = line.Hear(b);
        w.answered.insert(h.answered.begin(), h.answered.end());
        plan.Took(b, h);
        now += seconds;
    }
    EXPECT_EQ(plan.Left(), 0u);
    return w;
}

std::vector<std::int32_t> Devices(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> v;
    for (std::int32_t d = from; d <= to; ++d) v.push_back(d);
    return v;
}

const std::vector<std::uint32_t> kAllRates = {115200, 57600, 38400, 19200, 9600};

TEST(SearchOrder, RatesAndDevicesConfiguredFirstThenFastestAndAscending) {
    EXPECT_EQ(SearchRates({}, 38400),
              (std::vector<std::uint32_t>{38400, 115200, 57600, 19200, 9600}));
    EXPECT_EQ(SearchRates({}, 0), kAllRates);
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

TEST(SearchOrder, SilenceAsksEveryPairOnceInOneBatchARate) {
    const Walked w = Walk(PortPlan(kAllRates, Devices(1, 99), 0, 0), Line{});
    EXPECT_EQ(w.steps, (std::vector<std::string>{"115200:1-99", "57600:1-99", "38400:1-99",
                                                 "19200:1-99", "9600:1-99"}));
    EXPECT_EQ(w.asked.size(), 5u * 99u);
    EXPECT_TRUE(
        std::all_of(w.asked.begin(), w.asked.end(), [](const auto& p) { return p.second == 1; }));
}

TEST(SearchOrder, TheConfiguredPairAloneFirstAndAgainBetweenBatches) {
    struct Row {
        const char* what;
        std::vector<std::uint32_t> rates;
        std::vector<std::int32_t> devices;
        std::uint32_t rate;
        std::int32_t device;
        std::vector<std::string> steps;
    };
    const std::vector<Row> rows = {
        // Batches of 0.6 s: the pair again once a second has passed since it was asked, and
        // once more after the last batch.
        {"both configured",
         {57600, 19200, 9600},
         {5, 1, 2, 3},
         57600,
         5,
         {"57600:5", "57600:1-3", "57600:5*", "19200:5,1-3", "57600:5*", "9600:5,1-3", "57600:5*"}},
        // A missing value is none: no pair is asked first or again (not device 1).
        {"no device", {57600, 9600}, {1, 2, 3}, 57600, 0, {"57600:1-3", "9600:1-3"}},
        {"no rate", {57600, 9600}, {5, 1, 2}, 0, 5, {"57600:5,1-2", "9600:5,1-2"}},
        // The search's rates or devices leave the pair out: it is not asked at all.
        {"rate left out", {9600}, {1, 2}, 57600, 1, {"9600:1-2"}},
        {"device left out", {57600}, {2, 3}, 57600, 1, {"57600:2-3"}},
    };
    for (const Row& row : rows) {
        const Walked w = Walk(PortPlan(row.rates, row.devices, row.rate, row.device), Line{}, 0.6);
        EXPECT_EQ(w.steps, row.steps) << row.what;
    }
}

TEST(SearchOrder, ASwitchedOnControllerIsFoundByTheRepeat) {
    // Off for the first 1.1 s; batches of 0.6 s.
    PortPlan plan({57600, 9600}, {5, 1, 2, 3}, 57600, 5);
    double now = 0;
    Batch b;
    std::vector<std::string> steps;
    while (plan.Next(now, &b)) {
        steps.push_back(std::to_string(b.rate) + ":" + Runs(b.devices) + (b.again ? "*" : ""));
        BatchHeard h;
        if (now >= 1.1 && b.rate == 57600 && b.devices[0] == 5) h.answered.push_back(5);
        plan.Took(b, h);
        now += 0.6;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"57600:5", "57600:1-3", "57600:5*"}));
    EXPECT_EQ(plan.KnownRate(), 57600u);
}

TEST(SearchOrder, AnswersAreTheDevicesTheyName) {
    struct Row {
        const char* what;
        Line line;
        std::vector<std::int32_t> devices;
        std::uint32_t rate;
        std::int32_t device;
        std::vector<std::string> steps;
        std::set<std::int32_t> answered;
    };
    Line three;
    three.controllers = {{3, 115200}, {42, 115200}, {99, 115200}};
    Line unit;  // device 8 at 115200 also answers 5's and 9's lines, naming itself
    unit.controllers = {{8, 115200}};
    unit.answersFor = {{5, 8}, {9, 8}};
    Line outside;
    outside.controllers = {{8, 115200}};
    outside.answersFor = {{1, 8}};
    const std::vector<Row> rows = {
        // One batch finds the three; the rate is the line's, the others are not asked.
        {"three on one line", three, Devices(1, 99), 0, 0, {"115200:1-99"}, {3, 42, 99}},
        // The configured 5 is answered by 8: 8 is known, and not asked in the batch.
        {"answer for a number not asked",
         unit,
         Devices(1, 10),
         115200,
         5,
         {"115200:5", "115200:1-4,6-7,9-10"},
         {8}},
        // 8 is outside the search's numbers: its answer is no answer, the other rate is
        // still searched (where its answer comes garbled and is traced to 1).
        {"answer for a number not searched",
         outside,
         {1, 2},
         0,
         0,
         {"115200:1-2", "57600:1-2", "57600:1", "115200:1", "57600:2"},
         {8}},
    };
    for (const Row& row : rows) {
        const Walked w =
            Walk(PortPlan({115200, 57600}, row.devices, row.rate, row.device), row.line);
        EXPECT_EQ(w.steps, row.steps) << row.what;
        EXPECT_EQ(w.answered, row.answered) << row.what;
    }
}

TEST(SearchOrder, GarbledBytesSplitTheBatchDownToTheirDevice) {
    // Device 99 is at 9600; at the faster rates its answer comes garbled.
    Line line;
    line.controllers = {{99, 9600}};
    const Walked w = Walk(PortPlan(kAllRates, Devices(1, 99), 0, 0), line);
    EXPECT_EQ(w.steps,
              (std::vector<std::string>{
                  "115200:1-99", "115200:1-50", "115200:51-99", "115200:51-75", "115200:76-99",
                  "115200:76-87", "115200:88-99", "115200:88-93", "115200:94-99", "115200:94-96",
                  "115200:97-99", "115200:97-98", "115200:99", "57600:99", "38400:99", "19200:99",
                  "9600:99", "9600:1-98"}));
    EXPECT_EQ(w.answered, (std::set<std::int32_t>{99}));
}

TEST(SearchOrder, SeveralControllersAtAnotherRateGoBackToBatchesOnceOneAnswers) {
    // 3, 42 and 99 at 57600: at 115200 all three give noise, in both halves, so the queries
    // go one at a time until 3 answers at 57600; the rest of 57600 is one batch again.
    Line line;
    line.controllers = {{3, 57600}, {42, 57600}, {99, 57600}};
    const Walked w = Walk(PortPlan({115200, 57600, 9600}, Devices(1, 99), 0, 0), line);
    EXPECT_EQ(w.steps,
              (std::vector<std::string>{"115200:1-99", "115200:1-50", "115200:51-99", "115200:1",
                                        "115200:2", "115200:3", "57600:3", "57600:1-2,4-99"}));
    EXPECT_EQ(w.answered, (std::set<std::int32_t>{3, 42, 99}));
}

TEST(SearchOrder, AQueryLostInABatchIsAskedAgainAlone) {
    // Device 7 at 115200 has a small input buffer: in a batch its query is lost. At 57600
    // its answer comes garbled; asked alone at 115200 again, it answers.
    Line line;
    line.controllers = {{7, 115200}};
    line.lostInBatch = {{115200, 7}};
    const Walked w = Walk(PortPlan({115200, 57600}, Devices(1, 8), 0, 0), line);
    EXPECT_EQ(w.steps,
              (std::vector<std::string>{"115200:1-8", "57600:1-8", "57600:1-4", "57600:5-8",
                                        "57600:5-6", "57600:7-8", "57600:7", "115200:7"}));
    EXPECT_EQ(w.answered, (std::set<std::int32_t>{7}));
}

TEST(SearchOrder, AGarbagePortIsAskedEveryPairAloneAsItsOrderSays) {
    // Noise for every line: both halves of the first split give it, so every pair is then
    // asked alone, each device number at every rate in turn; none is left out.
    Line line;
    line.garbage = true;
    const std::vector<std::int32_t> devices = SearchDevices({}, 0);
    const Walked w = Walk(PortPlan(kAllRates, devices, 0, 0), line);
    ASSERT_GE(w.steps.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(w.steps.begin(), w.steps.begin() + 6),
              (std::vector<std::string>{"115200:1-99", "115200:1-50", "115200:51-99", "115200:1",
                                        "57600:1", "38400:1"}));
    EXPECT_EQ(w.alone.size(), 5u * 99u);
    for (std::uint32_t rate : kAllRates) {
        for (std::int32_t d : devices) {
            EXPECT_EQ((w.alone.count({rate, d}) != 0 ? w.alone.at({rate, d}) : 0), 1)
                << rate << "/" << d;
        }
    }
    // The batch and its halves, then the pairs alone: 99 + 99 + 495 queries.
    EXPECT_EQ(w.steps.size(), 3u + 495u);
}

}  // namespace
}  // namespace setupkit
