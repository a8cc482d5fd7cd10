// ReceiveLine over any byte stream on the fake port, read line after line until the
// stream is used up. The input's first byte chooses whether a buffer is given and which
// read, if any, the platform refuses (or answers empty); the rest is the stream, where
// 0xFF escapes: 0xFF 0xFF is the byte 0xFF, 0xFF and any other byte a silence of 2 s.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "link/serial.h"
#include "platform/fake/fake_os.h"

namespace {

using ondak::fake::FakeOs;
using ondak::fake::Port;

constexpr unsigned char kCanary = 0xA5;

// What one ReceiveLine must give, worked out apart from the driver: the result and the
// bytes it consumed, in order.
struct Expected {
    ondak::LinkResult result;
    int length;  // for kOk
    std::string bytes;
};

Expected Receive(std::deque<int>& input, int& reads, int failRead, ondak::fake::Failure how) {
    using ondak::LinkResult;
    Expected e{LinkResult::kSilence, 0, {}};
    for (;;) {
        if (++reads == failRead) {  // nothing consumed
            e.result =
                how == ondak::fake::Failure::Refuse ? LinkResult::kRefused : LinkResult::kSilence;
            return e;
        }
        if (input.empty()) return e;
        const int b = input.front();
        input.pop_front();
        if (b == Port::kSilence) return e;
        e.bytes.push_back(static_cast<char>(b));
        if (e.bytes.size() == 64) {
            e.result = LinkResult::kTooLong;
            return e;
        }
        if (b == '\n') {
            e.length = static_cast<int>(e.bytes.size()) - 2;
            e.result = e.length < 0 ? LinkResult::kNoLine : LinkResult::kOk;
            return e;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool withBuffer = (data[0] & 1) == 0;
    const int failRead = (data[0] >> 1) & 0x1F;  // 0: every read succeeds
    const auto how =
        (data[0] & 0x40) != 0 ? ondak::fake::Failure::EmptyRead : ondak::fake::Failure::Refuse;

    FakeOs& f = FakeOs::Get();
    f.Reset();
    Port& port = f.AddPort("COM1");
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] != 0xFF) {
            port.input.push_back(data[i]);
        } else if (i + 1 < size && data[i + 1] == 0xFF) {
            port.input.push_back(0xFF);
            ++i;
        } else {
            port.QueueSilence();
            ++i;
        }
    }
    std::deque<int> model = port.input;
    const ondak::Handle line =
        ondak::os::CreateFileA("\\\\.\\COM1", ondak::os::kGenericRead | ondak::os::kGenericWrite, 0,
                               ondak::os::kOpenExisting, ondak::os::kFileAttributeNormal);
    FUZZ_CHECK(line != ondak::kInvalidHandle);
    if (failRead != 0) f.FailNth(ondak::fake::Call::ReadFile, failRead, how);

    // Exactly the buffer the driver is promised, so that a write past it is caught.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[ondak::kLineBytes]);
    int reads = 0;
    for (int calls = 0;; ++calls) {
        const bool last = model.empty();
        std::memset(buffer.get(), kCanary, ondak::kLineBytes);
        const Expected e = Receive(model, reads, failRead, how);
        int length = -1;
        const ondak::LinkResult got = ondak::ReceiveLine(
            line, withBuffer ? reinterpret_cast<char*>(buffer.get()) : nullptr, &length);
        FUZZ_CHECK(got == e.result);
        const bool ok = got == ondak::LinkResult::kOk;
        FUZZ_CHECK(!ok || length == e.length);
        const int result = ok ? length : -1;
        FUZZ_CHECK(port.input == model);
        if (withBuffer) {
            const std::size_t n = e.bytes.size();
            FUZZ_CHECK(n <= static_cast<std::size_t>(ondak::kLineBytes));
            if (result >= 0) {
                // The text, its terminator in place of the byte before the line feed, and
                // the line feed behind it.
                FUZZ_CHECK(std::memcmp(buffer.get(), e.bytes.data(), result) == 0);
                FUZZ_CHECK(buffer[result] == 0);
                FUZZ_CHECK(buffer[result + 1] == '\n');
                FUZZ_CHECK(static_cast<std::size_t>(result) + 2 == n);
            } else {
                // The bytes read so far, unterminated; nothing after them touched.
                FUZZ_CHECK(std::memcmp(buffer.get(), e.bytes.data(), n) == 0);
            }
            for (std::size_t i = n; i < static_cast<std::size_t>(ondak::kLineBytes); ++i) {
                FUZZ_CHECK(buffer[i] == kCanary);
            }
        }
        if (last) break;  // a read on the empty port ends the run
    }
    return 0;
}
