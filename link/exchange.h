// One command exchange with the controller, and the clearing of its warnings. The line
// format and the decoding are in link/protocol.h.
#pragma once

#include <cstdint>

#include "link/protocol.h"
#include "link/result.h"
#include "platform/os.h"

namespace ondak {

// Sends "/<device> <axis> <command>\n" and reads and decodes one line into `reply`,
// holding the lock of the lines for the whole exchange (link/line_lock.h). kOk, or after
// one diagnostic line the failure of the step that stopped it: kAbsent or kTooLong (the
// command line; nothing sent), kRefused or kShortWrite (sending), kRefused, kSilence,
// kNoLine or kTooLong (receiving), kMalformed (decoding).
LinkResult QueryCommand(std::int32_t device, std::int32_t axis, const char* command, Handle line,
                        StageReply* reply);

// Sends "warnings clear" to axis 0: kOk (cleared, no fault among them), kFault (a
// supply-voltage or temperature fault among them) or the exchange's failure.
LinkResult ClearWarnings(std::int32_t device, Handle line);

// The supply-voltage/temperature warning box.
void ShowFaultWarning();

}  // namespace ondak
