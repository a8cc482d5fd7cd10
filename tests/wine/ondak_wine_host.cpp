// ondak_wine_host: loads a real Ondak.dll, intercepts its message boxes, debug output and
// Sleep calls (hostkit), runs a script of export calls and logs everything it sees, one
// JSON object per line on stdout.
//
// Usage: ondak_wine_host.exe [options] DLL [COMMAND ...]
//   --show-boxes    pass each box on to the real MessageBoxW (default: answer IDOK, show none)
//   --record-sleep  record each Sleep and return at once (default: sleep as asked)
//   --stdin         after the commands on the command line, read more from stdin, one a line
//                   (blank lines and lines starting with '#' are skipped)
//   --fail-set-comm-state N
//                   the DLL's N-th call of SetCommState fails (a port that refuses a setting,
//                   which a pty never does); every other call reaches the port
//   --hold-boxes MS each box stays "open" for MS milliseconds before it is answered, as a
//                   user who leaves it on the screen for a while (the calling thread waits)
//   --pass-debug    each debug string of the DLL is logged and then passed on to the real
//                   OutputDebugStringA/W, so that a collector of the session's debug output
//                   (stagecheck trace) sees it as it sees MetaMorph's
//   --tap-line      tap the DLL's ReadFile and WriteFile: each call's bytes are logged (the
//                   listener then changes the thread's last-error code, which the tap undoes)
//
// Each COMMAND is one argument (or one stdin line): words separated by blanks. H is a
// handle: an integer, or "h" for the current handle (the default; -1 at the start, set by
// each open). X is a decimal number, or nan, inf, -inf.
//   open                    OpenDriver(&handle); the handle becomes the current handle
//   close [H]               CloseDriver(H)
//   count KIND              GetNumberOfComponents(0, KIND, &count)
//   name KIND INDEX CAP     GetComponentName(0, KIND, INDEX, buffer, CAP); the buffer holds
//                           CAP+8 bytes of 0xCC beforehand, and all CAP+8 are logged in hex
//   usage INDEX [H]         ContinuousGetUsage(H, INDEX, &usage)
//   getpos INDEX [H]        ContinuousGetPosition(H, INDEX, &position)
//   getrange INDEX [H]      ContinuousGetRange(H, INDEX, &lower, &upper)
//   setpos INDEX X [H]      ContinuousSetPosition(H, INDEX, X)
//   handle H                make H the current handle
//   handlecount             GetProcessHandleCount of this process ("count"; 0 under Wine 8,
//                           whose count is a stub) and the number of handles listed ("listed")
//   handles                 every open handle of this process: value, type, name
//   snap                    remember the open handles
//   diff                    the handles opened and closed since the last snap
//   commstate [H]           the host's own GetCommState and GetCommTimeouts of H
//   wait MS                 the host itself sleeps MS milliseconds (not intercepted)
//   pid                     log the host's process id ({"ev":"pid","pid":N})
//   mark TEXT               log a marker with TEXT
//   tapread                 the DLL's ReadFile import, called as the DLL calls it, on an
//                           invalid handle: {"ev":"tapread","ok":false,"error":6} when the
//                           tap kept the code
//   repeat N                run the commands up to the matching "end" N times
//   for MS                  run the commands up to the matching "end" again and again until
//                           MS milliseconds have passed since the "for" began
//   thread                  run the commands up to the matching "end" on a new thread of
//                           the host, at the same time as what follows; its lines carry
//                           "th", the thread's number (1, 2, ... in the order started)
//   join                    wait until every thread started so far has ended
//   end                     closes a repeat, a for or a thread
//   quit                    stop reading commands
// An output variable that the export did not write keeps the value -559038737
// (0xDEADBEEF), which is logged like any other.
//
// Log lines ("ev" tells the kind; "t" is microseconds since the interception began):
//   {"ev":"start","dll":...,"missing":[exports not found],"patched":[imports patched]}
//   {"ev":"call","fn":"OpenDriver","args":[...],"result":R, ...outputs (handle, count,
//        usage, position, lower, upper, bytes, text)}
//   {"ev":"box","owner":0,"text":...,"caption":null or text,"flags":16}
//   {"ev":"debugW","text":...}   {"ev":"debugA","text":...}   {"ev":"sleep","ms":100}
//   {"ev":"read"|"write","handle":N,"ok":true,"bytes":...} (--tap-line)
//   {"ev":"handlecount","count":N,"listed":N} {"ev":"handles","handles":[{"value","type","name"}]}
//   {"ev":"diff","opened":[...],"closed":[...]}   {"ev":"commstate",...}
//   {"ev":"mark","text":...}   {"ev":"error","text":...}   {"ev":"end"}
//   {"ev":"fault","fn":"SetCommState","call":N}   (before the failing call returns)
// Exit code: 0 after the script ran (whatever the exports returned), 2 for a bad command
// line or command, 3 when the DLL does not load or the interception fails.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"

