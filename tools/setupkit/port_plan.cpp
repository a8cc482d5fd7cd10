/*
 * Keeps one port's outstanding queries in a queue that is filled at construction and afterwards
 * only shortened or reordered. Next hands out a step and Took feeds back what it heard, so Took
 * has to run before the following Next if the result is to steer it. SearchRates and SearchDevices
 * produce ordered lists of the kind the constructor crosses.
 */
#include "setupkit/port_plan.h"

#include <algorithm>
#include <iterator>

#include "config/rules.h"

namespace setupkit {

PortPlan::PortPlan(const std::vector<std::uint32_t>& rates,
                   const std::vector<std::int32_t>& devices, std::uint32_t configuredRate,
                   std::int32_t configuredDevice) {
    for (std::uint32_t rate : rates) {
        for (std::int32_t device : devices) queue_.push_back(Step{rate, device, false});
    }
    configuredRate_ = configuredRate;
    configuredDevice_ = configuredDevice;
    // A configured value of 0, or one outside the user's narrowing, is not in the lists, so no
    // repeats are made for it.
    askAgain_ = std::find(rates.begin(), rates.end(), configuredRate) != rates.end() &&
                std::find(devices.begin(), devices.end(), configuredDevice) != devices.end();
}

bool PortPlan::Next(double now, Step* step) {
    // Repeats never prolong a search: once the queue is empty the port is done, even if a repeat
    // would be due.
    if (queue_.empty()) return false;
    // A repeat takes nothing from the queue. With the pair last asked at 10.0 s, a call at 10.9 s
    // goes on with the queue and one at 11.0 s repeats the pair.
    if (askAgain_ && knownRate_ == 0 && askedOnce_ && now - lastAsked_ >= kAskAgainEveryS) {
        lastAsked_ = now;
        *step = Step{configuredRate_, configuredDevice_, true};
        return true;
    }
    *step = queue_.front();
    queue_.pop_front();
    if (step->rate == configuredRate_ && step->device == configuredDevice_) {
        askedOnce_ = true;
        lastAsked_ = now;
    }
    return true;
}

void PortPlan::Took(const Step& step, Heard heard) {
    if (heard == Heard::Answer) {
        // The first answer fixes the rate for good; the filter below then leaves only steps at
        // that rate.
        if (knownRate_ == 0) knownRate_ = step.rate;
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [this](const Step& s) { return s.rate != knownRate_; }),
                     queue_.end());
        // The pair asked again has answered: it is not asked a second time.
        if (step.again) {
            queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                        [&step](const Step& s) {
                                            return s.rate == step.rate && s.device == step.device;
                                        }),
                         queue_.end());
        }
        return;
    }
    // Silence changes nothing, and once a rate is known garbled bytes no longer reorder the queue.
    if (heard != Heard::Garbled || knownRate_ != 0) return;
    // The same device number at the other rates, in their order, before anything else.
    std::deque<Step> same;
    std::deque<Step> rest;
    // Both halves keep their order. If 9600/1 is garbled with 9600/2, 115200/1, 115200/2 queued,
    // the order becomes 115200/1, 9600/2, 115200/2.
    for (const Step& s : queue_) {
        (s.device == step.device && s.rate != step.rate ? same : rest).push_back(s);
    }
    queue_ = std::move(same);
    std::move(rest.begin(), rest.end(), std::back_inserter(queue_));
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
