// Homing the stage: "tools findrange", then polling while the controller is busy.
#pragma once

#include <cstdint>

#include "config/rules.h"
#include "link/result.h"
#include "platform/os.h"

namespace ondak {

inline constexpr std::uint32_t kPollIntervalMs = 100;
// A stuck or mis-wired controller that answers "BUSY" for ever must not hold the
// host's thread for ever. 6000 polls, each followed by a 100 ms wait, are at least
// 10 minutes: several times the longest findrange of a real stage, which travels both
// axes end to end in well under two minutes.
inline constexpr int kMaxHomingPolls = 6000;

// Sends "tools findrange" to axis 0 of `device` and polls while the controller is busy.
// kOk once it is no longer busy; otherwise the failure of the exchange or of the
// clearing of warnings, or kStillBusy after kMaxHomingPolls polls.
LinkResult HomeStage(Handle line, std::int32_t device);

// The start-up homing stage of the open sequence, as `mode` asks: kOk, or after the
// homing error box the failure that stopped it.
LinkResult RunStartupHoming(Handle line, std::int32_t device, HomeMode mode);

}  // namespace ondak
