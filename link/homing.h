// Homing the stage: "tools findrange", then polling while the controller is busy.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace ondak {

inline constexpr std::uint32_t kPollIntervalMs = 100;
// A stuck or mis-wired controller that answers "BUSY" for ever must not hold the
// host's thread for ever. 6000 polls, each followed by a 100 ms wait, are at least
// 10 minutes: several times the longest findrange of a real stage, which travels both
// axes end to end in well under two minutes.
inline constexpr int kMaxHomingPolls = 6000;

// Results of HomeStage. Failed: an exchange, or the clearing of warnings, failed, or
// homing did not end within kMaxHomingPolls polls.
inline constexpr int kHomed = 1;  // the controller is no longer busy
inline constexpr int kHomingFailed = 2;

// Sends "tools findrange" to axis 0 and polls while the controller is busy.
int HomeStage(Handle line);

// The start-up homing stage of the open sequence, as Settings().homeMode asks.
// True on success; false after the homing error box.
bool RunStartupHoming(Handle line);

}  // namespace ondak
