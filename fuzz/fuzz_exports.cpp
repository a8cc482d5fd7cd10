// A random host: a sequence of the eight exports, with random settings, handles,
// component kinds and indices and targets (NaN and the infinities among them), against a
// controller that answers each command line with a fuzzed line, and with a platform call
// failed here and there. Whatever happens, nothing crashes, no call leaves a line open
// that the host does not hold, and the host's CloseDriver leaves nothing open.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/texts.h"
#include "config/settings.h"
#include "driver/exports.h"
#include "fuzz_check.h"
#include "platform/fake/fake_os.h"

namespace {

using ondak::fake::Call;
using ondak::fake::FakeOs;
using ondak::fake::Port;

// Draws an index from 0 to N, one more than the list has. An index below N takes that entry, so an
// entry listed twice comes up about twice as often; N itself takes up to 24 arbitrary characters
// from the input. For the five port names that makes six outcomes, two of them "COM1".
template <std::size_t N>
std::string Pick(FuzzedDataProvider& in, const char* const (&choices)[N]) {
    const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, N);
    return i < N ? std::string(choices[i]) : in.ConsumeRandomLengthString(24);
}

// One settings file: each key present or not, with a likely or an arbitrary value.
void WriteSettings(FuzzedDataProvider& in, FakeOs& f) {
    static const char* const kNames[] = {"COM1", "COM1", "COM2", "", " COM1 "};
    static const char* const kBauds[] = {"115200", "9600", "19200", "57600", "300", "0", "abc"};
    // The device numbers and the axes below straddle the limits of valid settings: 99 and 100 for
    // the device, 9 and 10 for an axis. Both axes draw from one list, so they can come out equal,
    // which LoadSettings must refuse.
    static const char* const kNumbers[] = {"1", "1", "2", "99", "100", "0", "-1"};
    static const char* const kAxes[] = {"1", "2", "3", "9", "10", "0"};
    static const char* const kHomes[] = {"never", "always", "if necessary", "Always", ""};
    ondak::fake::IniFile& file = f.ConfigFile();
    // The value is an argument, so its bytes leave the input even when the one-in-eight draw then
    // skips the key. A skipped key keeps whatever the file already has, which matters when the
    // settings change between two opens.
    const auto maybe = [&](const char* section, const char* key, const std::string& value) {
        if (in.ConsumeIntegralInRange(0, 7) != 0) file.Set(section, key, value);
    };
    maybe("port", "name", Pick(in, kNames));
    maybe("port", "baudrate", Pick(in, kBauds));
    maybe("device", "number", Pick(in, kNumbers));
    maybe("device", "axisX", Pick(in, kAxes));
    maybe("device", "axisY", Pick(in, kAxes));
    maybe("MM", "home on startup", Pick(in, kHomes));
}

// The controller: every complete command line gets an answer from the input.
void Answer(FuzzedDataProvider& in, Port& port, const std::string& line) {
    static const char* const kStatus[] = {"IDLE", "BUSY"};
    static const char* const kFlags[] = {"--", "WR", "--", "WV"};
    // "1234:5F" has its colon third from the end, so the checksum rule cuts it to 1234.
    // "2147483648" is one above the 32-bit maximum and has to saturate at 2147483647.
    static const char* const kData[] = {"0",  "-50", "500",   "1234:5F", "BADAXIS",    "PARKED",
                                        "WR", "WV",  "WT WR", "--",      "2147483648", ""};
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:  // silence
            break;
        case 1:  // a line of any bytes, with or without its end
            port.Queue(in.ConsumeRandomLengthString(80));
            break;
        case 2:
            // Falls through to the well-formed answer after the silence; draws 3 and 4 go there
            // directly.
            port.QueueSilence();
            [[fallthrough]];
        default: {
            // A well-formed answer, addressed as the command was, with likely fields.
            const std::size_t blank = line.find(' ');
            // The axis is the one character after the command's first blank: a command starting
            // "/01 2 " is answered with, say, "@01 2 OK IDLE -- 500".
            const std::string axis = blank == std::string::npos ? "0" : line.substr(blank + 1, 1);
            port.Queue("@01 " + axis + " OK " + Pick(in, kStatus) + " " + Pick(in, kFlags) + " " +
                       Pick(in, kData) + "\r\n");
            break;
        }
    }
}

// Half of the draws are special values or any finite double; the others stay near the origin with
// a fraction, such as -3 + 0.25 = -2.75, which truncates toward zero to -2.
double Target(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        case 3:
            // The first whole values outside the 32-bit range on either side, exactly where
            // TargetToInteger starts to saturate.
            return in.ConsumeBool() ? 2147483648.0 : -2147483649.0;
        case 4:
            return in.ConsumeFloatingPoint<double>();
        default:
            return in.ConsumeIntegralInRange(-1000, 1000) + in.ConsumeProbability<double>();
    }
}

// True for a whole number within the 32-bit range. The -0.5 that the position and range checks
// preset fails this test, so an output left unwritten cannot pass for a result.
bool IsInteger(double v) {
    return std::isfinite(v) && std::floor(v) == v && v >= -2147483648.0 && v <= 2147483647.0;
}