namespace {

constexpr std::int32_t kUntouched = static_cast<std::int32_t>(0xDEADBEEFu);

// ---- JSON output --------------------------------------------------------------------

std::string Number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof(buf), "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

std::uint64_t g_start = 0;
LARGE_INTEGER g_frequency{};
DWORD g_holdBoxesMs = 0;
// The host thread that runs this code: 0 the main thread, then 1, 2, ... by start.
thread_local int g_thread = 0;

std::uint64_t NowMicros() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    const auto f = static_cast<std::uint64_t>(g_frequency.QuadPart);
    return ticks / f * 1000000u + ticks % f * 1000000u / f - g_start;
}

// One log line: {"ev":KIND,"t":...,<fields>}.
void Emit(const char* kind, const std::string& fields, std::uint64_t t) {
    std::string line = "{\"ev\":\"";
    line += kind;
    line += "\",\"t\":" + std::to_string(t);
    if (g_thread != 0) line += ",\"th\":" + std::to_string(g_thread);
    if (!fields.empty()) line += "," + fields;
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Emit(const char* kind, const std::string& fields = {}) {
    Emit(kind, fields, NowMicros());
}

// The last-error code the line tap's listener leaves behind (--tap-line).
constexpr DWORD kListenerError = 0xBEEF;

void OnEvent(const hostkit::Event& e) {
    using Kind = hostkit::Event::Kind;
    const std::uint64_t t = NowMicros();
    switch (e.kind) {
        case Kind::Box:
            Emit("box",
                 "\"owner\":" + std::to_string(e.owner) +
                     ",\"text\":" + (e.hasText ? hostkit::JsonQuote(e.text) : "null") +
                     ",\"caption\":" + (e.hasCaption ? hostkit::JsonQuote(e.caption) : "null") +
                     ",\"flags\":" + std::to_string(e.flags),
                 t);
            if (g_holdBoxesMs != 0) ::Sleep(g_holdBoxesMs);
            break;
        case Kind::DebugA:
            Emit("debugA", "\"text\":" + (e.hasText ? hostkit::JsonQuoteLatin1(e.bytes) : "null"),
                 t);
            break;
        case Kind::DebugW:
            Emit("debugW", "\"text\":" + (e.hasText ? hostkit::JsonQuote(e.text) : "null"), t);
            break;
        case Kind::Sleep:
            Emit("sleep", "\"ms\":" + std::to_string(e.milliseconds), t);
            break;
        case Kind::Read:
        case Kind::Write:
            Emit(e.kind == Kind::Read ? "read" : "write",
                 "\"handle\":" + std::to_string(e.handle) + ",\"ok\":" + (e.ok ? "true" : "false") +
                     ",\"bytes\":" + hostkit::JsonQuoteLatin1(e.bytes),
                 t);
            // A listener may make calls that change the last-error code: the tap keeps the
            // driver's.
            ::SetLastError(kListenerError);
            break;
    }
}

// ---- Debug output passed on ---------------------------------------------------------

using OutputDebugStringAFn = void(WINAPI*)(LPCSTR);
using OutputDebugStringWFn = void(WINAPI*)(LPCWSTR);
bool g_passDebug = false;
OutputDebugStringAFn g_realDebugA = nullptr;
OutputDebugStringWFn g_realDebugW = nullptr;

void WINAPI PassDebugA(LPCSTR text) {
    hostkit::Event e;
    e.kind = hostkit::Event::Kind::DebugA;
    e.hasText = text != nullptr;
    if (text != nullptr) e.bytes = text;
    OnEvent(e);
    g_realDebugA(text);
}

void WINAPI PassDebugW(LPCWSTR text) {
    hostkit::Event e;
    e.kind = hostkit::Event::Kind::DebugW;
    e.hasText = text != nullptr;
    if (text != nullptr) e.text = text;
    OnEvent(e);
    g_realDebugW(text);
}

// Points the DLL's debug-output imports at PassDebugA/W; false when it imports neither.
bool PassDebugOutput(void* module) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    g_realDebugA = reinterpret_cast<OutputDebugStringAFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "OutputDebugStringA")));
    g_realDebugW = reinterpret_cast<OutputDebugStringWFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "OutputDebugStringW")));
    if (g_realDebugA == nullptr || g_realDebugW == nullptr) return false;
    const bool a =
        hostkit::PatchImport(module, "OutputDebugStringA", reinterpret_cast<void*>(&PassDebugA));
    const bool w =
        hostkit::PatchImport(module, "OutputDebugStringW", reinterpret_cast<void*>(&PassDebugW));
    return a || w;
}

