// ondak_bench: timings and a soak of the real Ondak.dll, run under Wine against the
// controller simulator by bench/perf_report.py and bench/soak.py.
//
//   ondak_bench.exe [options] Z:\path\Ondak.dll MODE
//
// MODE latency: opens the driver (the settings file must name a live port and never home)
//   and alternates batches of ContinuousGetPosition(h, 0) with batches of a raw exchange
//   on the same handle that does only what every exchange has to do: the call's trace
//   line and the command echo to the real debug output, one WriteFile of the command line,
//   one-byte ReadFiles up to the line feed. Then batches of ContinuousSetPosition (three
//   exchanges) alternate with batches of the raw exchange. The DLL is not intercepted, so
//   its debug output goes to the real functions and costs what it costs in the host.
//   Options: --device N --axis N (the command line of the raw exchange, "/N N get pos\n"),
//   --iterations N (per series), --batch N, --moves N (0: no move series), --warmup N.
// MODE shared: two host threads on one handle. In rounds, one thread makes --reads
//   ContinuousGetPosition calls, alternating components 0 and 1; then two threads, one
//   on each component, make --reads / 2 calls each at the same time. Each call is timed,
//   and each phase from its first call to its last. Options: --reads N, --rounds N,
//   --warmup N.
// MODE open: one OpenDriver (timed) and CloseDriver, e.g. to watch start-up homing.
// MODE soak: open/close cycles, failing opens and position reads through the real DLL,
//   with the process's handle count sampled throughout. Options: --cycles N,
//   --bad-opens N (alternately a port that does not open and the baud rate 300 with the
//   port open), --reads N (alternating components 0 and 1), --port COMx (the live port),
//   --missing-port COMy, --pos0 X --pos1 Y (the positions the controller reports),
//   --sample-every N. The settings file is rewritten by this program between the phases.
//
// Output: one JSON object a line on stdout. Exit status 0 when every check passed, 1 when
// one failed, 2 for bad arguments, 3 when the DLL does not load.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/texts.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"

namespace {

// ---- Arguments and output -------------------------------------------------------------

struct Args {
    std::wstring dll;
    std::wstring mode;
    std::map<std::wstring, std::wstring> options;

    long Int(const wchar_t* name, long fallback) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : std::wcstol(it->second.c_str(), nullptr, 10);
    }
    double Real(const wchar_t* name, double fallback) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : std::wcstod(it->second.c_str(), nullptr);
    }
    std::wstring Text(const wchar_t* name, const wchar_t* fallback) const {
        auto it = options.find(name);
        return it == options.end() ? std::wstring(fallback) : it->second;
    }
};

bool ParseArgs(int argc, wchar_t** argv, Args* args) {
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.size() > 2 && a.compare(0, 2, L"--") == 0) {
            if (i + 1 >= argc) return false;
            args->options[a.substr(2)] = argv[++i];
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return false;
    args->dll = positional[0];
    args->mode = positional[1];
    return true;
}

