// One command exchange with the controller, and the clearing of its warnings. The line
// format and the decoding are in link/protocol.h.
#pragma once

#include <cstdint>

#include "link/protocol.h"
#include "platform/os.h"

namespace ondak {

// Sends "/<device> <axis> <command>\n" and reads and decodes one line into `reply`.
// 1 on success; 0 on failure after one diagnostic line.
int QueryCommand(std::int32_t device, std::int32_t axis, const char* command, Handle line,
                 StageReply* reply);

// Results of ClearWarnings.
inline constexpr int kWarningsCleared = 1;  // cleared, no fault among them
inline constexpr int kWarningsFailed = 2;   // the exchange failed
inline constexpr int kWarningsFault = 3;    // a supply-voltage or temperature fault

// Sends "warnings clear" to axis 0: kWarningsCleared, kWarningsFailed or kWarningsFault.
int ClearWarnings(std::int32_t device, Handle line);

// The supply-voltage/temperature warning box.
void ShowFaultWarning();

}  // namespace ondak
