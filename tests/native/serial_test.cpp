// The serial line on the fake port: set-up, baud rate, and the framing of lines.
#include "link/serial.h"

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace ondak::testing {
namespace {

class SerialTest : public FakeTest {
  protected:
    void SetUp() override {
        FakeTest::SetUp();
        port = &f.AddPort("COM1");
    }
    // Queues bytes on the port; '~' stands for 2 s without a byte.
    void Feed(const std::string& bytes) {
        for (char c : bytes) {
            if (c == '~') {
                port->QueueSilence();
            } else {
                port->Queue(std::string(1, c));
            }
        }
    }
    std::string Pending() const {
        std::string out;
        for (int b : port->input) out += b == Port::kSilence ? '~' : static_cast<char>(b);
        return out;
    }

    Port* port = nullptr;
};

TEST_F(SerialTest, OpenSetsEveryLineFieldAndKeepsTheRest) {
    for (const unsigned char fill : {0x00, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        Fresh();
        port = &f.AddPort("COM1");
        std::memset(&port->state, fill, sizeof port->state);
        Handle h = 0;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), 0);
        EXPECT_EQ(Calls(Call::CreateFileA),
                  std::vector<std::string>{
                      "\\\\.\\COM1 access=3221225472 share=0 disposition=3 attributes=128"});
        ASSERT_EQ(f.openHandles.count(h), 1u);
        const os::CommState& s = port->state;
        EXPECT_EQ(s.DCBlength, 28u);
        EXPECT_EQ(s.BaudRate, 115200u);
        EXPECT_EQ(s.fBinary, 1u);
        EXPECT_EQ(s.fParity, 0u);
        EXPECT_EQ(s.fOutxCtsFlow, 0u);
        EXPECT_EQ(s.fOutxDsrFlow, 0u);
        EXPECT_EQ(s.fDtrControl, 0u);
        EXPECT_EQ(s.fDsrSensitivity, 0u);
        EXPECT_EQ(s.fTXContinueOnXoff, 1u);
        EXPECT_EQ(s.fOutX, 0u);
        EXPECT_EQ(s.fInX, 0u);
        EXPECT_EQ(s.fErrorChar, 0u);
        EXPECT_EQ(s.fNull, 0u);
        EXPECT_EQ(s.fRtsControl, 0u);
        EXPECT_EQ(s.fAbortOnError, 0u);
        EXPECT_EQ(s.wReserved, 0u);
        EXPECT_EQ(s.XonLim, 0u);
        EXPECT_EQ(s.XoffLim, 0u);
        EXPECT_EQ(s.ByteSize, 8u);
        EXPECT_EQ(s.Parity, 0u);
        EXPECT_EQ(s.StopBits, 0u);
        // What the port had stays.
        const char c = static_cast<char>(fill);
        EXPECT_EQ(s.fDummy2, fill ? 0x1FFFFu : 0u);
        EXPECT_EQ(s.XonChar, c);
        EXPECT_EQ(s.XoffChar, c);
        EXPECT_EQ(s.ErrorChar, c);
        EXPECT_EQ(s.EofChar, c);
        EXPECT_EQ(s.EvtChar, c);
        EXPECT_EQ(s.wReserved1, fill ? 0xFFFFu : 0u);
        ASSERT_TRUE(port->timeoutsSet);
        EXPECT_EQ(port->timeouts.ReadIntervalTimeout, 0xFFFFFFFFu);
        EXPECT_EQ(port->timeouts.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
        EXPECT_EQ(port->timeouts.ReadTotalTimeoutConstant, 2000u);
        EXPECT_EQ(port->timeouts.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(port->timeouts.WriteTotalTimeoutConstant, 100u);
    }
}

TEST_F(SerialTest, OpenWithoutPathOrDeviceFails) {
    Handle h = 1234;
    EXPECT_EQ(OpenSerialLine(nullptr, &h), kErrAbsent);
    EXPECT_EQ(h, 1234);
    EXPECT_TRUE(f.journal.empty());

    EXPECT_EQ(OpenSerialLine("\\\\.\\COM9", &h), kErrPlatform);
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_TRUE(f.openHandles.empty());
}

// A failed set-up leaves the port open with its handle in the caller's variable: the
// caller closes it.
TEST_F(SerialTest, FailedSetUpLeavesThePortOpenInTheVariable) {
    for (const Call step : {Call::GetCommState, Call::SetCommState, Call::SetCommTimeouts}) {
        SCOPED_TRACE(fake::CallName(step));
        Fresh();
        port = &f.AddPort("COM1");
        f.FailNth(step);
        Handle h = kInvalidHandle;
        EXPECT_EQ(OpenSerialLine("\\\\.\\COM1", &h), kErrPlatform);
        EXPECT_EQ(f.openHandles.count(h), 1u);
        EXPECT_EQ(Count(Call::CloseHandle), 0u);
    }
}

TEST_F(SerialTest, SetLineBaud) {
    for (const int rate : {0, 300, -9600, 115201}) {
        SCOPED_TRACE(rate);
        Use(1, 2, 1, HomeMode::Never, rate);
        f.journal.clear();
        EXPECT_EQ(SetLineBaud(0x100), kErrBadRate);
        EXPECT_TRUE(f.journal.empty());
    }
    for (const int rate : {9600, 19200, 38400, 57600, 115200}) {
        SCOPED_TRACE(rate);
        Fresh();
        port = &f.AddPort("COM1");
        Handle h = kInvalidHandle;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), 0);
        const os::CommState before = port->state;
        Use(1, 2, 1, HomeMode::Never, rate);
        f.journal.clear();
        EXPECT_EQ(SetLineBaud(h), 0);
        EXPECT_EQ(port->state.BaudRate, static_cast<std::uint32_t>(rate));
        os::CommState rest = port->state;
        rest.BaudRate = before.BaudRate;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0) << "only the rate changes";
        EXPECT_EQ(Count(Call::SetCommTimeouts), 0u);
    }
    for (const Call step : {Call::GetCommState, Call::SetCommState}) {
        SCOPED_TRACE(fake::CallName(step));
        Fresh();
        port = &f.AddPort("COM1");
        Handle h = kInvalidHandle;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), 0);
        Use(1, 2, 1, HomeMode::Never, 9600);
        f.FailNth(step);
        EXPECT_EQ(SetLineBaud(h), kErrPlatform);
        EXPECT_EQ(port->state.BaudRate, 115200u);
    }
}

