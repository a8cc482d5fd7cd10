// The order in which one port is searched: which line rate and device number to ask next,
// given what the earlier queries heard. Plain C++ without any platform call, so that its
// rules run in the native tests.
//
// - The rates and device numbers are asked rate by rate, each rate with every device number
//   (the configured rate and device number first: SearchRates, SearchDevices).
// - Garbled bytes from a device number at one rate: that device number is asked at the
//   other rates next (something is there, and the rate is wrong).
// - An answer at a rate: that rate is the line's, so the other rates are dropped; the other
//   device numbers at that rate are still asked (several controllers can share a line).
// - Until a rate is known, the configured device at the configured rate is asked again at
//   most once a second, so that a controller switched on during the search is found
//   within about a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace setupkit {

// One query: the rate to set and the device number to ask.
struct Step {
    std::uint32_t rate = 0;
    std::int32_t device = 0;
    bool again = false;  // the configured pair asked again
};

// What one query heard.
enum class Heard {
    Silence,  // nothing, or bytes without a line end
    Garbled,  // bytes that are no answer from the device asked
    Answer,   // an answer from the device asked
};

// The seconds between two repeats of the configured pair.
inline constexpr double kAskAgainEveryS = 1.0;

class PortPlan {
  public:
    // `rates` and `devices` in the order to ask them; the configured pair (0: none) is
    // asked again while no rate is known, when both are among them.
    PortPlan(const std::vector<std::uint32_t>& rates, const std::vector<std::int32_t>& devices,
             std::uint32_t configuredRate, std::int32_t configuredDevice);

    // The next query at `now` (seconds, any steady origin); false when the port is done.
    bool Next(double now, Step* step);
    // What the query `step` heard.
    void Took(const Step& step, Heard heard);

    // The rate at which a device answered, or 0.
    std::uint32_t KnownRate() const { return knownRate_; }
    std::size_t Left() const { return queue_.size(); }
    const std::deque<Step>& Queue() const { return queue_; }

  private:
    std::deque<Step> queue_;
    std::uint32_t configuredRate_ = 0;
    std::int32_t configuredDevice_ = 0;
    bool askAgain_ = false;
    bool askedOnce_ = false;
    double lastAsked_ = 0;
    std::uint32_t knownRate_ = 0;
};

// The rates to search: `only` (empty: every rate the driver accepts) with the configured
// rate first when it is among them, then the fastest first (their silence costs least).
std::vector<std::uint32_t> SearchRates(const std::vector<std::uint32_t>& only,
                                       std::uint32_t configured);
// The device numbers to search: `only` (empty: 1-99) with the configured one first.
std::vector<std::int32_t> SearchDevices(const std::vector<std::int32_t>& only,
                                        std::int32_t configured);

}  // namespace setupkit