void Emit(const std::string& json) {
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Error(const std::string& what) {
    return "{\"ev\":\"error\",\"what\":" + hostkit::JsonQuote(what) + "}";
}

// ---- Timing -------------------------------------------------------------------------

class Clock {
  public:
    Clock() { ::QueryPerformanceFrequency(&frequency_); }
    std::int64_t Now() const {
        LARGE_INTEGER t;
        ::QueryPerformanceCounter(&t);
        return t.QuadPart;
    }
    double Micros(std::int64_t from, std::int64_t to) const {
        return static_cast<double>(to - from) * 1e6 / static_cast<double>(frequency_.QuadPart);
    }
    std::int64_t Frequency() const { return frequency_.QuadPart; }

  private:
    LARGE_INTEGER frequency_{};
};

std::string Samples(const char* series, const std::vector<double>& micros,
                    const std::string& extra = {}) {
    std::string out =
        "{\"ev\":\"samples\",\"series\":" + hostkit::JsonQuote(series) + extra + ",\"us\":[";
    char number[32];
    for (std::size_t i = 0; i < micros.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.2f", i ? "," : "", micros[i]);
        out += number;
    }
    return out + "]}";
}

// ---- The raw exchange ---------------------------------------------------------------

// What every exchange has to do, and nothing else: the trace line of the call, the echo
// of the command line, one write of the line, one-byte reads up to the line feed. Returns
// the number of reply bytes, line feed included; 0 when the line failed. `marks`, when
// given, receives the counter after the debug output, the write, the first byte and the
// line feed.
int RawExchange(HANDLE line, const char* command, DWORD length, char (&reply)[64],
                const Clock* clock = nullptr, std::int64_t* marks = nullptr) {
    ::OutputDebugStringW(hostkit::W(ondak::text::kTraceGetPosition));
    ::OutputDebugStringA(command);
    if (marks != nullptr) marks[0] = clock->Now();
    DWORD written = 0;
    if (!::WriteFile(line, command, length, &written, nullptr) || written != length) return 0;
    if (marks != nullptr) marks[1] = clock->Now();
    int count = 0;
    for (;;) {
        char byte = 0;
        DWORD got = 0;
        if (!::ReadFile(line, &byte, 1, &got, nullptr) || got == 0) return 0;
        if (marks != nullptr && count == 0) marks[2] = clock->Now();
        reply[count++] = byte;
        if (byte == '\n') break;
        if (count == 63) return 0;
    }
    if (marks != nullptr) marks[3] = clock->Now();
    reply[count] = 0;
    return count;
}

// ---- latency ------------------------------------------------------------------------

int RunLatency(const hostkit::Driver& driver, const Args& args) {
    const long device = args.Int(L"device", 1);
    const long axis = args.Int(L"axis", 2);
    const long iterations = std::max(1L, args.Int(L"iterations", 2000));
    const long batch = std::max(1L, args.Int(L"batch", 100));
    const long moves = std::max(0L, args.Int(L"moves", 500));
    const long warmup = std::max(0L, args.Int(L"warmup", 50));
    const double moveLow = args.Real(L"move-low", 1000);
    const double moveHigh = args.Real(L"move-high", 2000);

    std::int32_t handle = -1;
    if (driver.OpenDriver(&handle) != 1 || handle == -1) {
        Emit(Error("OpenDriver gave no handle: check the settings file and the port"));
        return 1;
    }
    HANDLE line = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    char command[64];
    const int length = std::snprintf(command, sizeof command, "/%ld %ld %s\n", device, axis,
                                     ondak::text::kCmdGetPos);
    char reply[64];

    const Clock clock;
    int failures = 0;
    int replyBytes = 0;
    double position = 0;
    auto getPosition = [&]() {
        double p = 0;
        const std::int64_t t0 = clock.Now();
        const std::int32_t ok = driver.ContinuousGetPosition(handle, 0, &p);
        const std::int64_t t1 = clock.Now();
        if (ok != 1) ++failures;
        position = p;
        return clock.Micros(t0, t1);
    };
    auto raw = [&]() {
        const std::int64_t t0 = clock.Now();
        const int n = RawExchange(line, command, static_cast<DWORD>(length), reply);
        const std::int64_t t1 = clock.Now();
        if (n == 0) ++failures;
        replyBytes = n;
        return clock.Micros(t0, t1);
    };
    bool high = false;
    auto move = [&]() {
        high = !high;
        const std::int64_t t0 = clock.Now();
        const std::int32_t ok = driver.ContinuousSetPosition(handle, 0, high ? moveHigh : moveLow);
        const std::int64_t t1 = clock.Now();
        if (ok != 1) ++failures;
        return clock.Micros(t0, t1);
    };

    for (long i = 0; i < warmup; ++i) {
        getPosition();
        raw();
    }
    std::vector<double> dll, floor;
    dll.reserve(static_cast<std::size_t>(iterations));
    floor.reserve(static_cast<std::size_t>(iterations));
    while (static_cast<long>(dll.size()) < iterations) {
        for (long i = 0; i < batch && static_cast<long>(dll.size()) < iterations; ++i) {
            dll.push_back(getPosition());
        }
        for (long i = 0; i < batch && static_cast<long>(floor.size()) < iterations; ++i) {
            floor.push_back(raw());
        }
    }
    std::vector<double> moveTimes, moveFloor;
    for (long i = 0; i < std::min(warmup, moves); ++i) move();
    while (static_cast<long>(moveTimes.size()) < moves) {
        const long moveBatch = std::max(1L, batch / 4);
        for (long i = 0; i < moveBatch && static_cast<long>(moveTimes.size()) < moves; ++i) {
            moveTimes.push_back(move());
        }
        for (long i = 0; i < moveBatch && static_cast<long>(moveFloor.size()) < moves; ++i) {
            moveFloor.push_back(raw());
        }
    }
    // Where the time of a raw exchange goes: debug output, write, the wait for the first
    // byte (the simulator's turnaround and the first byte's wire time), the other bytes.
    const long parts = std::max(0L, args.Int(L"breakdown", 0));
    std::vector<double> debugPart, writePart, firstPart, restPart;
    for (long i = 0; i < parts; ++i) {
        std::int64_t marks[4] = {};
        const std::int64_t t0 = clock.Now();
        if (RawExchange(line, command, static_cast<DWORD>(length), reply, &clock, marks) == 0) {
            ++failures;
            continue;
        }
        debugPart.push_back(clock.Micros(t0, marks[0]));
        writePart.push_back(clock.Micros(marks[0], marks[1]));
        firstPart.push_back(clock.Micros(marks[1], marks[2]));
        restPart.push_back(clock.Micros(marks[2], marks[3]));
    }
    driver.CloseDriver(handle);

    std::string reply8(reply, static_cast<std::size_t>(std::max(0, replyBytes)));
    char info[256];
    std::snprintf(info, sizeof info,
                  "{\"ev\":\"latency\",\"qpc_hz\":%lld,\"command_bytes\":%d,\"reply_bytes\":%d,"
                  "\"position\":%.1f,\"failures\":%d,\"reply\":",
                  static_cast<long long>(clock.Frequency()), length, replyBytes, position,
                  failures);
    Emit(info + hostkit::JsonQuoteLatin1(reply8) + "}");
    Emit(Samples("getpos", dll));
    Emit(Samples("raw", floor));
    if (moves > 0) {
        Emit(Samples("move", moveTimes));
        Emit(Samples("move_raw", moveFloor));
    }
    if (parts > 0) {
        Emit(Samples("part_debug", debugPart));
        Emit(Samples("part_write", writePart));
        Emit(Samples("part_first_byte", firstPart));
        Emit(Samples("part_other_bytes", restPart));
    }
    return failures == 0 ? 0 : 1;
}

// ---- shared -------------------------------------------------------------------------

// One thread's reads of one phase: `count` calls on `index` (-1: alternating 0 and 1).
struct Reader {
    Reader(const hostkit::Driver* d, const Clock* c, std::int32_t h, std::int32_t i, long n)
        : driver(d), clock(c), handle(h), index(i), count(n) {}
    const hostkit::Driver* driver;
    const Clock* clock;
    std::int32_t handle;
    std::int32_t index;
    long count;
    HANDLE go = nullptr;  // the readers of a phase start together
    std::vector<double> micros;
    int failures = 0;
};

DWORD WINAPI RunReader(void* argument) {
    auto* r = static_cast<Reader*>(argument);
    ::WaitForSingleObject(r->go, INFINITE);
    r->micros.reserve(static_cast<std::size_t>(r->count));
    for (long i = 0; i < r->count; ++i) {
        const std::int32_t index = r->index >= 0 ? r->index : static_cast<std::int32_t>(i % 2);
        double p = 0;
        const std::int64_t t0 = r->clock->Now();
        if (r->driver->ContinuousGetPosition(r->handle, index, &p) != 1) ++r->failures;
        r->micros.push_back(r->clock->Micros(t0, r->clock->Now()));
    }
    return 0;
}

// Runs the readers at once; returns the phase's time in microseconds.
double RunPhase(const Clock& clock, std::vector<Reader>& readers) {
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (Reader& r : readers) {
        r.go = go;
        threads.push_back(::CreateThread(nullptr, 0, RunReader, &r, 0, nullptr));
    }
    const std::int64_t t0 = clock.Now();
    ::SetEvent(go);
    ::WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    const std::int64_t t1 = clock.Now();
    for (HANDLE t : threads) ::CloseHandle(t);
    ::CloseHandle(go);
    return clock.Micros(t0, t1);
}

int RunShared(const hostkit::Driver& driver, const Args& args) {
    const long reads = std::max(2L, args.Int(L"reads", 2000)) / 2 * 2;
    const long rounds = std::max(1L, args.Int(L"rounds", 2));
    const long warmup = std::max(0L, args.Int(L"warmup", 50));
    std::int32_t handle = -1;
    if (driver.OpenDriver(&handle) != 1 || handle == -1) {
        Emit(Error("OpenDriver gave no handle: check the settings file and the port"));
        return 1;
    }
    const Clock clock;
    std::vector<double> one, twoX, twoY;
    double oneUs = 0;
    double twoUs = 0;
    int failures = 0;
    for (long round = 0; round <= rounds; ++round) {
        const bool counted = round > 0;  // the first round warms up
        std::vector<Reader> single;
        single.emplace_back(&driver, &clock, handle, -1, counted ? reads : warmup);
        const double a = RunPhase(clock, single);
        std::vector<Reader> pair;
        pair.emplace_back(&driver, &clock, handle, 0, counted ? reads / 2 : warmup);
        pair.emplace_back(&driver, &clock, handle, 1, counted ? reads / 2 : warmup);
        const double b = RunPhase(clock, pair);
        if (!counted) continue;
        oneUs += a;
        twoUs += b;
        one.insert(one.end(), single[0].micros.begin(), single[0].micros.end());
        twoX.insert(twoX.end(), pair[0].micros.begin(), pair[0].micros.end());
        twoY.insert(twoY.end(), pair[1].micros.begin(), pair[1].micros.end());
        failures += single[0].failures + pair[0].failures + pair[1].failures;
    }
    driver.CloseDriver(handle);
    char info[192];
    std::snprintf(info, sizeof info,
                  "{\"ev\":\"shared\",\"reads\":%ld,\"rounds\":%ld,\"one_s\":%.3f,"
                  "\"two_s\":%.3f,\"failures\":%d}",
                  reads, rounds, oneUs / 1e6, twoUs / 1e6, failures);
    Emit(info);
    Emit(Samples("one_thread", one));
    Emit(Samples("two_threads_x", twoX));
    Emit(Samples("two_threads_y", twoY));
    return failures == 0 ? 0 : 1;
}

// ---- open ---------------------------------------------------------------------------

// With --watch 1 the DLL's 8-bit debug output and Sleep calls are intercepted (Sleep is
// passed on to the real function) and their times reported: each command echo comes just
// before the command is written, each Sleep just after a reply was decoded.
int RunOpen(const hostkit::Driver& driver, const Args& args) {
    const Clock clock;
    std::string events;
    if (args.Int(L"watch", 0) != 0) {
        std::string error;
        const bool ok = hostkit::Intercept(
            driver.module,
            [&events](const hostkit::Event& e) {
                char head[64];
                if (e.kind == hostkit::Event::Kind::DebugA) {
                    std::snprintf(head, sizeof head,
                                  "%s{\"us\":%llu,\"echo\":", events.empty() ? "" : ",",
                                  static_cast<unsigned long long>(e.micros));
                    events += head + hostkit::JsonQuoteLatin1(e.bytes) + "}";
                } else if (e.kind == hostkit::Event::Kind::Sleep) {
                    std::snprintf(head, sizeof head, "%s{\"us\":%llu,\"sleep\":%u}",
                                  events.empty() ? "" : ",",
                                  static_cast<unsigned long long>(e.micros), e.milliseconds);
                    events += head;
                }
            },
            hostkit::Options{}, nullptr, &error);
        if (!ok) {
            Emit(Error("interception: " + error));
            return 1;
        }
    }
    std::int32_t handle = -1;
    const std::int64_t t0 = clock.Now();
    const std::int32_t result = driver.OpenDriver(&handle);
    const std::int64_t t1 = clock.Now();
    driver.CloseDriver(handle);
    hostkit::StopIntercept();
    char out[160];
    std::snprintf(out, sizeof out, "{\"ev\":\"open\",\"result\":%d,\"handle\":%d,\"us\":%.0f,",
                  static_cast<int>(result), static_cast<int>(handle), clock.Micros(t0, t1));
    Emit(out + std::string("\"events\":[") + events + "]}");
    return result == 1 && handle != -1 ? 0 : 1;
}

// ---- soak ---------------------------------------------------------------------------

// What the DLL showed and wrote since the last Take().
struct Seen {
    int boxes = 0;
    int debug = 0;
    int sleeps = 0;
    hostkit::Event lastBox;
};
Seen g_seen;

struct HandleCount {
    std::uint32_t process = 0;  // GetProcessHandleCount (a stub giving 0 in some Wine versions)
    std::uint32_t listed = 0;   // the handles found in the process's handle table
};

HandleCount CountHandles() {
    return {hostkit::ProcessHandleCount(),
            static_cast<std::uint32_t>(hostkit::ListHandles().size())};
}

class Soak {
  public:
    Soak(const hostkit::Driver& driver, const Args& args)
        : driver_(driver),
          port_(args.Text(L"port", L"COM7")),
          missingPort_(args.Text(L"missing-port", L"COM5")),
          pos_{args.Real(L"pos0", 0), args.Real(L"pos1", 0)},
          sampleEvery_(std::max(1L, args.Int(L"sample-every", 100))),
          config_(hostkit::SettingsPath()) {}

    int Run(long cycles, long badOpens, long reads) {
        if (config_.empty()) {
            Emit(Error("no application-data folder"));
            return 1;
        }
        // Wine's profile code and the first port open keep a few handles for the rest of
        // the process: one of each kind of call before the first count.
        SetPort(port_, L"115200");
        OpenClose();
        SetPort(missingPort_, L"115200");
        FailingOpen(false);
        SetPort(port_, L"300");
        FailingOpen(true);
        SetPort(port_, L"115200");
        Reads(2);
        readsOk_ = outOfStep_ = readFailures_ = 0;  // count the soak's own reads only

        const Clock clock;
        const HandleCount before = CountHandles();
        baseline_ = before;
        Sample("start", 0, before);

        std::int64_t t0 = clock.Now();
        for (long i = 1; i <= cycles; ++i) {
            OpenClose();
            if (i % sampleEvery_ == 0 || i == cycles) Sample("cycles", i, CountHandles());
        }
        const double cyclesUs = clock.Micros(t0, clock.Now());

        t0 = clock.Now();
        for (long i = 1; i <= badOpens; ++i) {
            const bool badBaud = i % 2 == 0;
            SetPort(badBaud ? port_ : missingPort_, badBaud ? L"300" : L"115200");
            FailingOpen(badBaud);
            if (i % sampleEvery_ == 0 || i == badOpens) Sample("bad-opens", i, CountHandles());
        }
        SetPort(port_, L"115200");
        const double badUs = clock.Micros(t0, clock.Now());

        t0 = clock.Now();
        Reads(reads);
        const double readsUs = clock.Micros(t0, clock.Now());

        const HandleCount after = CountHandles();
        Sample("end", 0, after);
        const bool flat =
            after.listed == before.listed && after.process == before.process && driftSamples_ == 0;
        if (!flat) Fail("the handle count moved");

        char out[512];
        std::snprintf(out, sizeof out,
                      "{\"ev\":\"soak\",\"ok\":%s,\"cycles\":%ld,\"bad_opens\":%ld,\"reads\":%ld,"
                      "\"reads_ok\":%ld,\"out_of_step\":%ld,\"read_failures\":%ld,"
                      "\"handles_before\":{\"process\":%u,\"listed\":%u},"
                      "\"handles_after\":{\"process\":%u,\"listed\":%u},"
                      "\"drift_samples\":%ld,\"samples\":%ld,\"flat\":%s,"
                      "\"cycles_s\":%.2f,\"bad_opens_s\":%.2f,\"reads_s\":%.2f,\"failures\":",
                      ok_ ? "true" : "false", cycles, badOpens, reads, readsOk_, outOfStep_,
                      readFailures_, before.process, before.listed, after.process, after.listed,
                      driftSamples_, samples_, flat ? "true" : "false", cyclesUs / 1e6, badUs / 1e6,
                      readsUs / 1e6);
        std::string list = "[";
        for (std::size_t i = 0; i < failures_.size(); ++i) {
            list += (i ? "," : "") + hostkit::JsonQuote(failures_[i]);
        }
        Emit(out + list + "]}");
        return ok_ ? 0 : 1;
    }

  private:
    void Fail(const std::string& what) {
        ok_ = false;
        // Keep the report short: the first failures tell what went wrong.
        if (failures_.size() < 20) failures_.push_back(what);
    }

    void SetPort(const std::wstring& name, const wchar_t* baud) {
        if (!::WritePrivateProfileStringW(hostkit::W(ondak::text::kSectionPort),
                                          hostkit::W(ondak::text::kKeyName), name.c_str(),
                                          config_.c_str()) ||
            !::WritePrivateProfileStringW(hostkit::W(ondak::text::kSectionPort),
                                          hostkit::W(ondak::text::kKeyBaudRate), baud,
                                          config_.c_str())) {
            Fail("cannot write the settings file");
        }
    }

    void OpenClose() {
        g_seen = Seen{};
        std::int32_t handle = -1;
        const std::int32_t result = driver_.OpenDriver(&handle);
        if (result != 1 || handle == -1) {
            Fail("OpenDriver on the live port: result " + std::to_string(result) + ", handle " +
                 std::to_string(handle));
        }
        if (g_seen.boxes != 0) Fail("OpenDriver on the live port showed a box");
        if (driver_.CloseDriver(handle) != 1) Fail("CloseDriver did not return 1");
    }

    // badBaud: the port opens and the rate 300 is refused; otherwise the port does not open.
    void FailingOpen(bool badBaud) {
        g_seen = Seen{};
        std::int32_t handle = 12345;
        const std::int32_t result = driver_.OpenDriver(&handle);
        const char* what = badBaud ? "baud 300" : "missing port";
        if (result != 1 || handle != -1) {
            Fail(std::string(what) + ": result " + std::to_string(result) + ", handle " +
                 std::to_string(handle));
        }
        if (g_seen.boxes != 1) {
            Fail(std::string(what) + ": " + std::to_string(g_seen.boxes) + " boxes");
            return;
        }
        const hostkit::Event& box = g_seen.lastBox;
        const bool right =
            badBaud ? box.hasCaption && box.caption == hostkit::W(ondak::text::kConfigCaption) &&
                          box.text.find(L"300") != std::wstring::npos
                    : !box.hasCaption && box.text.find(missingPort_) != std::wstring::npos;
        if (!right) Fail(std::string(what) + ": unexpected box " + hostkit::Utf8(box.text));
    }

    void Reads(long count) {
        g_seen = Seen{};
        std::int32_t handle = -1;
        if (driver_.OpenDriver(&handle) != 1 || handle == -1) {
            Fail("OpenDriver for the reads gave no handle");
            return;
        }
        for (long i = 0; i < count; ++i) {
            const std::int32_t index = static_cast<std::int32_t>(i % 2);
            double position = -1;
            if (driver_.ContinuousGetPosition(handle, index, &position) != 1) {
                ++readFailures_;
                Fail("read " + std::to_string(i) + " failed");
            } else if (position != pos_[index]) {
                ++outOfStep_;
                Fail("read " + std::to_string(i) + " of component " + std::to_string(index) +
                     " gave " + std::to_string(position));
            } else {
                ++readsOk_;
            }
            // The open line is one handle of the count while the driver is open.
            if ((i + 1) % (sampleEvery_ * 10) == 0) Sample("reads", i + 1, CountHandles(), 1);
        }
        if (g_seen.boxes != 0) Fail("the reads showed a box");
        driver_.CloseDriver(handle);
    }

    // `held`: handles that the driver holds at this point (its open line).
    void Sample(const char* phase, long at, const HandleCount& count, std::uint32_t held = 0) {
        ++samples_;
        const bool drift = count.listed != baseline_.listed + held ||
                           (baseline_.process != 0 && count.process != baseline_.process + held);
        if (drift) ++driftSamples_;
        char out[192];
        std::snprintf(out, sizeof out,
                      "{\"ev\":\"handles\",\"phase\":\"%s\",\"at\":%ld,\"process\":%u,"
                      "\"listed\":%u,\"held\":%u}",
                      phase, at, count.process, count.listed, held);
        Emit(out);
    }

    const hostkit::Driver& driver_;
    std::wstring port_;
    std::wstring missingPort_;
    double pos_[2];
    long sampleEvery_;
    std::wstring config_;
    bool ok_ = true;
    std::vector<std::string> failures_;
    long readsOk_ = 0;
    long outOfStep_ = 0;
    long readFailures_ = 0;
    HandleCount baseline_;
    long samples_ = 0;
    long driftSamples_ = 0;
};

int RunSoak(const hostkit::Driver& driver, const Args& args) {
    std::string error;
    // Boxes are answered at once and counted; debug output is only counted; Sleep passes.
    if (!hostkit::Intercept(
            driver.module,
            [](const hostkit::Event& e) {
                switch (e.kind) {
                    case hostkit::Event::Kind::Box:
                        ++g_seen.boxes;
                        g_seen.lastBox = e;
                        break;
                    case hostkit::Event::Kind::Sleep:
                        ++g_seen.sleeps;
                        break;
                    default:
                        ++g_seen.debug;
                        break;
                }
            },
            hostkit::Options{}, nullptr, &error)) {
        Emit(Error("interception: " + error));
        return 1;
    }
    Soak soak(driver, args);
    return soak.Run(std::max(0L, args.Int(L"cycles", 1000)),
                    std::max(0L, args.Int(L"bad-opens", 1000)),
                    std::max(0L, args.Int(L"reads", 10000)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Args args;
    if (!ParseArgs(argc, argv, &args)) {
        std::fputs("usage: ondak_bench.exe [--option value]... DLL latency|shared|open|soak\n",
                   stderr);
        return 2;
    }
    hostkit::Driver driver;
    std::string error;
    if (!hostkit::LoadDriver(args.dll, &driver, &error)) {
        Emit(Error(error));
        return 3;
    }
    if (!driver.missing.empty()) {
        Emit(Error("the DLL lacks " + driver.missing.front()));
        return 3;
    }
    int status = 2;
    if (args.mode == L"latency") {
        status = RunLatency(driver, args);
    } else if (args.mode == L"shared") {
        status = RunShared(driver, args);
    } else if (args.mode == L"open") {
        status = RunOpen(driver, args);
    } else if (args.mode == L"soak") {
        status = RunSoak(driver, args);
    } else {
        std::fputs("unknown mode\n", stderr);
    }
    hostkit::UnloadDriver(&driver);
    return status;
}
