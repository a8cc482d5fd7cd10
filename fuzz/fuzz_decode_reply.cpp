// DecodeReply, the checksum rule and the number rule on any incoming line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "link/exchange.h"
#include "link/serial.h"

namespace {

constexpr unsigned char kCanary = 0xA5;

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, 0, N) != nullptr;
}

bool HasBlank(const char* field) {
    return std::strchr(field, ' ') != nullptr;
}

// The number rule, worked out apart from the driver: blanks, a sign, digits; the value
// saturates at the 32-bit bounds.
std::int32_t Leading(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return value > 2147483647LL ? 2147483647 : static_cast<std::int32_t>(value);
}

std::size_t MinimumLength(char kind) {
    switch (kind) {
        case '@':
            return 18;
        case '!':
            return 13;
        case '#':
            return 7;
        default:
            return 0;
    }
}

// A heap copy of exactly `n` bytes and a terminator, so that reading past it is caught.
std::unique_ptr<char[]> Copy(const char* text, std::size_t n) {
    std::unique_ptr<char[]> out(new char[n + 1]);
    std::memcpy(out.get(), text, n);
    out[n] = 0;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ondak::StageReply;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const std::size_t length = strnlen(bytes, size);
    const auto line = Copy(bytes, length);

    StageReply reply;
    std::memset(&reply, kCanary, sizeof reply);
    const int result = ondak::DecodeReply(line.get(), &reply);
    FUZZ_CHECK(result == 0 || result == ondak::kErrMalformed);

    const std::size_t minimum = length == 0 ? 0 : MinimumLength(line[0]);
    if (minimum == 0 || length < minimum) {
        // No kind, or too short for it: rejected before anything is written.
        FUZZ_CHECK(result == ondak::kErrMalformed);
        const auto* raw = reinterpret_cast<const unsigned char*>(&reply);
        for (std::size_t i = 0; i < sizeof reply; ++i) FUZZ_CHECK(raw[i] == kCanary);
    }
    if (result == 0) {
        FUZZ_CHECK(reply.kind == line[0]);
        FUZZ_CHECK(Terminated(reply.replyFlag) && Terminated(reply.status) &&
                   Terminated(reply.warningFlag) && Terminated(reply.data));
        FUZZ_CHECK(!HasBlank(reply.replyFlag) && !HasBlank(reply.status) &&
                   !HasBlank(reply.warningFlag));
        const std::size_t dataLength = std::strlen(reply.data);
        // The data is the rest of the line, taken as it stands.
        FUZZ_CHECK(dataLength <= 128 && dataLength < length);
        FUZZ_CHECK(std::memcmp(line.get() + length - dataLength, reply.data, dataLength) == 0);
        if (reply.kind == '!') FUZZ_CHECK(reply.replyFlag[0] == 0 && reply.data[0] == 0);
        if (reply.kind == '#') {
            FUZZ_CHECK(reply.replyFlag[0] == 0 && reply.status[0] == 0 &&
                       reply.warningFlag[0] == 0);
        }

        // The checksum field: a colon third from the end cuts the data there.
        const auto data = Copy(reply.data, dataLength);
        ondak::DropChecksum(data.get());
        const bool cut = dataLength >= 3 && reply.data[dataLength - 3] == ':';
        FUZZ_CHECK(std::strlen(data.get()) == (cut ? dataLength - 3 : dataLength));
        FUZZ_CHECK(std::memcmp(data.get(), reply.data, std::strlen(data.get())) == 0);
        FUZZ_CHECK(ondak::LeadingInteger(data.get()) == Leading(data.get()));
    }

    // The number rule and the checksum rule on the whole line, whatever it is.
    FUZZ_CHECK(ondak::LeadingInteger(line.get()) == Leading(line.get()));
    const auto whole = Copy(bytes, length);
    ondak::DropChecksum(whole.get());
    FUZZ_CHECK(std::strlen(whole.get()) ==
               (length >= 3 && bytes[length - 3] == ':' ? length - 3 : length));

    FUZZ_CHECK(ondak::DecodeReply(nullptr, &reply) == ondak::kErrAbsent);
    FUZZ_CHECK(ondak::DecodeReply(line.get(), nullptr) == ondak::kErrAbsent);
    return 0;
}