// ---- Injected faults ----------------------------------------------------------------

using SetCommStateFn = BOOL(WINAPI*)(HANDLE, LPDCB);
SetCommStateFn g_realSetCommState = nullptr;
long g_setCommStateCalls = 0;
long g_failSetCommStateAt = 0;

BOOL WINAPI FailingSetCommState(HANDLE port, LPDCB dcb) {
    if (++g_setCommStateCalls == g_failSetCommStateAt) {
        Emit("fault", "\"fn\":\"SetCommState\",\"call\":" + std::to_string(g_setCommStateCalls));
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return g_realSetCommState(port, dcb);
}

std::string HandleJson(const hostkit::HandleInfo& h) {
    return "{\"value\":" + std::to_string(h.value) + ",\"type\":" + hostkit::JsonQuote(h.type) +
           ",\"name\":" + hostkit::JsonQuote(h.name) + "}";
}

std::string HandleArray(const std::vector<hostkit::HandleInfo>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ",";
        out += HandleJson(list[i]);
    }
    return out + "]";
}

// ---- Commands -----------------------------------------------------------------------

struct Host {
    hostkit::Driver driver;
    std::atomic<std::int32_t> current{-1};
    std::vector<hostkit::HandleInfo> snap;
    std::vector<HANDLE> threads;  // started by "thread", not yet joined
    int started = 0;
};

struct BadCommand {
    std::string why;
};

bool ParseInt(const std::string& word, long long* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (*end != 0 || errno != 0) return false;
    *value = v;
    return true;
}

std::int32_t Int(const std::vector<std::string>& w, std::size_t i) {
    long long v = 0;
    if (i >= w.size() || !ParseInt(w[i], &v)) throw BadCommand{"expected an integer"};
    return static_cast<std::int32_t>(v);
}

std::uint32_t Unsigned(const std::vector<std::string>& w, std::size_t i) {
    long long v = 0;
    if (i >= w.size() || !ParseInt(w[i], &v)) throw BadCommand{"expected an integer"};
    return static_cast<std::uint32_t>(v);
}

double Real(const std::vector<std::string>& w, std::size_t i) {
    if (i >= w.size()) throw BadCommand{"expected a number"};
    const std::string& s = w[i];
    if (s == "nan") return std::nan("");
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != 0) throw BadCommand{"expected a number"};
    return v;
}

std::int32_t HandleArg(const Host& host, const std::vector<std::string>& w, std::size_t i) {
    if (i >= w.size() || w[i] == "h") return host.current;
    return Int(w, i);
}

template <typename Fn>
Fn Need(Fn fn, const char* name) {
    if (fn == nullptr) throw BadCommand{std::string("the DLL does not export ") + name};
    return fn;
}

void Call(const char* fn, const std::string& args, std::int32_t result,
          const std::string& outputs = {}) {
    Emit("call", std::string("\"fn\":\"") + fn + "\",\"args\":[" + args + "],\"result\":" +
                     std::to_string(result) + (outputs.empty() ? "" : "," + outputs));
}

std::string Str(std::int32_t v) {
    return std::to_string(v);
}