// `boxes` and `debug` are the list sizes from before the action, so just the entries it added are
// checked.
void CheckNewBoxesAndLines(const FakeOs& f, std::size_t boxes, std::size_t debug) {
    for (std::size_t i = boxes; i < f.boxes.size(); ++i) {
        FUZZ_CHECK(f.boxes[i].owner == nullptr && f.boxes[i].type == 0x10);
    }
    for (std::size_t i = debug; i < f.debug.size(); ++i) {
        // Wide entries are not command echoes; the export's own trace is one of them and is
        // compared by `trace`.
        if (f.debug[i].wide) continue;
        const std::string& echo = f.debug[i].text;  // a command line, as it is sent
        FUZZ_CHECK(echo.size() >= 2 && echo.size() <= 63 && echo.front() == '/' &&
                   echo.back() == '\n');
    }
}

}  // namespace

// Plays one host session: set up the machine, run up to 24 actions drawn from the input, then
// close what is still held. Checks compare the fake's lists with their sizes before the action, so
// each action is judged by what it changed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    FakeOs& f = FakeOs::Get();
    // The fake and the driver's settings outlive a run. Both are reset so that an input gives the
    // same result alone as after others.
    f.Reset();
    ondak::Settings() = ondak::DriverSettings{};
    if (in.ConsumeBool()) f.folders.insert(f.appData + "\\Ondak Technologies");
    if (in.ConsumeBool()) WriteSettings(in, f);
    Port& port = f.AddPort("COM1");
    // The responder holds a reference to `in`, a local of this run, so no command may reach the
    // port after this function returns.
    port.responder = [&in](Port& p, const std::string& line) { Answer(in, p, line); };
    if (in.ConsumeIntegralInRange(0, 7) == 0) f.brokenPorts.insert("\\\\.\\COM1");

    std::vector<std::int32_t> held;    // the lines the host holds
    std::vector<std::int32_t> closed;  // handles it has closed
    // Half of the draws give the line opened last, or the invalid handle when none is held. The
    // others give the invalid handle, a closed one or an arbitrary number, which may by chance
    // equal a held line.
    const auto handle = [&]() -> std::int32_t {
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                return ondak::kInvalidHandle;
            case 1:
                return closed.empty() ? in.ConsumeIntegral<std::int32_t>() : closed.back();
            case 2:
                return in.ConsumeIntegral<std::int32_t>();
            default:
                return held.empty() ? ondak::kInvalidHandle : held.back();
        }
    };
    // The two valid indices, 0 and 1, and one neighbour on each side.
    const auto index = [&]() { return in.ConsumeIntegralInRange<std::int32_t>(-1, 2); };

    for (int action = 0; action < 24 && in.remaining_bytes() > 0; ++action) {
        const std::size_t boxes = f.boxes.size();
        const std::size_t debug = f.debug.size();
        const std::size_t calls = f.journal.size();
        if (in.ConsumeIntegralInRange(0, 5) == 0) {
            // One of the next calls fails, in one of the ways a call can fail.
            const int how = in.ConsumeIntegralInRange(0, 2);
            // The index counts from the start of the journal, hence the offset by `calls`. If the
            // action makes fewer calls than drawn, the failure is never reached.
            f.FailCallIndex(static_cast<int>(calls) + in.ConsumeIntegralInRange(1, 80),
                            static_cast<ondak::fake::Failure>(how));
        }
        // The first debug entry of the action must be the export's own trace, ahead of any command
        // echo.
        const auto trace = [&](const ondak::WChar* line) {
            FUZZ_CHECK(f.debug.size() > debug && f.debug[debug].wide &&
                       f.debug[debug].text == ondak::fake::Narrow(line));
        };
        switch (in.ConsumeIntegralInRange(0, 8)) {
            case 0: {
                if (in.ConsumeBool()) WriteSettings(in, f);
                const std::size_t open = f.openHandles.size();
                std::int32_t h = 0;
                const std::int32_t r = OpenDriver(&h);
                trace(ondak::text::kTraceOpenDriver);
                FUZZ_CHECK(r == 0 || r == 1);
                // The reverse does not hold: OpenDriver also returns 1 after showing an error box,
                // with the handle invalid. Whether a line was opened is therefore told from `h`,
                // not from `r`.
                if (r == 0) FUZZ_CHECK(h == ondak::kInvalidHandle);
                if (h == ondak::kInvalidHandle) {
                    // An open that failed late, in setting the baud rate or in homing, must have
                    // closed its line again.
                    FUZZ_CHECK(f.openHandles.size() == open);
                } else {
                    FUZZ_CHECK(f.openHandles.size() == open + 1 && f.openHandles.count(h) == 1);
                    held.push_back(h);
                }
                break;
            }
            case 1: {
                const std::int32_t h = handle();
                FUZZ_CHECK(CloseDriver(h) == 1);
                trace(ondak::text::kTraceCloseDriver);
                // Looked up by value, because the handle may be invalid, stale or arbitrary; then
                // nothing is removed, and CloseDriver must still have returned 1.
                for (std::size_t i = 0; i < held.size(); ++i) {
                    if (held[i] != h) continue;
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                    closed.push_back(h);
                    FUZZ_CHECK(f.openHandles.count(h) == 0);
                    break;
                }
                break;
            }
            case 2: {
                const std::int32_t h = handle();
                double position = -0.5;
                const std::int32_t r = ContinuousGetPosition(h, index(), &position);
                trace(ondak::text::kTraceGetPosition);
                FUZZ_CHECK(r == 0 || r == 1);
                FUZZ_CHECK(r == 1 ? IsInteger(position) : position == -0.5);
                // One new journal entry is the trace itself, so an invalid handle must cause no
                // further platform call.
                if (h == ondak::kInvalidHandle) FUZZ_CHECK(r == 0 && f.journal.size() == calls + 1);
                break;
            }
            case 3: {
                const std::int32_t h = handle();
                double lower = -0.5;
                double upper = -0.5;
                const std::int32_t r = ContinuousGetRange(h, index(), &lower, &upper);
                trace(ondak::text::kTraceGetRange);
                FUZZ_CHECK(r == 0 || r == 1);
                if (r == 1) FUZZ_CHECK(IsInteger(lower) && IsInteger(upper));
                // The lower limit may already be written when the call fails on the upper one; the
                // upper limit is written only on success.
                if (r == 0) FUZZ_CHECK(upper == -0.5 && (lower == -0.5 || IsInteger(lower)));
                if (h == ondak::kInvalidHandle) FUZZ_CHECK(r == 0 && f.journal.size() == calls + 1);
                break;
            }
            case 4: {
                const std::int32_t h = handle();
                const std::int32_t r = ContinuousSetPosition(h, index(), Target(in));
                trace(ondak::text::kTraceSetPosition);
                FUZZ_CHECK(r == 0 || r == 1);
                if (h == ondak::kInvalidHandle) FUZZ_CHECK(r == 0 && f.journal.size() == calls + 1);
                break;
            }
            case 5: {
                const std::int32_t h = handle();
                const std::int32_t i = index();
                std::int32_t usage = -7;
                const std::int32_t r = ContinuousGetUsage(h, i, &usage);
                trace(ondak::text::kTraceGetUsage);
                // Index 0 gives usage 2 and index 1 gives 3, hence i + 2. In the other cases the
                // preset -7 must survive.
                const bool known = h != ondak::kInvalidHandle && (i == 0 || i == 1);
                FUZZ_CHECK(r == (known ? 1 : 0) && usage == (known ? i + 2 : -7));
                break;
            }
            case 6: {
                const std::int32_t kind = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
                std::int32_t count = -7;
                FUZZ_CHECK(
                    GetNumberOfComponents(in.ConsumeIntegral<std::int32_t>(), kind, &count) == 1);
                // Unlike the exports that take a handle, the two catalogue queries leave no trace,
                // so the journal must not grow.
                FUZZ_CHECK(count == (kind == 1 ? 2 : 0) && f.journal.size() == calls);
                break;
            }
            default: {
                const std::int32_t kind = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
                const std::int32_t i = index();
                const auto capacity = in.ConsumeIntegralInRange<std::uint32_t>(0, 80);
                // Exactly the capacity the host names, so that a write past it is caught.
                std::unique_ptr<char[]> buffer(new char[capacity == 0 ? 1 : capacity]);
                // The filler tells bytes the export zeroed from bytes it never touched. For
                // capacity 0 the one spare byte must keep it.
                std::memset(buffer.get(), 'x', capacity == 0 ? 1 : capacity);
                const std::int32_t r = GetComponentName(
                    0, kind, i, capacity == 0 ? buffer.get() : buffer.get(), capacity);
                // Spelled out here rather than taken from the text constants, so that a changed
                // name is noticed.
                const std::string name =
                    kind != 1 ? "" : (i == 0 ? "Ondak Stage X" : (i == 1 ? "Ondak Stage Y" : ""));
                FUZZ_CHECK(r == (name.empty() ? 0 : 1) && f.journal.size() == calls);
                // The names have 13 characters: capacity 5 gives "Ondak", 13 the whole name
                // without a terminator, and from 14 on the rest is zeros.
                for (std::uint32_t k = 0; k < capacity; ++k) {
                    FUZZ_CHECK(buffer[k] == (k < name.size() ? name[k] : '\0'));
                }
                if (capacity == 0) FUZZ_CHECK(buffer[0] == 'x');
                break;
            }
        }
        // Clears a failure that was not reached, so that it cannot strike a later action or the
        // final closes.
        f.FailCallIndex(0);
        CheckNewBoxesAndLines(f, boxes, debug);
        // Every open handle is a line the host holds.
        FUZZ_CHECK(f.openHandles.size() == held.size());
    }

    // The failure is cleared and the held lines are known, so after these closes an open handle
    // could only be a leak.
    for (const std::int32_t h : held) FUZZ_CHECK(CloseDriver(h) == 1);
    FUZZ_CHECK(f.openHandles.empty());
    return 0;
}
