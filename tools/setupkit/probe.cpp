#include "setupkit/probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostkit/win.h"
#include "link/line_settings.h"
#include "platform/win32/comm_state.h"
#include "setupkit/text.h"

namespace setupkit {

namespace {

using Clock = std::chrono::steady_clock;

// A write of one command line is given this long (it takes 16 ms at 9600 baud).
constexpr DWORD kWriteTimeoutMs = 100;

LONG g_openPorts = 0;
ProbeFaults g_faults;
LONG g_getCommStates = 0;
LONG g_setCommStates = 0;
LONG g_readFiles = 0;

// True when this call of a kind is the one to fail (its Windows error then set).
bool Fails(LONG* calls, int nth) {
    if (nth == 0 || ::InterlockedIncrement(calls) != nth) return false;
    ::SetLastError(ERROR_GEN_FAILURE);
    return true;
}
void (*g_observer)(const std::string& line) = nullptr;

void Observe(const std::string& line) {
    if (g_observer != nullptr) g_observer(line);
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

const char* PortStateText(PortState state) {
    switch (state) {
        case PortState::Free:
            return "free";
        case PortState::InUse:
            return "in use by another program";
        case PortState::NotSerial:
            return "present, but not usable as a serial port";
        case PortState::Missing:
            return "not present";
        case PortState::Failed:
            break;
    }
    return "does not open";
}

void ProbePort::SetObserver(void (*observer)(const std::string& line)) {
    g_observer = observer;
}

void ProbePort::InjectFaults(const ProbeFaults& faults) {
    g_faults = faults;
    g_getCommStates = g_setCommStates = g_readFiles = 0;
}

int ProbePort::OpenCount() {
    return static_cast<int>(g_openPorts);
}

PortState ProbePort::Open(const std::wstring& name, std::uint32_t rate, unsigned long* error) {
    Close();
    *error = 0;
    const std::wstring path = L"\\\\.\\" + name;
    // As the driver opens it: read and write, no sharing, an existing device only.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        if (*error == ERROR_ACCESS_DENIED) {
            // A name that leads to a folder (Wine maps ports to any Unix path) is refused
            // the same way; a folder is no serial port, held or not.
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return PortState::NotSerial;
            }
            return PortState::InUse;
        }
        if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) {
            return PortState::Missing;
        }
        return PortState::Failed;
    }
    handle_ = h;
    ::InterlockedIncrement(&g_openPorts);
    rate_ = 0;
    timeoutSet_ = 0;

    // The line as the driver sets it up; the block goes through the seam's copy of it, as
    // in the driver's own Win32 backend.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) {
        *error = ::GetLastError();
        Close();
        return PortState::NotSerial;
    }
    ondak::os::CommState line{};
    ondak::os::FromDcb(dcb, &line);
    ondak::ApplyLineSettings(rate, &line);
    ondak::os::ToDcb(line, &dcb);
    if (!::SetCommState(h, &dcb)) {
        *error = ::GetLastError();
        Close();
        return PortState::NotSerial;
    }
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 1000, 0, 100};
    if (!::SetCommTimeouts(h, &timeouts)) {
        *error = ::GetLastError();
        Close();
        return PortState::NotSerial;
    }
    timeoutSet_ = timeouts.ReadTotalTimeoutConstant;
    rate_ = rate;
    return PortState::Free;
}

bool ProbePort::SetRate(std::uint32_t rate) {
    if (handle_ == nullptr) return false;
    if (rate == rate_) return true;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (Fails(&g_getCommStates, g_faults.getCommState) || !::GetCommState(handle_, &dcb)) {
        return false;
    }
    dcb.BaudRate = rate;
    if (Fails(&g_setCommStates, g_faults.setCommState) || !::SetCommState(handle_, &dcb)) {
        return false;
    }
    rate_ = rate;
    return true;
}

void ProbePort::Close() {
    if (handle_ == nullptr) return;
    ::CloseHandle(handle_);
    handle_ = nullptr;
    ::InterlockedDecrement(&g_openPorts);
}

// Reads until a line feed, 64 bytes without one, or the end of the wait. Each read
// returns as soon as a byte is there (both read intervals at MAXDWORD), or empty when the
// rest of the wait has passed.
bool ProbePort::ReadLine(double waitS, std::string* bytes, double* seconds) {
    const auto start = Clock::now();
    char buffer[ondak::kLineBytes];
    for (;;) {
        const double left = waitS - Since(start);
        if (left <= 0) break;
        const auto ms = static_cast<unsigned long>(std::ceil(left * 1000.0));
        if (ms != timeoutSet_) {
            COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, ms, 0, 100};
            if (!::SetCommTimeouts(handle_, &timeouts)) return false;
            timeoutSet_ = ms;
        }
        // One byte, which comes as soon as it has arrived, then whatever else is already
        // waiting (a read of more bytes than are there waits for them under Wine).
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, 1, &got, nullptr)) return false;
        if (got == 0) break;
        DWORD errors = 0;
        COMSTAT status{};
        const DWORD room = static_cast<DWORD>(sizeof buffer - bytes->size()) - 1;
        if (room > 0 && ::ClearCommError(handle_, &errors, &status) && status.cbInQue > 0) {
            DWORD more = 0;
            if (!::ReadFile(handle_, buffer + 1, std::min<DWORD>(room, status.cbInQue), &more,
                            nullptr)) {
                return false;
            }
            got += more;
        }
        bytes->append(buffer, got);
        const std::size_t lf = bytes->find('\n');
        if (lf != std::string::npos) {
            bytes->resize(lf + 1);
            break;
        }
        if (bytes->size() >= sizeof buffer) break;
    }
    *seconds = Since(start);
    return true;
}

