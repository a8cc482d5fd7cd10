// The serial line on the fake port: set-up, baud rate, and the framing of lines.
#include "link/serial.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace ondak::testing {
namespace {

// A block as its bytes in hex, four to a group: compared whole, and readable in a
// failure's message.
template <typename T>
std::string Hex(const T& block) {
    // The block is compared by its raw bytes rather than member by member, so two blocks agree
    // when each byte does, padding included if T has some.
    unsigned char bytes[sizeof block];
    std::memcpy(bytes, &block, sizeof block);
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < sizeof block; ++i) {
        // The space goes in front of bytes 4, 8, 12 and so on, so the text neither starts nor ends
        // with one: five bytes come out as "01000000 02".
        if (i > 0 && i % 4 == 0) out += ' ';
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The port is added after Fresh() and `port` is taken anew each time, so a test that calls Again()
// must open its handle and queue its bytes after that call, not before it.
class SerialTest : public FakeTest {
  protected:
    void SetUp() override { Again(); }
    // A fresh machine with the port, for each row of a table.
    void Again() {
        Fresh();
        port = &f.AddPort("COM1");
    }
    // Queues bytes on the port; '~' stands for 2 s without a byte.
    void Feed(const std::string& bytes) {
        // "ab~c" queues two bytes, a silence and one more byte. A real '~' therefore cannot be fed
        // through this helper.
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
        // The input queue holds ints so that the silence marker can stand among the bytes. Turned
        // back into '~', it gives the notation Feed takes, and a row can compare what is left
        // directly.
        for (int b : port->input) out += b == Port::kSilence ? '~' : static_cast<char>(b);
        return out;
    }

    Port* port = nullptr;
};

TEST_F(SerialTest, OpenSetsEveryLineFieldAndKeepsTheRest) {
    // Two opposite fills show which fields the set-up writes. A field it skipped could match by
    // luck in one pass but not in both: fParity is expected to be 0, which a 0x00 fill already
    // holds, while the 0xFF fill would leave it 1.
    for (const unsigned char fill : {0x00, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        Again();
        std::memset(&port->state, fill, sizeof port->state);
        Handle h = 0;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), LinkResult::kOk);
        EXPECT_EQ(Calls(Call::CreateFileA),
                  std::vector<std::string>{
                      "\\\\.\\COM1 access=3221225472 share=0 disposition=3 attributes=128"});
        ASSERT_EQ(f.openHandles.count(h), 1u);
        // The line's fields as the set-up writes them; the rest as the port had them.
        const char kept = static_cast<char>(fill);
        // The values are positional and must follow the order of CommState's members. The kept
        // fields repeat the fill at their own width: with 0xFF the 17 bits of fDummy2 read
        // 0x1FFFF, and wReserved1 reads 0xFF * 0x101 = 0xFFFF.
        const os::CommState expected{
            28,                                        // DCBlength
            115200,                                    // BaudRate
            1,                                         // fBinary
            0,                                         // fParity
            0,                                         // fOutxCtsFlow
            0,                                         // fOutxDsrFlow
            0,                                         // fDtrControl: DTR_CONTROL_DISABLE
            0,                                         // fDsrSensitivity
            1,                                         // fTXContinueOnXoff
            0,                                         // fOutX
            0,                                         // fInX
            0,                                         // fErrorChar
            0,                                         // fNull
            0,                                         // fRtsControl: RTS_CONTROL_DISABLE
            0,                                         // fAbortOnError
            fill != 0 ? 0x1FFFFu : 0u,                 // fDummy2, kept
            0,                                         // wReserved
            0,                                         // XonLim
            0,                                         // XoffLim
            8,                                         // ByteSize
            0,                                         // Parity: NOPARITY
            0,                                         // StopBits: ONESTOPBIT
            kept,                                      // XonChar, kept
            kept,                                      // XoffChar, kept
            kept,                                      // ErrorChar, kept
            kept,                                      // EofChar, kept
            kept,                                      // EvtChar, kept
            static_cast<std::uint16_t>(fill * 0x101),  // wReserved1, kept
        };
        EXPECT_EQ(Hex(port->state), Hex(expected));
        ASSERT_TRUE(port->timeoutsSet);
        // With the first two values at their maximum, a read returns as soon as a byte is there
        // and otherwise gives up after 2000 ms, the 2 s that '~' stands for in Feed. A write gets
        // 100 ms in all, whatever its length.
        const os::CommTimeouts timeouts{0xFFFFFFFFu, 0xFFFFFFFFu, 2000, 0, 100};
        EXPECT_EQ(Hex(port->timeouts), Hex(timeouts));
    }
}

TEST_F(SerialTest, OpenWithoutPathOrDeviceFails) {
    // The odd start value tells two failures apart. A null path returns before the variable is
    // written and before a platform call is made; a device that cannot be opened does overwrite
    // it, with kInvalidHandle.
    Handle h = 1234;
    EXPECT_EQ(OpenSerialLine(nullptr, &h), LinkResult::kAbsent);
    EXPECT_EQ(h, 1234);
    EXPECT_TRUE(f.journal.empty());

    EXPECT_EQ(OpenSerialLine("\\\\.\\COM9", &h), LinkResult::kRefused);
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_TRUE(f.openHandles.empty());
}

// A failed set-up leaves the port open with its handle in the caller's variable: the
// caller closes it.
TEST_F(SerialTest, FailedSetUpLeavesThePortOpenInTheVariable) {
    // The three calls that follow the open fail in turn. Since h starts as kInvalidHandle, finding
    // it among the open handles proves that the open stored it before the set-up failed.
    for (const Call step : {Call::GetCommState, Call::SetCommState, Call::SetCommTimeouts}) {
        SCOPED_TRACE(fake::CallName(step));
        Again();
        f.FailNth(step);
        Handle h = kInvalidHandle;
        EXPECT_EQ(OpenSerialLine("\\\\.\\COM1", &h), LinkResult::kRefused);
        EXPECT_EQ(f.openHandles.count(h), 1u);
        EXPECT_EQ(Count(Call::CloseHandle), 0u);
    }
}

TEST_F(SerialTest, SetLineBaud) {
    // These rates are turned down before a platform call is made, which is why the made-up handle
    // 0x100 will do. 115201 sits one above an accepted rate, so a mere range check would not pass.
    for (const int rate : {0, 300, -9600, 115201}) {
        SCOPED_TRACE(rate);
        Use(1, 2, 1, HomeMode::Never, rate);
        f.journal.clear();
        EXPECT_EQ(SetLineBaud(0x100, rate), LinkResult::kBadRate);
        EXPECT_TRUE(f.journal.empty());
    }
    for (const int rate : {9600, 19200, 38400, 57600, 115200}) {
        SCOPED_TRACE(rate);
        Again();
        Handle h = kInvalidHandle;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), LinkResult::kOk);
        const os::CommState before = port->state;
        Use(1, 2, 1, HomeMode::Never, rate);
        f.journal.clear();
        EXPECT_EQ(SetLineBaud(h, rate), LinkResult::kOk);
        EXPECT_EQ(port->state.BaudRate, static_cast<std::uint32_t>(rate));
        // The old rate is put back into a copy of the new state, so a byte comparison with
        // `before` shows a change in whichever other field was touched.
        os::CommState rest = port->state;
        rest.BaudRate = before.BaudRate;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0) << "only the rate changes";
        // The journal was cleared after the open, so this counts calls made by SetLineBaud alone:
        // the timeouts set by the open stay in force.
        EXPECT_EQ(Count(Call::SetCommTimeouts), 0u);
    }
    for (const Call step : {Call::GetCommState, Call::SetCommState}) {
        SCOPED_TRACE(fake::CallName(step));
        Again();
        Handle h = kInvalidHandle;
        ASSERT_EQ(OpenSerialLine("\\\\.\\COM1", &h), LinkResult::kOk);
        Use(1, 2, 1, HomeMode::Never, 9600);
        // The failure is armed after the open, because OpenSerialLine makes the same two calls and
        // would meet it first. 9600 differs from the 115200 set by the open, so an unchanged rate
        // proves that nothing was applied.
        f.FailNth(step);
        EXPECT_EQ(SetLineBaud(h, 9600), LinkResult::kRefused);
        EXPECT_EQ(port->state.BaudRate, 115200u);
    }
}