void CommState(std::int32_t value) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
    DCB d{};
    d.DCBlength = sizeof(d);
    COMMTIMEOUTS t{};
    const BOOL okState = ::GetCommState(h, &d);
    const DWORD stateError = okState ? 0 : ::GetLastError();
    const BOOL okTimeouts = ::GetCommTimeouts(h, &t);
    std::string f = "\"handle\":" + Str(value) + ",\"ok\":" + (okState ? "true" : "false");
    if (!okState) f += ",\"error\":" + std::to_string(stateError);
    if (okState) {
        f += ",\"BaudRate\":" + std::to_string(d.BaudRate) +
             ",\"ByteSize\":" + std::to_string(d.ByteSize) +
             ",\"Parity\":" + std::to_string(d.Parity) +
             ",\"StopBits\":" + std::to_string(d.StopBits) +
             ",\"fBinary\":" + std::to_string(d.fBinary) +
             ",\"fParity\":" + std::to_string(d.fParity) +
             ",\"fOutxCtsFlow\":" + std::to_string(d.fOutxCtsFlow) +
             ",\"fOutxDsrFlow\":" + std::to_string(d.fOutxDsrFlow) +
             ",\"fDtrControl\":" + std::to_string(d.fDtrControl) +
             ",\"fDsrSensitivity\":" + std::to_string(d.fDsrSensitivity) +
             ",\"fTXContinueOnXoff\":" + std::to_string(d.fTXContinueOnXoff) +
             ",\"fOutX\":" + std::to_string(d.fOutX) + ",\"fInX\":" + std::to_string(d.fInX) +
             ",\"fErrorChar\":" + std::to_string(d.fErrorChar) +
             ",\"fNull\":" + std::to_string(d.fNull) +
             ",\"fRtsControl\":" + std::to_string(d.fRtsControl) +
             ",\"fAbortOnError\":" + std::to_string(d.fAbortOnError) +
             ",\"XonChar\":" + std::to_string(static_cast<unsigned char>(d.XonChar)) +
             ",\"XoffChar\":" + std::to_string(static_cast<unsigned char>(d.XoffChar));
    }
    f += std::string(",\"timeoutsOk\":") + (okTimeouts ? "true" : "false");
    if (okTimeouts) {
        f += ",\"timeouts\":[" + std::to_string(t.ReadIntervalTimeout) + "," +
             std::to_string(t.ReadTotalTimeoutMultiplier) + "," +
             std::to_string(t.ReadTotalTimeoutConstant) + "," +
             std::to_string(t.WriteTotalTimeoutMultiplier) + "," +
             std::to_string(t.WriteTotalTimeoutConstant) + "]";
    }
    Emit("commstate", f);
}

bool SameHandle(const hostkit::HandleInfo& a, const hostkit::HandleInfo& b) {
    return a.value == b.value && a.type == b.type && a.name == b.name;
}

