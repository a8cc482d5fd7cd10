/*
 * Opens and configures a serial port, then moves text over it one line at a time. OpenSerialLine
 * must succeed before the other calls have a usable handle; SetLineBaud can change the speed
 * later. SendLine builds its line from up to three writes that share one running byte total, while
 * ReceiveLine issues one-byte reads until a line feed, a silence, a refusal or the size limit ends
 * it.
 */
#include "link/serial.h"

#include <cstring>

#include "config/rules.h"
#include "link/line_settings.h"

namespace ondak {

namespace {

// One write: kOk with the bytes written added to `*count`, or kRefused.
LinkResult WriteBytes(Handle line, const void* bytes, std::uint32_t count, int* total) {
    std::uint32_t written = 0;
    const bool ok = os::WriteFile(line, bytes, count, &written);
    if (!ok) return LinkResult::kRefused;
    *total += static_cast<int>(written);
    return written == count ? LinkResult::kOk : LinkResult::kShortWrite;
}

}  // namespace

LinkResult OpenSerialLine(const char* devicePath, Handle* handle) {
    if (devicePath == nullptr || handle == nullptr) return LinkResult::kAbsent;
    *handle = os::CreateFileA(devicePath, os::kGenericRead | os::kGenericWrite, 0,
                              os::kOpenExisting, os::kFileAttributeNormal);
    if (*handle == kInvalidHandle) return LinkResult::kRefused;

    os::CommState dcb{};
    if (!os::GetCommState(*handle, &dcb)) return LinkResult::kRefused;
    ApplyLineSettings(static_cast<std::uint32_t>(kLineBaudRate), &dcb);
    if (!os::SetCommState(*handle, &dcb)) return LinkResult::kRefused;

    // Each one-byte read returns as soon as its byte is there, or empty after 2 s of
    // silence; a write may take 100 ms in all.
    const os::CommTimeouts timeouts{0xFFFFFFFFu, 0xFFFFFFFFu, kReadTimeoutMs, 0, 100};
    if (!os::SetCommTimeouts(*handle, &timeouts)) return LinkResult::kRefused;
    return LinkResult::kOk;
}

LinkResult SetLineBaud(Handle line, std::int32_t rate) {
    // Checked before the cast below, so a negative or unlisted rate never reaches the port state.
    if (!IsValidBaudRate(rate)) return LinkResult::kBadRate;
    os::CommState dcb{};
    if (!os::GetCommState(line, &dcb)) return LinkResult::kRefused;
    dcb.BaudRate = static_cast<std::uint32_t>(rate);
    return os::SetCommState(line, &dcb) ? LinkResult::kOk : LinkResult::kRefused;
}

LinkResult SendLine(const char* text, Handle line, int* sent) {
    int count = 0;
    if (sent == nullptr) sent = &count;
    *sent = 0;
    if (text == nullptr) return LinkResult::kAbsent;
    const std::size_t length = std::strlen(text);
    // The leading "/" is counted as the platform reports it, whatever it reports.
    if (text[0] != '/') {
        const LinkResult slash = WriteBytes(line, "/", 1, sent);
        if (slash == LinkResult::kRefused) return slash;
    }
    const LinkResult body = WriteBytes(line, text, static_cast<std::uint32_t>(length), sent);
    // A short body stops here, before the line feed, so a truncated command is not ended as if it
    // were whole.
    if (body != LinkResult::kOk) return body;
    // Empty text goes out as "/\n": the slash, a write of zero bytes, then this line feed.
    if (length == 0 || text[length - 1] != '\n') {
        const LinkResult end = WriteBytes(line, "\n", 1, sent);
        if (end == LinkResult::kRefused) return end;
    }
    return LinkResult::kOk;
}

LinkResult ReceiveLine(Handle line, char* buffer, int* length) {
    int count = 0;
    for (;;) {
        char byte = 0;
        std::uint32_t got = 0;
        if (!os::ReadFile(line, &byte, 1, &got)) return LinkResult::kRefused;
        if (got == 0) return LinkResult::kSilence;
        if (buffer != nullptr) buffer[count] = byte;
        ++count;
        // Tested before the line feed, so a line feed arriving as byte number kLineBytes still
        // gives kTooLong.
        if (count == kLineBytes) return LinkResult::kTooLong;
        if (byte == '\n') {
            // Drops the line feed and the byte before it, whatever that is: "OK\r\n" has count 4
            // and text length 2, "\r\n" gives 0, and a lone "\n" gives -1.
            const int text = count - 2;
            if (text < 0) return LinkResult::kNoLine;
            if (buffer != nullptr) buffer[text] = 0;
            if (length != nullptr) *length = text;
            return LinkResult::kOk;
        }
    }
}

}  // namespace ondak
