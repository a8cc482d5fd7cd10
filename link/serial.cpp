#include "link/serial.h"

#include <cstring>

#include "config/rules.h"
#include "config/settings.h"
#include "link/line_settings.h"

namespace ondak {

namespace {

bool WriteBytes(Handle line, const void* bytes, std::uint32_t count, std::uint32_t* written) {
    *written = 0;
    return os::WriteFile(line, bytes, count, written);
}

}  // namespace

int OpenSerialLine(const char* devicePath, Handle* handle) {
    if (devicePath == nullptr || handle == nullptr) return kErrAbsent;
    *handle = os::CreateFileA(devicePath, os::kGenericRead | os::kGenericWrite, 0,
                              os::kOpenExisting, os::kFileAttributeNormal);
    if (*handle == kInvalidHandle) return kErrPlatform;

    os::CommState dcb{};
    if (!os::GetCommState(*handle, &dcb)) return kErrPlatform;
    ApplyLineSettings(static_cast<std::uint32_t>(kLineBaudRate), &dcb);
    if (!os::SetCommState(*handle, &dcb)) return kErrPlatform;

    // Each one-byte read returns as soon as its byte is there, or empty after 2 s of
    // silence; a write may take 100 ms in all.
    const os::CommTimeouts timeouts{0xFFFFFFFFu, 0xFFFFFFFFu, kReadTimeoutMs, 0, 100};
    if (!os::SetCommTimeouts(*handle, &timeouts)) return kErrPlatform;
    return 0;
}

int SetLineBaud(Handle line) {
    const std::int32_t rate = Settings().baudRate;
    if (!IsValidBaudRate(rate)) return kErrBadRate;
    os::CommState dcb{};
    if (!os::GetCommState(line, &dcb)) return kErrPlatform;
    dcb.BaudRate = static_cast<std::uint32_t>(rate);
    return os::SetCommState(line, &dcb) ? 0 : kErrPlatform;
}

int SendLine(const char* text, Handle line) {
    if (text == nullptr) return kErrAbsent;
    const std::size_t length = std::strlen(text);
    std::uint32_t written = 0;
    int count = 0;
    if (text[0] != '/') {
        if (!WriteBytes(line, "/", 1, &written)) return kErrPlatform;
        count = static_cast<int>(written);
    }
    const auto textBytes = static_cast<std::uint32_t>(length);
    if (!WriteBytes(line, text, textBytes, &written)) return kErrPlatform;
    count += static_cast<int>(written);
    if (written != textBytes) return kErrPlatform;
    if (length == 0 || text[length - 1] != '\n') {
        if (!WriteBytes(line, "\n", 1, &written)) return kErrPlatform;
        count += static_cast<int>(written);
    }
    return count;
}

int ReceiveLine(Handle line, char* buffer) {
    int count = 0;
    for (;;) {
        char byte = 0;
        std::uint32_t got = 0;
        if (!os::ReadFile(line, &byte, 1, &got)) return kErrPlatform;
        if (got == 0) return kErrPlatform;  // 2 s without a byte
        if (buffer != nullptr) buffer[count] = byte;
        ++count;
        if (count == kLineBytes) return kErrTooLong;
        if (byte == '\n') {
            const int length = count - 2;
            if (length < 0) return kErrPlatform;
            if (buffer != nullptr) buffer[length] = 0;
            return length;
        }
    }
}

}  // namespace ondak
