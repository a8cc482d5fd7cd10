#include "setupkit/port_plan.h"

#include <algorithm>
#include <iterator>

#include "config/rules.h"

namespace setupkit {

PortPlan::PortPlan(const std::vector<std::uint32_t>& rates,
                   const std::vector<std::int32_t>& devices, std::uint32_t configuredRate,
                   std::int32_t configuredDevice)
    : rates_(rates), devices_(devices) {
    configuredRate_ = configuredRate;
    configuredDevice_ = configuredDevice;
    askAgain_ = configuredRate != 0 && configuredDevice != 0 &&
                std::find(rates.begin(), rates.end(), configuredRate) != rates.end() &&
                std::find(devices.begin(), devices.end(), configuredDevice) != devices.end();
    for (std::uint32_t rate : rates) {
        for (std::int32_t device : devices) {
            if (askAgain_ && rate == configuredRate && device == configuredDevice) continue;
            queue_.emplace_back(rate, device);
        }
    }
    // The configured pair alone, before anything else.
    if (askAgain_) front_.push_back(Batch{configuredRate, {configuredDevice}, false, 0});
}

std::size_t PortPlan::Left() const {
    std::size_t n = queue_.size();
    for (const Batch& b : front_) n += b.devices.size();
    return n;
}

bool PortPlan::Next(double now, Batch* batch) {
    const bool repeat = askAgain_ && knownRate_ == 0 && askedOnce_;
    if (front_.empty() && queue_.empty()) {
        // The search does not end before the pair has been asked once more after the last
        // batch: a controller switched on meanwhile is found.
        if (!repeat || askedLast_) return false;
        askedLast_ = true;
        *batch = Batch{configuredRate_, {configuredDevice_}, true, 0};
        return true;
    }
    if (askAgain_ && knownRate_ == 0 && askedOnce_ && now - lastAsked_ >= kAskAgainEveryS) {
        lastAsked_ = now;
        *batch = Batch{configuredRate_, {configuredDevice_}, true, 0};
        return true;
    }
    if (!front_.empty()) {
        *batch = front_.front();
        front_.pop_front();
    } else {
        *batch = Batch{};
        batch->rate = queue_.front().first;
        if (oneAtATime_) {
            batch->devices.push_back(queue_.front().second);
            queue_.pop_front();
        } else {
            // Every device number still to ask at this rate, in its order.
            std::deque<Pair> rest;
            for (const Pair& p : queue_) {
                if (p.first == batch->rate) {
                    batch->devices.push_back(p.second);
                } else {
                    rest.push_back(p);
                }
            }
            queue_ = std::move(rest);
        }
    }
    for (std::int32_t d : batch->devices) {
        if (batch->rate == configuredRate_ && d == configuredDevice_) {
            askedOnce_ = true;
            lastAsked_ = now;
            askedLast_ = batch->devices.size() == 1 && front_.empty() && queue_.empty();
        }
    }
    if (batch->devices.size() == 1) alone_.insert(Pair(batch->rate, batch->devices[0]));
    return true;
}

std::size_t PortPlan::Rank(std::int32_t device) const {
    return static_cast<std::size_t>(std::find(devices_.begin(), devices_.end(), device) -
                                    devices_.begin());
}

void PortPlan::DropOtherRates() {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [this](const Pair& p) { return p.first != knownRate_; }),
                 queue_.end());
    front_.erase(std::remove_if(front_.begin(), front_.end(),
                                [this](const Batch& b) { return b.rate != knownRate_; }),
                 front_.end());
}

void PortPlan::Forget(const Pair& pair) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), pair), queue_.end());
    for (Batch& b : front_) {
        if (b.rate != pair.first) continue;
        b.devices.erase(std::remove(b.devices.begin(), b.devices.end(), pair.second),
                        b.devices.end());
    }
    front_.erase(std::remove_if(front_.begin(), front_.end(),
                                [](const Batch& b) { return b.devices.empty(); }),
                 front_.end());
}