TEST_F(SerialTest, SendLineAddsTheMissingFraming) {
    const struct {
        const char* text;
        // Each element is one WriteFile call. A missing '/' or newline goes out as a write of its
        // own, and the text is written as it is, even when empty: "" gives three writes, the
        // middle one of no bytes.
        std::vector<std::string> writes;
        // The count includes the added framing: "hello" is 1 + 5 + 1 = 7, while "/1 0 x\n" has
        // both marks already and counts its own 7 bytes.
        int sent;
    } rows[] = {
        {"/1 0 x\n", {"/1 0 x\n"}, 7}, {"hello", {"/", "hello", "\n"}, 7}, {"", {"/", "", "\n"}, 2},
        {"/abc", {"/abc", "\n"}, 5},   {"abc\n", {"/", "abc\n"}, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Again();
        const Handle h = OpenLine();
        int sent = -1;
        EXPECT_EQ(SendLine(row.text, h, &sent), LinkResult::kOk);
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(Calls(Call::WriteFile), row.writes);
        EXPECT_EQ(port->written.size(), static_cast<std::size_t>(row.sent));
    }
}

TEST_F(SerialTest, SendLineFailures) {
    const Handle h = OpenLine();
    EXPECT_EQ(SendLine(nullptr, h), LinkResult::kAbsent);
    EXPECT_EQ(Count(Call::WriteFile), 0u);

    // The text itself written short: the bytes that went out stay sent.
    f.FailNth(Call::WriteFile, 2, fake::Failure::ShortWrite);
    // "hello" needs three writes: "/", the text and the newline. The second loses its last byte,
    // so 1 + 4 = 5 bytes are out, and the newline is not sent after the failure.
    int sent = 0;
    EXPECT_EQ(SendLine("hello", h, &sent), LinkResult::kShortWrite);
    EXPECT_EQ(port->written, "/hell");
    EXPECT_EQ(sent, 5);

    // The count starts where the failure is armed, so 1 to 3 hit the slash, the text and the
    // newline in turn. A refusal at each of them must reach the caller.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        f.FailNth(Call::WriteFile, nth);
        EXPECT_EQ(SendLine("hello", h), LinkResult::kRefused);
    }
}