std::vector<hostkit::HandleInfo> Minus(const std::vector<hostkit::HandleInfo>& a,
                                       const std::vector<hostkit::HandleInfo>& b) {
    std::vector<hostkit::HandleInfo> out;
    for (const auto& x : a) {
        bool found = false;
        for (const auto& y : b) found = found || SameHandle(x, y);
        if (!found) out.push_back(x);
    }
    return out;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Runs one command. Returns false for "quit".
bool Run(Host& host, const std::vector<std::string>& w) {
    const std::string& c = w[0];
    hostkit::Driver& d = host.driver;
    if (c == "open") {
        auto fn = Need(d.OpenDriver, "OpenDriver");
        std::int32_t handle = kUntouched;
        const std::int32_t r = fn(&handle);
        host.current = handle;
        Call("OpenDriver", "", r, "\"handle\":" + Str(handle));
    } else if (c == "close") {
        auto fn = Need(d.CloseDriver, "CloseDriver");
        const std::int32_t h = HandleArg(host, w, 1);
        Call("CloseDriver", Str(h), fn(h));
    } else if (c == "count") {
        auto fn = Need(d.GetNumberOfComponents, "GetNumberOfComponents");
        const std::int32_t kind = Int(w, 1);
        std::int32_t count = kUntouched;
        const std::int32_t r = fn(0, kind, &count);
        Call("GetNumberOfComponents", "0," + Str(kind), r, "\"count\":" + Str(count));
    } else if (c == "name") {
        auto fn = Need(d.GetComponentName, "GetComponentName");
        const std::int32_t kind = Int(w, 1);
        const std::int32_t index = Int(w, 2);
        const std::uint32_t cap = Unsigned(w, 3);
        if (cap > 4096) throw BadCommand{"capacity above 4096"};
        std::vector<unsigned char> buffer(cap + 8, 0xCC);
        const std::int32_t r = fn(0, kind, index, reinterpret_cast<char*>(buffer.data()), cap);
        std::string text;
        for (std::size_t i = 0; i < cap && buffer[i] != 0; ++i) {
            text += static_cast<char>(buffer[i]);
        }
        Call("GetComponentName",
             "0," + Str(kind) + "," + Str(index) + ",\"buffer\"," + std::to_string(cap), r,
             "\"bytes\":\"" + Hex(buffer.data(), buffer.size()) +
                 "\",\"text\":" + hostkit::JsonQuoteLatin1(text));
    } else if (c == "usage") {
        auto fn = Need(d.ContinuousGetUsage, "ContinuousGetUsage");
        const std::int32_t index = Int(w, 1);
        const std::int32_t h = HandleArg(host, w, 2);
        std::int32_t usage = kUntouched;
        const std::int32_t r = fn(h, index, &usage);
        Call("ContinuousGetUsage", Str(h) + "," + Str(index), r, "\"usage\":" + Str(usage));
    } else if (c == "getpos") {
        auto fn = Need(d.ContinuousGetPosition, "ContinuousGetPosition");
        const std::int32_t index = Int(w, 1);
        const std::int32_t h = HandleArg(host, w, 2);
        double position = kUntouched;
        const std::int32_t r = fn(h, index, &position);
        Call("ContinuousGetPosition", Str(h) + "," + Str(index), r,
             "\"position\":" + Number(position));
    } else if (c == "getrange") {
        auto fn = Need(d.ContinuousGetRange, "ContinuousGetRange");
        const std::int32_t index = Int(w, 1);
        const std::int32_t h = HandleArg(host, w, 2);
        double lower = kUntouched;
        double upper = kUntouched;
        const std::int32_t r = fn(h, index, &lower, &upper);
        Call("ContinuousGetRange", Str(h) + "," + Str(index), r,
             "\"lower\":" + Number(lower) + ",\"upper\":" + Number(upper));
    } else if (c == "setpos") {
        auto fn = Need(d.ContinuousSetPosition, "ContinuousSetPosition");
        const std::int32_t index = Int(w, 1);
        const double target = Real(w, 2);
        const std::int32_t h = HandleArg(host, w, 3);
        const std::int32_t r = fn(h, index, target);
        Call("ContinuousSetPosition", Str(h) + "," + Str(index) + "," + Number(target), r);
    } else if (c == "handle") {
        host.current = HandleArg(host, w, 1);
        Emit("handle", "\"handle\":" + Str(host.current));
    } else if (c == "handlecount") {
        Emit("handlecount", "\"count\":" + std::to_string(hostkit::ProcessHandleCount()) +
                                ",\"listed\":" + std::to_string(hostkit::ListHandles().size()));
    } else if (c == "handles") {
        const auto list = hostkit::ListHandles();
        Emit("handles", "\"count\":" + std::to_string(hostkit::ProcessHandleCount()) +
                            ",\"handles\":" + HandleArray(list));
    } else if (c == "snap") {
        host.snap = hostkit::ListHandles();
        Emit("snap", "\"listed\":" + std::to_string(host.snap.size()));
    } else if (c == "diff") {
        const auto now = hostkit::ListHandles();
        Emit("diff", "\"opened\":" + HandleArray(Minus(now, host.snap)) +
                         ",\"closed\":" + HandleArray(Minus(host.snap, now)));
    } else if (c == "commstate") {
        CommState(HandleArg(host, w, 1));
    } else if (c == "wait") {
        ::Sleep(Unsigned(w, 1));
    } else if (c == "pid") {
        Emit("pid", "\"pid\":" + std::to_string(::GetCurrentProcessId()));
    } else if (c == "mark") {
        std::string text;
        for (std::size_t i = 1; i < w.size(); ++i) text += (i > 1 ? " " : "") + w[i];
        Emit("mark", "\"text\":" + hostkit::JsonQuote(text));
    } else if (c == "tapread") {
        // The DLL's ReadFile import as the DLL calls it (through the line tap under
        // --tap-line), on an invalid handle: the result and the last-error code it leaves.
        void* current = nullptr;
        if (!hostkit::PatchImport(d.module, "ReadFile", reinterpret_cast<void*>(&::ReadFile),
                                  &current)) {
            throw BadCommand{"the DLL does not import ReadFile"};
        }
        hostkit::PatchImport(d.module, "ReadFile", current);
        using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
        char byte = 0;
        DWORD got = 0;
        ::SetLastError(0);
        const BOOL ok =
            reinterpret_cast<ReadFileFn>(current)(INVALID_HANDLE_VALUE, &byte, 1, &got, nullptr);
        const DWORD error = ::GetLastError();
        Emit("tapread", "\"ok\":" + std::string(ok ? "true" : "false") +
                            ",\"error\":" + std::to_string(error));
    } else if (c == "quit") {
        return false;
    } else {
        throw BadCommand{"unknown command"};
    }
    return true;
}

bool OpensBlock(const std::string& command) {
    return command == "repeat" || command == "for" || command == "thread";
}

// The index of the "end" that closes the block (repeat, for, thread) at `at`.
std::size_t FindEnd(const std::vector<std::vector<std::string>>& script, std::size_t at) {
    int depth = 0;
    for (std::size_t k = at; k < script.size(); ++k) {
        if (OpensBlock(script[k][0])) ++depth;
        if (script[k][0] == "end" && --depth == 0) return k;
    }
    throw BadCommand{script[at][0] + " without end"};
}

std::string Join(const std::vector<std::string>& w) {
    std::string out;
    for (const auto& x : w) out += (out.empty() ? "" : " ") + x;
    return out;
}

void Error(const std::string& text) {
    Emit("error", "\"text\":" + hostkit::JsonQuote(text));
}

bool RunBlock(Host& host, const std::vector<std::vector<std::string>>& script, std::size_t at,
              bool inRepeat);

// What a thread of the host runs: its commands, with their own "end".
struct ThreadWork {
    Host* host;
    int number;
    std::vector<std::vector<std::string>> script;
};

DWORD WINAPI RunThread(void* argument) {
    auto* work = static_cast<ThreadWork*>(argument);
    g_thread = work->number;
    try {
        RunBlock(*work->host, work->script, 0, true);
    } catch (const BadCommand& bad) {
        Error(bad.why);
    }
    delete work;
    return 0;
}

void Join(Host& host) {
    for (HANDLE t : host.threads) {
        ::WaitForSingleObject(t, INFINITE);
        ::CloseHandle(t);
    }
    host.threads.clear();
}

// Runs the commands from `at` up to the end of the script or, inside a block, up to the
// "end" that closes it. Returns false on "quit".
bool RunBlock(Host& host, const std::vector<std::vector<std::string>>& script, std::size_t at,
              bool inRepeat) {
    while (at < script.size()) {
        const auto& w = script[at];
        try {
            if (w[0] == "end") {
                if (!inRepeat) throw BadCommand{"end without repeat"};
                return true;
            }
            if (w[0] == "repeat") {
                const std::int32_t n = Int(w, 1);
                const std::size_t end = FindEnd(script, at);
                for (std::int32_t k = 0; k < n; ++k) {
                    if (!RunBlock(host, script, at + 1, true)) return false;
                }
                at = end + 1;
                continue;
            }
            if (w[0] == "for") {
                const std::uint64_t until = NowMicros() + std::uint64_t{Unsigned(w, 1)} * 1000u;
                const std::size_t end = FindEnd(script, at);
                while (NowMicros() < until) {
                    if (!RunBlock(host, script, at + 1, true)) return false;
                }
                at = end + 1;
                continue;
            }
            if (w[0] == "thread") {
                const std::size_t end = FindEnd(script, at);
                auto* work = new ThreadWork{&host, ++host.started, {}};
                work->script.assign(script.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                    script.begin() + static_cast<std::ptrdiff_t>(end + 1));
                HANDLE t = ::CreateThread(nullptr, 0, RunThread, work, 0, nullptr);
                if (t == nullptr) {
                    delete work;
                    throw BadCommand{"CreateThread failed"};
                }
                host.threads.push_back(t);
                at = end + 1;
                continue;
            }
            if (w[0] == "join") {
                Join(host);
                ++at;
                continue;
            }
            if (!Run(host, w)) return false;
        } catch (BadCommand& bad) {
            if (bad.why.find("': ") == std::string::npos) bad.why = "'" + Join(w) + "': " + bad.why;
            throw;
        }
        ++at;
    }
    return true;
}

// Reads one command from stdin; false at the end of input.
bool ReadCommand(std::vector<std::string>* words) {
    char line[4096];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        *words = Words(line);
        if (!words->empty() && (*words)[0][0] != '#') return true;
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    ::QueryPerformanceFrequency(&g_frequency);
    g_start = 0;
    g_start = NowMicros();

    hostkit::Options options;
    bool fromStdin = false;
    int i = 1;
    for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
        const std::wstring o = argv[i];
        if (o == L"--show-boxes") {
            options.showBoxes = true;
        } else if (o == L"--record-sleep") {
            options.passSleep = false;
        } else if (o == L"--pass-debug") {
            g_passDebug = true;
        } else if (o == L"--tap-line") {
            options.tapLine = true;
        } else if (o == L"--stdin") {
            fromStdin = true;
        } else if (o == L"--fail-set-comm-state" && i + 1 < argc) {
            g_failSetCommStateAt = std::wcstol(argv[++i], nullptr, 10);
        } else if (o == L"--hold-boxes" && i + 1 < argc) {
            g_holdBoxesMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else {
            Error("unknown option " + hostkit::Utf8(o));
            return 2;
        }
    }
    if (i >= argc) {
        Error(
            "usage: ondak_wine_host [--show-boxes] [--record-sleep] [--pass-debug] [--tap-line] "
            "[--stdin] "
            "[--fail-set-comm-state N] [--hold-boxes MS] DLL [COMMAND...]");
        return 2;
    }
    const std::wstring dll = argv[i++];

    std::vector<std::vector<std::string>> script;
    for (; i < argc; ++i) {
        auto w = Words(hostkit::Utf8(argv[i]));
        if (!w.empty()) script.push_back(std::move(w));
    }

    Host host;
    std::string error;
    if (!hostkit::LoadDriver(dll, &host.driver, &error)) {
        Error(error);
        return 3;
    }
    std::vector<std::string> patched;
    const bool intercepted =
        hostkit::Intercept(host.driver.module, OnEvent, options, &patched, &error);
    std::string missing = "[";
    for (std::size_t k = 0; k < host.driver.missing.size(); ++k) {
        missing += (k ? "," : "") + hostkit::JsonQuote(host.driver.missing[k]);
    }
    std::string names = "[";
    for (std::size_t k = 0; k < patched.size(); ++k)
        names += (k ? "," : "") + hostkit::JsonQuote(patched[k]);
    Emit("start", "\"dll\":" + hostkit::JsonQuote(dll) + ",\"missing\":" + missing +
                      "],\"patched\":" + names + "]");
    if (!intercepted) {
        Error("interception failed: " + error);
        return 3;
    }
    if (g_failSetCommStateAt > 0) {
        void* real = nullptr;
        if (!hostkit::PatchImport(host.driver.module, "SetCommState",
                                  reinterpret_cast<void*>(&FailingSetCommState), &real)) {
            Error("the DLL does not import SetCommState");
            return 3;
        }
        g_realSetCommState = reinterpret_cast<SetCommStateFn>(real);
    }

    if (g_passDebug && !PassDebugOutput(host.driver.module)) {
        Error("the DLL does not import OutputDebugStringA/W");
        return 3;
    }

    int status = 0;
    try {
        bool go = RunBlock(host, script, 0, false);
        // From stdin, each command runs as soon as its line has arrived; a repeat runs
        // once the line of its "end" has.
        std::vector<std::string> w;
        while (go && fromStdin && ReadCommand(&w)) {
            std::vector<std::vector<std::string>> block{w};
            for (int depth = OpensBlock(w[0]) ? 1 : 0; depth > 0 && ReadCommand(&w);) {
                if (OpensBlock(w[0])) ++depth;
                if (w[0] == "end") --depth;
                block.push_back(w);
            }
            go = RunBlock(host, block, 0, false);
        }
    } catch (const BadCommand& bad) {
        Error(bad.why);
        status = 2;
    }
    Join(host);
    Emit("end");
    hostkit::StopIntercept();
    return status;
}