void PortPlan::Took(const Batch& batch, const BatchHeard& heard) {
    bool answer = false;
    for (std::int32_t d : heard.answered) {
        // An answer for a device number outside the search (a unit that answers another
        // number's query, with the user's list leaving its own out) is no answer of it.
        if (std::find(devices_.begin(), devices_.end(), d) == devices_.end()) continue;
        answer = true;
        answered_.insert(Pair(batch.rate, d));
        Forget(Pair(batch.rate, d));
    }
    if (answer) {
        if (knownRate_ == 0) knownRate_ = batch.rate;
        DropOtherRates();
        // The noise came from controllers at the wrong rate: at their own rate the rest
        // goes in a batch again, and what is still waiting alone there goes with it.
        if (oneAtATime_) {
            oneAtATime_ = false;
            for (const Batch& b : front_) {
                for (std::int32_t d : b.devices) queue_.emplace_front(b.rate, d);
            }
            front_.clear();
            std::sort(queue_.begin(), queue_.end(), [this](const Pair& x, const Pair& y) {
                return Rank(x.second) < Rank(y.second);
            });
        }
    }
    const bool garbled = heard.garbled && !answer && knownRate_ == 0;
    if (batch.half != 0) {
        // Both halves of one split gave garbled bytes: more than one device number does.
        if (garbled && batch.half == 2 && halfGarbled_) oneAtATime_ = true;
        halfGarbled_ = garbled && batch.half == 1;
    }
    if (!garbled) return;

    std::deque<Batch> singles;
    auto alone = [this, &singles](std::uint32_t rate, std::int32_t d) {
        singles.push_back(Batch{rate, {d}, false, 0});
    };
    if (oneAtATime_ && batch.devices.size() > 1) {
        // The halves still waiting become single queries, and so does this batch.
        std::deque<Batch> front;
        for (const Batch& b : front_) {
            if (b.devices.size() == 1) {
                front.push_back(b);
                continue;
            }
            for (std::int32_t d : b.devices) front.push_back(Batch{b.rate, {d}, false, 0});
        }
        for (std::int32_t d : batch.devices) front.push_back(Batch{batch.rate, {d}, false, 0});
        front_ = std::move(front);
        return;
    }
    if (batch.devices.size() > 1) {
        const auto middle = batch.devices.begin() + (batch.devices.size() + 1) / 2;
        Batch first{batch.rate, {batch.devices.begin(), middle}, false, 1};
        Batch second{batch.rate, {middle, batch.devices.end()}, false, 2};
        // A first half's halves come after its sibling, which tells whether both gave
        // garbled bytes.
        const auto at = batch.half == 1 && !front_.empty() ? front_.begin() + 1 : front_.begin();
        const auto placed = front_.insert(at, second);
        front_.insert(placed, first);
        return;
    }
    // One device number gave garbled bytes: it is asked alone at each other rate next.
    const std::int32_t d = batch.devices[0];
    for (std::uint32_t rate : rates_) {
        if (rate == batch.rate || alone_.count(Pair(rate, d)) != 0) continue;
        Forget(Pair(rate, d));
        alone(rate, d);
    }
    std::move(front_.begin(), front_.end(), std::back_inserter(singles));
    front_ = std::move(singles);
}

std::vector<std::uint32_t> SearchRates(const std::vector<std::uint32_t>& only,
                                       std::uint32_t configured) {
    std::vector<std::uint32_t> all;
    for (auto r = std::rbegin(ondak::kValidBaudRates); r != std::rend(ondak::kValidBaudRates);
         ++r) {
        const auto rate = static_cast<std::uint32_t>(*r);
        if (only.empty() || std::find(only.begin(), only.end(), rate) != only.end()) {
            all.push_back(rate);
        }
    }
    const auto at = std::find(all.begin(), all.end(), configured);
    // Moves the one entry to the front and shifts those before it back by one: 115200, 57600, 9600
    // with 9600 configured gives 9600, 115200, 57600.
    if (at != all.end()) std::rotate(all.begin(), at, at + 1);
    return all;
}

std::vector<std::int32_t> SearchDevices(const std::vector<std::int32_t>& only,
                                        std::int32_t configured) {
    std::vector<std::int32_t> all;
    // Walking the valid range means that numbers in `only` outside it are dropped, and duplicates
    // there count once.
    for (std::int32_t d = ondak::kMinDeviceNumber; d <= ondak::kMaxDeviceNumber; ++d) {
        if (only.empty() || std::find(only.begin(), only.end(), d) != only.end()) {
            all.push_back(d);
        }
    }
    const auto at = std::find(all.begin(), all.end(), configured);
    if (at != all.end()) std::rotate(all.begin(), at, at + 1);
    return all;
}

}  // namespace setupkit
