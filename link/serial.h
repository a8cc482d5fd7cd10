// The serial line to the stage controller: open and set up, baud rate, and the framing
// of one line out and one line in. Each operation answers with a LinkResult.
#pragma once

#include <cstdint>

#include "link/protocol.h"
#include "link/result.h"
#include "platform/os.h"

namespace ondak {

// How long a read waits for the first byte of a line, and for each further byte.
inline constexpr std::uint32_t kReadTimeoutMs = 2000;

// Opens `devicePath` for exclusive use and sets it up at kLineBaudRate 8N1 with no flow
// control and the line's time-outs. The handle is stored in `*handle` as soon as the
// open returns, so after a failed set-up the caller still holds the open port.
// kOk, kAbsent (no path or no variable; nothing opened) or kRefused.
LinkResult OpenSerialLine(const char* devicePath, Handle* handle);

// Switches the line to `rate`: kOk, kBadRate (not one of kValidBaudRates; nothing is
// asked of the platform) or kRefused.
LinkResult SetLineBaud(Handle line, std::int32_t rate);

// Writes `text`, adding a leading "/" and a trailing "\n" where it lacks them. `*sent`
// (optional) receives the bytes written, on failure too. kOk, kAbsent (no text),
// kRefused or kShortWrite.
LinkResult SendLine(const char* text, Handle line, int* sent = nullptr);

// Reads one line byte by byte into `buffer` (at least kLineBytes, may be null). On kOk
// `*length` (optional) receives the length of its text without the last two bytes, and
// the text is terminated in their place. Otherwise kRefused, kSilence (2 s without a
// byte), kNoLine (a line feed first) or kTooLong (64 bytes without a line feed among the
// first 63); the bytes read so far stay in the buffer unterminated.
LinkResult ReceiveLine(Handle line, char* buffer, int* length = nullptr);

}  // namespace ondak