TEST_F(SerialTest, SendLineAddsTheMissingFraming) {
    const struct {
        const char* text;
        std::vector<std::string> writes;
        int result;
    } rows[] = {
        {"/1 0 x\n", {"/1 0 x\n"}, 7}, {"hello", {"/", "hello", "\n"}, 7}, {"", {"/", "", "\n"}, 2},
        {"/abc", {"/abc", "\n"}, 5},   {"abc\n", {"/", "abc\n"}, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Fresh();
        port = &f.AddPort("COM1");
        const Handle h = OpenLine();
        EXPECT_EQ(SendLine(row.text, h), row.result);
        EXPECT_EQ(Calls(Call::WriteFile), row.writes);
        EXPECT_EQ(port->written.size(), static_cast<std::size_t>(row.result));
    }
}

TEST_F(SerialTest, SendLineFailures) {
    const Handle h = OpenLine();
    EXPECT_EQ(SendLine(nullptr, h), kErrAbsent);
    EXPECT_EQ(Count(Call::WriteFile), 0u);

    // The text itself written short: the bytes that went out stay sent.
    f.FailNth(Call::WriteFile, 2, fake::Failure::ShortWrite);
    EXPECT_EQ(SendLine("hello", h), kErrPlatform);
    EXPECT_EQ(port->written, "/hell");

    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        f.FailNth(Call::WriteFile, nth);
        EXPECT_EQ(SendLine("hello", h), kErrPlatform);
    }
}

TEST_F(SerialTest, ReceiveLine) {
    const std::string s61(61, 'a');
    const std::string s70 = std::string(64, 'b') + "cdefgh";
    const struct {
        std::string input;
        int result;
        std::string text;  // for results of 0 or more
        std::string left;  // what stays in the port
    } rows[] = {
        {"ab\r\n", 2, "ab", ""},
        {"\r\n", 0, "", ""},
        {"\n", kErrPlatform, "", ""},
        {"abc\n", 2, "ab", ""},
        {"ab\r\nnext\r\n", 2, "ab", "next\r\n"},
        {s61 + "\r\n", 61, s61, ""},
        {s61 + "a\r\n", kErrTooLong, "", ""},
        {s70, kErrTooLong, "", "cdefgh"},
        {"", kErrPlatform, "", ""},
        {"~ab\r\n", kErrPlatform, "", "ab\r\n"},
        {"ab~cd\r\n", kErrPlatform, "", "cd\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        Fresh();
        port = &f.AddPort("COM1");
        const Handle h = OpenLine();
        Feed(row.input);
        char buffer[kLineBytes];
        std::memset(buffer, 'Z', sizeof buffer);
        const int n = ReceiveLine(h, buffer);
        EXPECT_EQ(n, row.result);
        if (n >= 0) {
            EXPECT_EQ(std::string(buffer), row.text);
        }
        EXPECT_EQ(Pending(), row.left);
        // One platform read per byte consumed (plus the one that met the silence).
        const std::size_t consumed = row.input.size() - row.left.size();
        EXPECT_EQ(static_cast<std::size_t>(port->reads), consumed + (row.input.empty() ? 1 : 0));
    }
}

TEST_F(SerialTest, ReceiveLineAfterAnOverlongLineStartsAtByte65) {
    const Handle h = OpenLine();
    Feed(std::string(64, 'b') + "tail\r\n");
    char buffer[kLineBytes];
    EXPECT_EQ(ReceiveLine(h, buffer), kErrTooLong);
    EXPECT_EQ(std::string(buffer, kLineBytes), std::string(64, 'b'));
    EXPECT_EQ(ReceiveLine(h, buffer), 4);
    EXPECT_EQ(std::string(buffer), "tail");
}

TEST_F(SerialTest, ReceiveLineWithoutBufferStillConsumesTheLine) {
    const Handle h = OpenLine();
    Feed("abc\r\nz");
    EXPECT_EQ(ReceiveLine(h, nullptr), 3);
    EXPECT_EQ(Pending(), "z");
    f.FailNth(Call::ReadFile);
    EXPECT_EQ(ReceiveLine(h, nullptr), kErrPlatform);
}

}  // namespace
}  // namespace ondak::testing
