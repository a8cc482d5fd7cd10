#include "setupkit/debug_trace.h"

// clang-format off
#include "hostkit/win.h"
#include <psapi.h>
// clang-format on

#include <utility>

#include "hostkit/text.h"

namespace setupkit {
namespace {

// Once Stop is asked, the capture goes on serving writers already under way until none
// came for this long, so that none of them is left waiting for a "ready" that never comes.
constexpr unsigned kGraceMs = 30;
// How often the delivery thread looks into the ring when it found it empty.
constexpr DWORD kDeliveryPollMs = 2;

class WindowsChannel : public DebugChannel {
  public:
    ~WindowsChannel() override { Close(); }

    TraceStartResult Open() {
        TraceStartResult r;
        mapping_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kDebugBufferSize, L"DBWIN_BUFFER");
        if (mapping_ == nullptr) return Fail();
        if (::GetLastError() == ERROR_ALREADY_EXISTS) return Taken();
        // A collector that starts makes its events first or last: either found here means
        // one is under way, and its objects are left alone.
        bufferReady_ = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        if (bufferReady_ == nullptr) return Fail();
        if (::GetLastError() == ERROR_ALREADY_EXISTS) return Taken();
        dataReady_ = ::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        if (dataReady_ == nullptr) return Fail();
        if (::GetLastError() == ERROR_ALREADY_EXISTS) return Taken();
        view_ = static_cast<unsigned char*>(
            ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kDebugBufferSize));
        if (view_ == nullptr) return Fail();
        LARGE_INTEGER f;
        LARGE_INTEGER now;
        ::QueryPerformanceFrequency(&f);
        ::QueryPerformanceCounter(&now);
        frequency_ = f.QuadPart;
        start_ = now.QuadPart;
        r.outcome = TraceStart::Started;
        return r;
    }

    // The first "ready": writers may begin.
    void Begin() { ::SetEvent(bufferReady_); }

    void Close() {
        if (view_ != nullptr) ::UnmapViewOfFile(view_);
        for (HANDLE* h : {&dataReady_, &bufferReady_, &mapping_}) {
            if (*h != nullptr) ::CloseHandle(*h);
            *h = nullptr;
        }
        view_ = nullptr;
    }

    bool WaitData(unsigned ms) override {
        return ::WaitForSingleObject(dataReady_, ms) == WAIT_OBJECT_0;
    }
    const unsigned char* Buffer() override { return view_; }
    void Ready() override { ::SetEvent(bufferReady_); }
    std::uint64_t Micros() override {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        const std::int64_t ticks = now.QuadPart - start_;
        return static_cast<std::uint64_t>(ticks / frequency_ * 1000000 +
                                          ticks % frequency_ * 1000000 / frequency_);
    }

  private:
    TraceStartResult Fail() {
        TraceStartResult r;
        r.outcome = TraceStart::Failed;
        r.error = ::GetLastError();
        Close();
        return r;
    }
    TraceStartResult Taken() {
        TraceStartResult r;
        r.outcome = TraceStart::Taken;
        Close();
        return r;
    }

    HANDLE mapping_ = nullptr;
    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    unsigned char* view_ = nullptr;
    std::int64_t frequency_ = 1;
    std::int64_t start_ = 0;
};

bool IsDriver(const wchar_t* module) {
    return ::lstrcmpiW(module, kDriverModule) == 0;
}

// The name of a process and whether Ondak.dll is among its modules.
class WindowsProcesses : public ProcessDirectory {
  public:
    ProcessFacts Look(std::uint32_t pid) override {
        ProcessFacts f;
        HANDLE p = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
        if (p == nullptr) return NameOnly(pid);
        wchar_t name[MAX_PATH] = {};
        if (::GetModuleBaseNameW(p, nullptr, name, MAX_PATH) == 0) {
            ::CloseHandle(p);
            return NameOnly(pid);
        }
        f.known = true;
        f.name = hostkit::Utf8(std::wstring(name));
        HMODULE modules[1024];
        DWORD bytes = 0;
        if (::EnumProcessModules(p, modules, sizeof(modules), &bytes)) {
            const DWORD n = bytes / sizeof(HMODULE);
            for (DWORD i = 0; i < n && i < 1024 && !f.hasDriver; ++i) {
                wchar_t module[MAX_PATH] = {};
                if (::GetModuleBaseNameW(p, modules[i], module, MAX_PATH) != 0) {
                    f.hasDriver = IsDriver(module);
                }
            }
        }
        ::CloseHandle(p);
        return f;
    }

  private:
    // A process whose modules cannot be read (a 64-bit one, which cannot load the 32-bit
    // driver, or one of higher rights): its name where Windows gives it, without the driver.
    static ProcessFacts NameOnly(std::uint32_t pid) {
        ProcessFacts f;
        using QueryName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
        const auto query = reinterpret_cast<QueryName>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW")));
        if (query == nullptr) return f;
        HANDLE p = ::OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid);
        if (p == nullptr) return f;
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (query(p, 0, path, &size)) {
            std::wstring full(path, size);
            const std::size_t slash = full.find_last_of(L"\\/");
            f.known = true;
            f.name = hostkit::Utf8(slash == std::wstring::npos ? full : full.substr(slash + 1));
        }
        ::CloseHandle(p);
        return f;
    }
};