TEST_F(SerialTest, ReceiveLine) {
    // The longest text that fits: 61 characters with "\r\n" make 63 bytes, one below kLineBytes
    // (64). One more character makes 64 bytes, which is too long even though the newline is the
    // last of them.
    const std::string s61(61, 'a');
    const std::string s70 = std::string(64, 'b') + "cdefgh";
    const struct {
        std::string input;
        LinkResult result;
        // The length leaves out the last two bytes of the line, whatever the first of them is:
        // "ab\r\n" and "abc\n" both give 2. A lone "\n" has no byte before it and is kNoLine.
        int length;        // for kOk
        std::string text;  // for kOk
        std::string left;  // what stays in the port
    } rows[] = {
        {"ab\r\n", LinkResult::kOk, 2, "ab", ""},
        {"\r\n", LinkResult::kOk, 0, "", ""},
        {"\n", LinkResult::kNoLine, 0, "", ""},
        {"abc\n", LinkResult::kOk, 2, "ab", ""},
        {"ab\r\nnext\r\n", LinkResult::kOk, 2, "ab", "next\r\n"},
        {s61 + "\r\n", LinkResult::kOk, 61, s61, ""},
        {s61 + "a\r\n", LinkResult::kTooLong, 0, "", ""},
        {s70, LinkResult::kTooLong, 0, "", "cdefgh"},
        {"", LinkResult::kSilence, 0, "", ""},
        {"~ab\r\n", LinkResult::kSilence, 0, "", "ab\r\n"},
        {"ab~cd\r\n", LinkResult::kSilence, 0, "", "cd\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        Again();
        const Handle h = OpenLine();
        Feed(row.input);
        char buffer[kLineBytes];
        // The filler makes the terminator visible: std::string(buffer) equals the row's text if
        // ReceiveLine itself wrote a null right after it.
        std::memset(buffer, 'Z', sizeof buffer);
        int length = -1;
        EXPECT_EQ(ReceiveLine(h, buffer, &length), row.result);
        if (row.result == LinkResult::kOk) {
            EXPECT_EQ(length, row.length);
            EXPECT_EQ(std::string(buffer), row.text);
        }
        EXPECT_EQ(Pending(), row.left);
        // One platform read per byte consumed (plus the one that met the silence).
        const std::size_t consumed = row.input.size() - row.left.size();
        // A '~' counts as one consumed element, the read that met it: "ab~cd\r\n" has 7 and leaves
        // 4, so 3 reads. An empty input has no such element, yet one read is still made to find
        // the silence.
        EXPECT_EQ(static_cast<std::size_t>(port->reads), consumed + (row.input.empty() ? 1 : 0));
    }
}

TEST_F(SerialTest, ReceiveLineAfterAnOverlongLineStartsAtByte65) {
    const Handle h = OpenLine();
    Feed(std::string(64, 'b') + "tail\r\n");
    char buffer[kLineBytes];
    EXPECT_EQ(ReceiveLine(h, buffer), LinkResult::kTooLong);
    // All 64 bytes are used for the line and no terminator follows, so the text must be taken with
    // an explicit length here. The next call then reads "tail" as a line of its own.
    EXPECT_EQ(std::string(buffer, kLineBytes), std::string(64, 'b'));
    int length = 0;
    EXPECT_EQ(ReceiveLine(h, buffer, &length), LinkResult::kOk);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer), "tail");
}

TEST_F(SerialTest, ReceiveLineWithoutBufferStillConsumesTheLine) {
    const Handle h = OpenLine();
    // The five bytes up to the newline are taken although there is nowhere to store them, and the
    // length still comes back. The 'z' shows that reading stops there.
    Feed("abc\r\nz");
    int length = 0;
    EXPECT_EQ(ReceiveLine(h, nullptr, &length), LinkResult::kOk);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(Pending(), "z");
    f.FailNth(Call::ReadFile);
    EXPECT_EQ(ReceiveLine(h, nullptr), LinkResult::kRefused);
}

}  // namespace
}  // namespace ondak::testing
