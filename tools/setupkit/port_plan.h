// The order in which one port is searched: which line rate and device numbers to ask next,
// given what the earlier queries heard. Plain C++ without any platform call, so that its
// rules run in the native tests.
//
// - A batch is the queries of several device numbers at one rate, sent back to back without
//   waiting between them; every answer that comes is assigned to the device number its reply
//   names (a line of several controllers works so: each answers only its own number, and
//   its answer names it). The batch is every device number still to ask at that rate: a
//   window of fewer would cost one longest answer and one margin more per window for no gain
//   in certainty, since a controller reads each line in less than the line's own time on the
//   wire (commands go back to back on a shared line in normal use).
// - The rates are searched in their order (the configured rate first, then the fastest:
//   SearchRates), each with the device numbers in theirs (the configured one first:
//   SearchDevices). The configured pair is asked alone before anything else, so that right
//   settings are confirmed at once.
// - An answer at a rate: that rate is the line's, so the other rates are dropped; the other
//   device numbers at that rate are still asked (several controllers can share a line).
//   An answer that names a device number not asked (yet) counts for that number: it is not
//   asked again.
// - Garbled bytes in a batch: the batch cannot tell which query caused them, so it is split
//   in two halves, each asked as a batch of its own, down to the one device number that
//   gives them. When both halves of a split give garbled bytes, more than one device number
//   does (a device that answers every line with noise): the rest of the search of the port
//   goes one query at a time, as a port of garbage costs no more than that; until an answer
//   shows that the noise came from controllers at another rate (several on one line).
// - Garbled bytes from one device number alone at a rate: something is there and the rate
//   is wrong, so that device number is asked alone at each other rate next, also at a rate
//   where a batch had already asked it (its query may have been lost there).
// - Until a rate is known, the configured pair is asked again at most once a second (between
//   two batches) and once more at the end, so that a controller switched on during the
//   search is found within about a second or one batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace setupkit {

// The queries of one step: the rate to set and the device numbers to ask, in this order.
struct Batch {
    std::uint32_t rate = 0;
    std::vector<std::int32_t> devices;
    bool again = false;  // the configured pair asked again
    int half = 0;        // 1 or 2: the first or second half of a batch that gave garbled bytes
};

// What one batch heard.
struct BatchHeard {
    // The device numbers that the answers name, whether they were asked or not.
    std::vector<std::int32_t> answered;
    bool garbled = false;  // bytes that are no answer: a line that does not decode, or no line
};

// The seconds between two repeats of the configured pair.
inline constexpr double kAskAgainEveryS = 1.0;

class PortPlan {
  public:
    // `rates` and `devices` in the order to ask them; the configured pair (0: none) is
    // asked first and then again while no rate is known, when both are among them.
    PortPlan(const std::vector<std::uint32_t>& rates, const std::vector<std::int32_t>& devices,
             std::uint32_t configuredRate, std::int32_t configuredDevice);

    // The next batch at `now` (seconds, any steady origin); false when the port is done.
    bool Next(double now, Batch* batch);
    // What the batch `batch` heard.
    void Took(const Batch& batch, const BatchHeard& heard);

    // The rate at which a device answered, or 0.
    std::uint32_t KnownRate() const { return knownRate_; }
    // One query at a time from now on (garbled bytes from more than one device number).
    bool OneAtATime() const { return oneAtATime_; }
    // The pairs not yet asked.
    std::size_t Left() const;

  private:
    using Pair = std::pair<std::uint32_t, std::int32_t>;
    void DropOtherRates();
    std::size_t Rank(std::int32_t device) const;  // its place in the search's order
    void Forget(const Pair& p);

    std::vector<std::uint32_t> rates_;
    std::vector<std::int32_t> devices_;
    std::deque<Pair> queue_;   // the pairs still to ask, in the search's order
    std::deque<Batch> front_;  // asked before the queue: halves, and single queries
    std::set<Pair> alone_;     // asked alone (a batch of one)
    std::set<Pair> answered_;  // an answer named the device at the rate
    std::uint32_t configuredRate_ = 0;
    std::int32_t configuredDevice_ = 0;
    bool askAgain_ = false;
    bool askedOnce_ = false;
    bool askedLast_ = false;  // the pair was asked after the last batch
    double lastAsked_ = 0;
    std::uint32_t knownRate_ = 0;
    bool oneAtATime_ = false;
    bool halfGarbled_ = false;  // the first half of the present split gave garbled bytes
};

// The rates to search: `only` (empty: every rate the driver accepts) with the configured
// rate first when it is among them, then the fastest first (their silence costs least).
std::vector<std::uint32_t> SearchRates(const std::vector<std::uint32_t>& only,
                                       std::uint32_t configured);
// The device numbers to search: `only` (empty: 1-99) with the configured one first.
std::vector<std::int32_t> SearchDevices(const std::vector<std::int32_t>& only,
                                        std::int32_t configured);

}  // namespace setupkit