void ProbePort::Drain(double quietS, double maxS) {
    const auto start = Clock::now();
    while (handle_ != nullptr && Since(start) < maxS) {
        const auto ms = static_cast<unsigned long>(std::ceil(quietS * 1000.0));
        if (ms != timeoutSet_) {
            COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, ms, 0, 100};
            if (!::SetCommTimeouts(handle_, &timeouts)) return;
            timeoutSet_ = ms;
        }
        char buffer[ondak::kLineBytes];
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    }
}

bool ProbePort::Write(const char* data, int n) {
    if (handle_ == nullptr) return false;
    DWORD written = 0;
    if (!::WriteFile(handle_, data, static_cast<DWORD>(n), &written, nullptr) ||
        written != static_cast<DWORD>(n)) {
        Observe("write refused (Windows error " + std::to_string(::GetLastError()) + ")");
        return false;
    }
    Observe("sent \"" + Printable(std::string(data, static_cast<std::size_t>(n))) +
            "\" (stagecheck's own query)");
    return true;
}

int ProbePort::Read(char* buffer, int room, double waitS) {
    if (handle_ == nullptr || room <= 0) return -1;
    DWORD got = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (waitS > 0) {
        // One byte, which comes as soon as it has arrived (both read intervals at MAXDWORD).
        const auto ms = static_cast<unsigned long>(std::ceil(waitS * 1000.0));
        if (ms != timeoutSet_) {
            COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, ms, 0, kWriteTimeoutMs};
            if (!::SetCommTimeouts(handle_, &timeouts)) return -1;
            timeoutSet_ = ms;
        }
        if (Fails(&g_readFiles, g_faults.readFile) ||
            !::ReadFile(handle_, buffer, 1, &got, nullptr)) {
            Observe("read refused (Windows error " + std::to_string(::GetLastError()) + ")");
            return -1;
        }
        if (got == 0) return 0;
    }
    // Then whatever else is already waiting (a read of more bytes than are there waits for
    // them under Wine).
    if (::ClearCommError(handle_, &errors, &status) && status.cbInQue > 0 &&
        static_cast<DWORD>(room) > got) {
        DWORD more = 0;
        if (Fails(&g_readFiles, g_faults.readFile) ||
            !::ReadFile(handle_, buffer + got,
                        std::min<DWORD>(static_cast<DWORD>(room) - got, status.cbInQue), &more,
                        nullptr)) {
            Observe("read refused (Windows error " + std::to_string(::GetLastError()) + ")");
            return -1;
        }
        got += more;
    }
    if (got > 0) {
        Observe("received \"" + Printable(std::string(buffer, got)) + "\"");
    }
    return static_cast<int>(got);
}

void ProbePort::Purge(bool unsent) {
    if (handle_ == nullptr) return;
    ::PurgeComm(handle_,
                PURGE_RXCLEAR | PURGE_RXABORT | (unsent ? PURGE_TXCLEAR | PURGE_TXABORT : 0));
}

double ProbePort::Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Answer ProbePort::Query(std::int32_t device, std::int32_t axis, const char* command, double waitS) {
    Answer a;
    ondak::CommandLine out;
    const int n = ondak::FormatCommandLine(device, axis, command, out);
    if (n < 0 || handle_ == nullptr) return a;
    // Whatever came late for an earlier query is not the answer to this one.
    ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT);
    DWORD written = 0;
    if (!::WriteFile(handle_, out, static_cast<DWORD>(n), &written, nullptr) ||
        written != static_cast<DWORD>(n)) {
        a.failed = true;
        return a;
    }
    a.sent = true;
    Observe("sent \"" + Printable(std::string(out, static_cast<std::size_t>(n))) +
            "\" (stagecheck's own query)");
    const auto start = Clock::now();
    for (;;) {
        std::string bytes;
        double seconds = 0;
        if (!ReadLine(waitS - Since(start), &bytes, &seconds)) {
            a.failed = true;
            Observe("read refused (Windows error " + std::to_string(::GetLastError()) + ")");
            return a;
        }
        a.seconds = Since(start);
        Observe(bytes.empty() ? "nothing came" : "received \"" + Printable(bytes) + "\"");
        // The driver's framing: a line ends in a line feed, and its last two bytes (the
        // "\r\n") are not part of its text.
        if (bytes.size() < 2 || bytes.back() != '\n') {
            a.line = bytes;
            return a;
        }
        a.answered = true;
        a.line = bytes.substr(0, bytes.size() - 2);
        if (ondak::DecodeReply(a.line.c_str(), &a.reply) != 0) return a;
        ondak::DropChecksum(a.reply.data);
        // The device's late answer to an earlier query (another axis) is not this one's:
        // the wait goes on for it.
        if (a.reply.kind == '@' && a.reply.device == device && a.reply.axis != axis &&
            Since(start) < waitS) {
            continue;
        }
        break;
    }
    a.accepted = a.reply.kind == '@' && a.reply.device == device && a.reply.axis == axis;
    return a;
}

}  // namespace setupkit
