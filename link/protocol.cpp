#include "link/protocol.h"

#include <cstdio>
#include <cstring>

namespace ondak {

namespace {

constexpr int kMaxToken = 7;
constexpr std::size_t kMaxData = 128;

// One blank-separated field. At most 7 characters are taken; the character after
// them is passed over unread, so fields are separated by exactly one blank.
struct Scanner {
    const char* line;
    std::size_t length;
    std::size_t pos = 0;

    // False when the field would start beyond the end of the line: a line that is long
    // enough only through over-long early fields lacks its later ones and is rejected.
    bool Next(char (&token)[kMaxToken + 1], int* taken) {
        if (pos > length) return false;
        int n = 0;
        while (n < kMaxToken && pos + n < length && line[pos + n] != ' ') {
            token[n] = line[pos + n];
            ++n;
        }
        token[n] = 0;
        *taken = n;
        pos += static_cast<std::size_t>(n) + 1;
        return true;
    }

    bool Rest(char (&data)[kMaxData + 1]) {
        if (pos > length) return false;
        const std::size_t n = length - pos;
        if (n > kMaxData) return false;
        std::memcpy(data, line + pos, n);
        data[n] = 0;
        return true;
    }
};

template <std::size_t N>
bool TakeField(Scanner& scan, char (&field)[N]) {
    char token[kMaxToken + 1] = {};
    int taken = 0;
    if (!scan.Next(token, &taken) || taken > static_cast<int>(N - 1)) return false;
    std::memcpy(field, token, static_cast<std::size_t>(taken) + 1);
    return true;
}

// Device (after the kind character) and axis numbers from the first two fields.
bool TakeAddress(Scanner& scan, StageReply* reply) {
    char token[kMaxToken + 1] = {};
    int taken = 0;
    if (!scan.Next(token, &taken)) return false;
    // The first field starts with the kind character; the number follows it.
    reply->device = taken > 0 ? LeadingInteger(token + 1) : 0;
    if (!scan.Next(token, &taken)) return false;
    reply->axis = LeadingInteger(token);
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::int32_t LeadingInteger(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate as a negative number, whose range includes INT32_MIN.
    constexpr std::int64_t kMin = -2147483648LL;
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 - (*p - '0');
        if (value < kMin) value = kMin - 1;  // saturated; stays below the range
    }
    if (negative)
        return value < kMin ? static_cast<std::int32_t>(kMin) : static_cast<std::int32_t>(value);
    if (-value > 2147483647LL) return 2147483647;
    return static_cast<std::int32_t>(-value);
}

int DecodeReply(const char* line, StageReply* reply) {
    if (line == nullptr || reply == nullptr) return kErrAbsent;
    const std::size_t length = std::strlen(line);
    if (length == 0) return kErrMalformed;
    Scanner scan{line, length};
    switch (line[0]) {
        case '@':
            if (length < 18) return kErrMalformed;
            reply->kind = '@';
            if (!TakeAddress(scan, reply) || !TakeField(scan, reply->replyFlag) ||
                !TakeField(scan, reply->status) || !TakeField(scan, reply->warningFlag) ||
                !scan.Rest(reply->data)) {
                return kErrMalformed;
            }
            return 0;
        case '!':
            if (length < 13) return kErrMalformed;
            reply->kind = '!';
            if (!TakeAddress(scan, reply)) return kErrMalformed;
            reply->replyFlag[0] = 0;
            if (!TakeField(scan, reply->status) || !TakeField(scan, reply->warningFlag)) {
                return kErrMalformed;
            }
            reply->data[0] = 0;
            return 0;
        case '#':
            if (length < 7) return kErrMalformed;
            reply->kind = '#';
            if (!TakeAddress(scan, reply)) return kErrMalformed;
            reply->replyFlag[0] = 0;
            reply->status[0] = 0;
            reply->warningFlag[0] = 0;
            return scan.Rest(reply->data) ? 0 : kErrMalformed;
        default:
            return kErrMalformed;
    }
}

void DropChecksum(char* data) {
    const std::size_t n = std::strlen(data);
    if (n >= 3 && data[n - 3] == ':') data[n - 3] = 0;
}

int FormatCommandLine(std::int32_t device, std::int32_t axis, const char* command,
                      CommandLine& out) {
    out[0] = 0;
    if (command == nullptr) return kErrAbsent;
    const int n = std::snprintf(out, sizeof out, "/%d %d %s\n", static_cast<int>(device),
                                static_cast<int>(axis), command);
    if (n < 0 || n >= kLineBytes) {
        out[0] = 0;
        return kErrTooLong;
    }
    return n;
}

}  // namespace ondak
