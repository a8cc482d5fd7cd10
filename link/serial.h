// The serial line to the stage controller: open and set up, baud rate, and the framing
// of one line out and one line in.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace ondak {

// Result codes of the line and decoding operations.
inline constexpr int kErrPlatform = -1;   // platform refused, silence, or a line too short
inline constexpr int kErrTooLong = -2;    // an incoming line too long
inline constexpr int kErrAbsent = -3;     // an absent argument
inline constexpr int kErrBadRate = -4;    // baud rate outside the valid set
inline constexpr int kErrMalformed = -5;  // a malformed incoming line

// How long a read waits for the first byte of a line, and for each further byte.
inline constexpr std::uint32_t kReadTimeoutMs = 2000;
inline constexpr int kLineBytes = 64;  // receive buffer; an incoming line has at most 63 bytes

// Opens `devicePath` for exclusive use and sets it up at kLineBaudRate 8N1 with no flow
// control and the line's time-outs. The handle is stored in `*handle` as soon as the
// open returns, so after a failed set-up the caller still holds the open port.
int OpenSerialLine(const char* devicePath, Handle* handle);

// Switches the line to Settings().baudRate, which must be one of kValidBaudRates.
int SetLineBaud(Handle line);

// Writes `text`, adding a leading "/" and a trailing "\n" where it lacks them.
// Returns the bytes written or a negative code.
int SendLine(const char* text, Handle line);

// Reads one line byte by byte into `buffer` (at least kLineBytes, may be null) and
// returns the length of its text without the last two bytes, or a negative code.
int ReceiveLine(Handle line, char* buffer);

}  // namespace ondak
