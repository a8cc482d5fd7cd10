// The scriptable fake of the platform seam, for native tests. It holds an in-memory
// file system of INI files and folders, scripted serial ports, records every call in
// order, and can fail any single call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.h"

namespace ondak::fake {

// The seam's calls, one row each. The call enum and the calls' names (in fault-injection
// messages and call sites) are both made from this one list, so that they cannot fall
// out of step when a call is added.
#define ONDAK_SEAM_CALLS(X)                  \
    X(CreateFileA)                           \
    X(CreateFileW)                           \
    X(CloseHandle)                           \
    X(GetCommState)                          \
    X(SetCommState)                          \
    X(SetCommTimeouts)                       \
    X(ReadFile)                              \
    X(WriteFile)                             \
    X(GetPrivateProfileStringW)              \
    X(GetPrivateProfileIntW)                 \
    X(WritePrivateProfileStringW)            \
    X(SHGetFolderPathW)                      \
    X(PathAppendW)                           \
    X(CreateDirectoryW)                      \
    X(GetLastError)                          \
    X(InitializeCriticalSectionAndSpinCount) \
    X(EnterCriticalSection)                  \
    X(LeaveCriticalSection)                  \
    X(InterlockedCompareExchange)            \
    X(InterlockedExchange)                   \
    X(OutputDebugStringA)                    \
    X(OutputDebugStringW)                    \
    X(MessageBoxW)                           \
    X(Sleep)

enum class Call {
#define ONDAK_SEAM_CALL_ENUM(name) name,
    ONDAK_SEAM_CALLS(ONDAK_SEAM_CALL_ENUM)
#undef ONDAK_SEAM_CALL_ENUM
        kCount
};
const char* CallName(Call call);

// The number of seam calls in progress. What the fake does inside one (its records, a
// port's responder) is not the driver's work: an allocation count of the driver, for
// instance, leaves out whatever happens while this is above 0.
int SeamDepth();

// How an injected failure shows.
enum class Failure {
    Refuse,      // the call reports failure (invalid handle, FALSE, negative HRESULT)
    ShortWrite,  // WriteFile succeeds but writes one byte fewer than asked
    EmptyRead,   // ReadFile succeeds with 0 bytes (the read time-out)
    Lost,        // InterlockedCompareExchange: another thread made the same exchange
                 // first; the call stores nothing and returns the value it meant to store
};

// One journal entry: every seam call, in order.
struct Event {
    Call call;
    std::string detail;  // the text, path or bytes passed (wide text narrowed)
    bool failed = false;
};

struct Box {
    const void* owner;
    std::string text;
    bool hasCaption;
    std::string caption;
    std::uint32_t type;
};

struct DebugLine {
    bool wide;
    std::string text;
};

// A scripted serial port. Bytes written are collected; each complete line written
// ("\n"-terminated) is handed to `responder`, which may queue an answer.
struct Port {
    os::CommState state{};
    os::CommTimeouts timeouts{};
    bool timeoutsSet = false;
    std::string written;
    std::vector<std::string> lines;  // complete lines written, "\n" included
    // Input: bytes to read; a chunk of kSilence stands for 2 s without a byte.
    std::deque<int> input;
    std::function<void(Port&, const std::string&)> responder;
    std::vector<std::uint32_t> writeSizes;  // byte count asked of each WriteFile
    int reads = 0;

    static constexpr int kSilence = -1;
    void Queue(const std::string& bytes) {
        for (unsigned char c : bytes) input.push_back(c);
    }
    void QueueSilence() { input.push_back(kSilence); }

    std::string pending;  // bytes written since the last line feed
};

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

struct IniFile {
    std::vector<IniSection> sections;
    bool readOnly = false;  // CreateFileW for write access fails
    // Text values with characters beyond 8 bits, by "section/key" as the driver spells
    // them: GetPrivateProfileStringW serves these in place of the key's 8-bit text.
    std::map<std::string, std::u16string> wideValues;
    // Looks a key up (names compare without letter case, as the platform does).
    const std::string* Find(const std::string& section, const std::string& key) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // The file as the platform writes it: "[section]" and "key=value" lines.
    std::string Text() const;
};

class FakeOs {
  public:
    static FakeOs& Get();

    // Back to a fresh machine: app-data folder present, no files, no ports, no faults.
    void Reset();

    // --- fault injection
    // Fails the `nth` (1-based) call of kind `call` from now on counted.
    void FailNth(Call call, int nth = 1, Failure how = Failure::Refuse);
    // Fails the `index`-th (1-based) seam call of any kind.
    void FailCallIndex(int index, Failure how = Failure::Refuse);
    int CallCount() const { return static_cast<int>(journal.size()); }

    // --- the machine
    std::string appData = "C:\\Users\\tester\\AppData\\Roaming";
    std::int32_t folderResult = 0;     // SHGetFolderPathW's HRESULT
    std::uint32_t createDirError = 0;  // non-zero: CreateDirectoryW fails with it
    std::set<std::string> folders;     // existing folders (appData among them)
    std::map<std::string, IniFile> files;
    std::set<std::string> lockedFiles;  // held open by another process
    std::map<std::string, Port> ports;  // by device path, e.g. "\\\\.\\COM1"
    std::set<std::string> brokenPorts;  // open, but GetCommState fails

    // --- what happened
    std::vector<Event> journal;
    std::vector<Box> boxes;
    std::vector<DebugLine> debug;
    std::vector<std::uint32_t> sleeps;
    std::map<Handle, std::string> openHandles;  // handle -> what it names
    std::vector<Handle> closed;
    int sectionsHeld = 0;  // EnterCriticalSection calls not yet left

    // Helpers for tests.
    Port& AddPort(const std::string& portName);  // "COM3" -> "\\\\.\\COM3"
    Port* PortOf(Handle handle);
    std::string ConfigPath() const;  // appData\Ondak Technologies\MetaMorph.ini
    IniFile& ConfigFile() { return files[ConfigPath()]; }
    std::vector<std::string> WideDebug() const;
    std::vector<std::string> NarrowDebug() const;

    // Internal: called by every seam function.
    bool Enter(Call call, std::string detail, Failure* how = nullptr);
    std::uint32_t lastError = 0;
    Handle nextHandle = 0x100;
    void Interlocked(volatile std::int32_t* target) { interlocked_.insert(target); }

  private:
    struct Pending {
        Call call;
        int nth;
        Failure how;
    };
    std::vector<Pending> pendingFaults_;
    int callsOfKind_[static_cast<int>(Call::kCount)] = {};
    int failIndex_ = 0;
    // The variables moved by the interlocked calls: the driver's own statics, which a
    // fresh machine (a fresh process) has at zero again.
    std::set<volatile std::int32_t*> interlocked_;
    Failure failIndexHow_ = Failure::Refuse;
};

std::string Narrow(const WChar* s);
std::u16string Widen(const std::string& s);

}  // namespace ondak::fake
