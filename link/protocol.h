// The controller's line protocol without any platform call: the command line the driver
// sends and the decoding of the lines it receives. The exchange (link/exchange.h) uses
// these; so do the tools, which must format and read lines exactly as the driver does.
#pragma once

#include <cstdint>

namespace ondak {

// A line on the wire has at most 63 bytes: the command line formatted with its
// terminator, and an incoming line with its line feed, fit a buffer of this size.
inline constexpr int kLineBytes = 64;

// The numeric results of the functions here, which the tools share as they are (the
// exchange turns them into LinkResult values).
inline constexpr int kErrTooLong = -2;    // a command line that would not fit
inline constexpr int kErrAbsent = -3;     // an absent argument
inline constexpr int kErrMalformed = -5;  // a malformed incoming line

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

// A command line as the driver sends it, in a buffer of the line's size.
using CommandLine = char[kLineBytes];

// Formats "/<device> <axis> <command>\n" into `out`. Returns the line's length (at most
// kLineBytes - 1), or kErrAbsent for an absent command and kErrTooLong for a line that
// would not fit; `out` then holds the empty text, since a cut line would be another
// command than the one asked for.
int FormatCommandLine(std::int32_t device, std::int32_t axis, const char* command,
                      CommandLine& out);

// Decodes an incoming line of kind "@", "!" or "#". 0, -3 (absent argument) or -5.
int DecodeReply(const char* line, StageReply* reply);

// Ends `data` at a colon that stands third from its end (the controller's trailing
// checksum field, which is dropped unread).
void DropChecksum(char* data);

// The leading decimal integer of `text`: blanks skipped, an optional sign, then digits;
// 0 when there are none. A value beyond the 32-bit range saturates at its bound.
std::int32_t LeadingInteger(const char* text);

}  // namespace ondak
