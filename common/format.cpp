/*
 * Expands %s and %d into a caller's fixed buffer, dropping what does not fit, and measures and
 * compares wide texts. The formatter walks the format once and passes each character through one
 * bounded writer, then adds the terminator itself.
 */
#include "common/format.h"

namespace ondak {

namespace {

struct Writer {
    WChar* out;
    std::size_t capacity;
    std::size_t length = 0;

    void Put(WChar c) {
        // Keeps one place free for the terminator: capacity 4 stores at most 3 characters.
        if (length + 1 < capacity) out[length++] = c;
    }
    void PutText(const WChar* s) {
        for (; s != nullptr && *s != 0; ++s) Put(*s);
    }
    void PutNumber(std::int32_t n) {
        // Work on the magnitude as unsigned so that INT32_MIN has no overflow.
        std::uint32_t magnitude =
            n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        // Ten digits suffice for 2147483648, the magnitude of INT32_MIN. They arrive lowest first,
        // hence the backward copy below.
        WChar digits[10];
        int count = 0;
        // Tests after the body so that 0 still yields one digit.
        do {
            digits[count++] = static_cast<WChar>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (n < 0) Put(u'-');
        while (count > 0) Put(digits[--count]);
    }
};

}  // namespace

std::size_t FormatTextN(WChar* out, std::size_t capacity, const WChar* format,
                        std::initializer_list<FormatArg> args) {
    if (out == nullptr || capacity == 0) return 0;
    Writer w{out, capacity};
    const FormatArg* next = args.begin();
    for (const WChar* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != u'%') {
            w.Put(*p);
            continue;
        }
        const WChar conversion = p[1];
        if (conversion == u'%') {
            w.Put(u'%');
            ++p;
        } else if (conversion == u's' || conversion == u'd') {
            ++p;
            if (next == args.end()) continue;
            const FormatArg& arg = *next++;
            if (conversion == u's' && arg.isText) w.PutText(arg.text);
            if (conversion == u'd' && !arg.isText) w.PutNumber(arg.number);
        } else {
            // p stays put, so the next pass handles the following character, or ends at the
            // terminator after a trailing "%".
            w.Put(u'%');
        }
    }
    out[w.length] = 0;
    return w.length;
}

std::size_t WideLength(const WChar* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

bool WideEqual(const WChar* a, const WChar* b) {
    // Stopping at the end of a keeps "ab" and "abc" unequal: 0 is compared with 'c'.
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace ondak
