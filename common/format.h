// Bounded formatting of the driver's wide messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/os.h"

namespace ondak {

// Every message buffer of the driver: 512 wide characters, terminator included.
inline constexpr std::size_t kMessageChars = 512;
using MessageBuffer = WChar[kMessageChars];

// One value for a conversion: %s takes wide text, %d a signed 32-bit integer.
struct FormatArg {
    FormatArg(const WChar* s) : text(s), isText(true) {}     // NOLINT(google-explicit-constructor)
    FormatArg(std::int32_t n) : number(n), isText(false) {}  // NOLINT(google-explicit-constructor)
    const WChar* text = nullptr;
    std::int32_t number = 0;
    bool isText;
};

// Formats `format` with `args` into `out` of `capacity` wide characters and always
// terminates it (for capacity > 0); it never writes past the buffer, whatever the
// arguments. %s and %d consume the next value; a value of the other type, a missing
// value or a null text give nothing for that conversion; "%%" gives "%"; any other "%"
// sequence is copied as it stands. Returns the length written (without terminator).
std::size_t FormatTextN(WChar* out, std::size_t capacity, const WChar* format,
                        std::initializer_list<FormatArg> args);

inline std::size_t FormatText(MessageBuffer& out, const WChar* format,
                              std::initializer_list<FormatArg> args) {
    return FormatTextN(out, kMessageChars, format, args);
}

// Length of a terminated wide text.
std::size_t WideLength(const WChar* s);
// Exact, case-sensitive comparison of two terminated wide texts.
bool WideEqual(const WChar* a, const WChar* b);

}  // namespace ondak
