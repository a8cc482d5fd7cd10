// What an operation of the stage link came to: the line (link/serial.h), the exchange and
// the warnings (link/exchange.h), homing (link/homing.h) and the lock that keeps the
// exchanges apart (link/line_lock.h) all answer with a LinkResult.
//
// kOk is success and every other value names the one reason of a failure. A scoped enum,
// so that a result is compared with what it is meant to be: `if (!Result())` or a
// comparison with a number does not compile, and `!= LinkResult::kOk` reads as what it
// tests. The exports turn these into their own 1 and 0; the pure protocol functions
// (link/protocol.h), which the tools share, keep their numeric results.
#pragma once

#include <cstdint>

namespace ondak {

enum class [[nodiscard]] LinkResult : std::uint8_t{
    kOk,
    kAbsent,      // an argument is absent
    kRefused,     // the platform refused a call
    kShortWrite,  // the platform wrote fewer bytes of a line than it has
    kSilence,     // 2 s passed without a byte
    kNoLine,      // a line feed came as the first byte: no line at all
    kTooLong,     // a line does not fit its 64-byte buffer (incoming, or a command line)
    kBadRate,     // a baud rate outside the valid set
    kMalformed,   // an incoming line that does not decode
    kFault,       // ClearWarnings: a supply-voltage or temperature fault among the warnings
    kStillBusy,   // homing: the controller was still busy after kMaxHomingPolls polls
    kNoLock,      // the lock of the lines could not be created
};

}  // namespace ondak