// The writers' bytes are in the system's 8-bit code page.
std::string FromCodePage(const std::string& bytes) {
    if (bytes.empty()) return bytes;
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
    return hostkit::Utf8(wide);
}

}  // namespace

struct DebugTrace::State {
    State(bool all, std::size_t ringBytes) : ring(ringBytes), book(processes, FromCodePage, all) {
        ::InitializeCriticalSection(&lock);
    }
    ~State() { ::DeleteCriticalSection(&lock); }

    WindowsChannel channel;
    DebugRing ring;
    CaptureCounts capture;
    WindowsProcesses processes;
    TraceBook book;  // under `lock`: the delivery thread writes, the faces read
    CRITICAL_SECTION lock;
    Listener listener;
    volatile LONG stop = 0;
    volatile LONG captureDone = 0;
    HANDLE captureThread = nullptr;
    HANDLE deliveryThread = nullptr;
};

namespace {

DWORD WINAPI CaptureMain(void* arg) {
    auto* s = static_cast<DebugTrace::State*>(arg);
    while (s->stop == 0) CaptureOne(s->channel, s->ring, s->capture, 50);
    while (CaptureOne(s->channel, s->ring, s->capture, kGraceMs)) {
    }
    s->channel.Close();
    ::InterlockedExchange(&s->captureDone, 1);
    return 0;
}

// Delivers every string in the ring; false when there was none.
bool Deliver(DebugTrace::State* s) {
    RawDebugString raw;
    bool any = false;
    while (s->ring.Take(&raw)) {
        any = true;
        ::EnterCriticalSection(&s->lock);
        std::vector<TraceLine> lines = s->book.Add(raw);
        s->book.SetLost(s->capture.lost.load());
        ::LeaveCriticalSection(&s->lock);
        for (const TraceLine& l : lines) {
            if (s->listener) s->listener(l);
        }
    }
    return any;
}

DWORD WINAPI DeliveryMain(void* arg) {
    auto* s = static_cast<DebugTrace::State*>(arg);
    for (;;) {
        const bool done = s->captureDone != 0;
        if (!Deliver(s)) {
            if (done) break;
            ::Sleep(kDeliveryPollMs);
        }
    }
    ::EnterCriticalSection(&s->lock);
    s->book.SetLost(s->capture.lost.load());
    ::LeaveCriticalSection(&s->lock);
    return 0;
}

}  // namespace

DebugTrace::DebugTrace(bool all, std::size_t ringBytes)
    : state_(new State(all, ringBytes)), all_(all) {}

DebugTrace::~DebugTrace() {
    Stop();
    delete state_;
}

TraceStartResult DebugTrace::Start(Listener listener) {
    TraceStartResult r = state_->channel.Open();
    if (r.outcome != TraceStart::Started) return r;
    state_->listener = std::move(listener);
    state_->captureThread = ::CreateThread(nullptr, 0, CaptureMain, state_, 0, nullptr);
    if (state_->captureThread == nullptr) {
        r.outcome = TraceStart::Failed;
        r.error = ::GetLastError();
        state_->channel.Close();
        return r;
    }
    // The capture takes what writers send as soon as they may send.
    ::SetThreadPriority(state_->captureThread, THREAD_PRIORITY_HIGHEST);
    state_->deliveryThread = ::CreateThread(nullptr, 0, DeliveryMain, state_, 0, nullptr);
    if (state_->deliveryThread == nullptr) {
        r.outcome = TraceStart::Failed;
        r.error = ::GetLastError();
        Stop();
        return r;
    }
    state_->channel.Begin();
    return r;
}

void DebugTrace::Stop() {
    ::InterlockedExchange(&state_->stop, 1);
    if (state_->captureThread != nullptr) {
        ::WaitForSingleObject(state_->captureThread, INFINITE);
        ::CloseHandle(state_->captureThread);
        state_->captureThread = nullptr;
    }
    ::InterlockedExchange(&state_->captureDone, 1);
    if (state_->deliveryThread != nullptr) {
        ::WaitForSingleObject(state_->deliveryThread, INFINITE);
        ::CloseHandle(state_->deliveryThread);
        state_->deliveryThread = nullptr;
    }
}

TraceCounts DebugTrace::Counts() const {
    ::EnterCriticalSection(&state_->lock);
    TraceCounts c = state_->book.Counts();
    ::LeaveCriticalSection(&state_->lock);
    return c;
}

std::vector<ProgramSeen> DebugTrace::Programs() const {
    ::EnterCriticalSection(&state_->lock);
    std::vector<ProgramSeen> p = state_->book.Programs();
    ::LeaveCriticalSection(&state_->lock);
    return p;
}

ReportSection TraceSection(const std::string& title, const std::vector<TraceLine>& lines,
                           const TraceCounts& counts, bool all) {
    ReportSection s;
    s.title = title;
    for (const TraceLine& l : lines) s.lines.push_back(FormatTraceLine(l));
    s.lines.push_back(TraceSummary(counts, all));
    if (counts.shown == 0) {
        s.lines.push_back(std::string("note: ") + kTraceDebuggerNote);
        s.lines.push_back(std::string("note: ") + kTraceSessionNote);
    }
    return s;
}

}  // namespace setupkit
