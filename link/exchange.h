// One command exchange with the controller, and the decoding of the controller's lines.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace ondak {

// One decoded controller line.
struct StageReply {
    char kind;
    std::int32_t device;
    std::int32_t axis;
    char replyFlag[3];
    char status[5];
    char warningFlag[3];
    char data[129];
};

// Decodes an incoming line of kind "@", "!" or "#". 0, -3 (absent argument) or -5.
int DecodeReply(const char* line, StageReply* reply);

// Ends `data` at a colon that stands third from its end (the controller's trailing
// checksum field, which is dropped unread).
void DropChecksum(char* data);

// The leading decimal integer of `text`: blanks skipped, an optional sign, then digits;
// 0 when there are none. A value beyond the 32-bit range saturates at its bound.
std::int32_t LeadingInteger(const char* text);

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
