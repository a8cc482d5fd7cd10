/*
 * Stands in for the operating system with an in-memory one, so that code calling ondak::os runs
 * against scripted ports, files and folders. Each seam call raises the depth counter through
 * SeamScope, fetches the single FakeOs and passes through Enter, which journals the call and
 * decides whether an injected failure applies. The call then acts on the shared maps, where a
 * handle leads to a name and the name to a port. Reset starts a new scenario; ports, files and
 * faults are set up after it, since it discards them.
 */
#include "platform/fake/fake_os.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ondak::fake {

namespace {

// Kept outside FakeOs, so Reset does not disturb it while a seam call is in progress. It is a
// count and not a flag, so a nested seam call, for example from a port's responder, does not end
// the outer one's mark.
int g_seamDepth = 0;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a signed char above 0x7F would give.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Gives the parent without its trailing backslash, the form in which `folders` is searched:
// "C:\a\b" gives "C:\a". A path without a backslash gives an empty string.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

int SeamDepth() {
    return g_seamDepth;
}

const char* CallName(Call call) {
    static const char* const kNames[] = {
#define ONDAK_SEAM_CALL_NAME(name) #name,
        ONDAK_SEAM_CALLS(ONDAK_SEAM_CALL_NAME)
#undef ONDAK_SEAM_CALL_NAME
    };
    // The names and the Call values must stay in step, because the enum value is the index. kCount
    // itself is not a valid argument.
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(Call::kCount));
    return kNames[static_cast<int>(call)];
}

// Keeps the low byte of each unit, so characters above 0xFF are lost: 0x20AC becomes 0xAC. Null
// gives an empty string, which lets the seam calls journal optional arguments without a test of
// their own.
std::string Narrow(const WChar* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s & 0xFF));
    return out;
}

std::u16string Widen(const std::string& s) {
    std::u16string out;
    // Going through unsigned char maps byte 0xE9 to U+00E9; a signed char would be sign-extended
    // to 0xFFE9.
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// Compares section and key without regard to letter case and returns the first match, also
// searching later sections of the same name. Null means that the key is absent, which differs from
// a key with an empty value. The pointer leads into the file's own data, so use it before the next
// Set.
const std::string* IniFile::Find(const std::string& section, const std::string& key) const {
    for (const auto& sec : sections) {
        if (Lower(sec.name) != Lower(section)) continue;
        for (const auto& kv : sec.keys) {
            if (Lower(kv.first) == Lower(key)) return &kv.second;
        }
    }
    return nullptr;
}

// Replaces the value in the first section of that name, or appends the key there, keeping the
// spelling already stored. If a later section of the same name also holds the key, that entry
// stays, but Find meets the new one first.
void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    for (auto& sec : sections) {
        if (Lower(sec.name) != Lower(section)) continue;
        for (auto& kv : sec.keys) {
            if (Lower(kv.first) == Lower(key)) {
                kv.second = value;
                return;
            }
        }
        sec.keys.emplace_back(key, value);
        return;
    }
    sections.push_back({section, {{key, value}}});
}

std::string IniFile::Text() const {
    std::string out;
    for (const auto& sec : sections) {
        out += "[" + sec.name + "]\r\n";
        for (const auto& kv : sec.keys) out += kv.first + "=" + kv.second + "\r\n";
    }
    return out;
}

FakeOs& FakeOs::Get() {
    static FakeOs instance;
    return instance;
}

void FakeOs::Reset() {
    // The targets are variables outside the fake, so they must still exist here. They are zeroed
    // before the assignment below, which replaces the list that names them.
    for (volatile std::int32_t* target : interlocked_) *target = 0;
    *this = FakeOs{};
    // CreateDirectoryW and CreateFileW require a known parent folder, so the application data
    // folder has to exist from the start.
    folders.insert(appData);
}

void FakeOs::FailNth(Call call, int nth, Failure how) {
    // Stored as an absolute count, so `nth` is relative to the calls already made: after three
    // ReadFile calls, nth 1 is stored as 4 and hits the next one.
    pendingFaults_.push_back({call, callsOfKind_[static_cast<int>(call)] + nth, how});
}

void FakeOs::FailCallIndex(int index, Failure how) {
    // Counts calls of all kinds from 1, by position in the journal; 0 switches this fault off. A
    // second call replaces the first, whereas FailNth faults accumulate.
    failIndex_ = index;
    failIndexHow_ = how;
}

// Counts and journals the call before deciding its fate, so a failed call also takes up an index.
// A matching FailNth fault overrides the mode set by FailCallIndex, and among several matches the
// last one added wins. Faults stay in the list but hit once, since the count of a kind only rises
// until Reset.
bool FakeOs::Enter(Call call, std::string detail, Failure* how) {
    const int kindCount = ++callsOfKind_[static_cast<int>(call)];
    journal.push_back({call, std::move(detail), false});
    bool fail = false;
    Failure mode = Failure::Refuse;
    if (failIndex_ != 0 && static_cast<int>(journal.size()) == failIndex_) {
        fail = true;
        mode = failIndexHow_;
    }
    for (const auto& p : pendingFaults_) {
        if (p.call == call && p.nth == kindCount) {
            fail = true;
            mode = p.how;
        }
    }
    // Marks injected failures only; a call refused because of the fake's own state, such as an
    // unknown port, is journaled with false.
    journal.back().failed = fail;
    if (how != nullptr) *how = mode;
    return fail;
}

Port& FakeOs::AddPort(const std::string& portName) {
    // The key is the device path that CreateFileA has to be given: "COM3" is stored as "\\.\COM3".
    // Adding a name again returns the existing port with its state.
    return ports["\\\\.\\" + portName];
}

// Null for a handle that is closed or was never issued, and also for one from CreateFileW whose
// path is not a port.
Port* FakeOs::PortOf(Handle handle) {
    const auto it = openHandles.find(handle);
    if (it == openHandles.end()) return nullptr;
    const auto port = ports.find(it->second);
    return port == ports.end() ? nullptr : &port->second;
}

std::string FakeOs::ConfigPath() const {
    return appData + "\\Ondak Technologies\\MetaMorph.ini";
}

std::vector<std::string> FakeOs::WideDebug() const {
    std::vector<std::string> out;
    for (const auto& d : debug) {
        if (d.wide) out.push_back(d.text);
    }
    return out;
}

std::vector<std::string> FakeOs::NarrowDebug() const {
    std::vector<std::string> out;
    for (const auto& d : debug) {
        if (!d.wide) out.push_back(d.text);
    }
    return out;
}

}  // namespace ondak::fake

// ---- the seam, served by the fake
namespace ondak::os {

using fake::Call;
using fake::FakeOs;
using fake::Narrow;

namespace {

Handle Open(FakeOs& f, const std::string& names) {
    // Numbers rise by 4 and are not reused before Reset, so a closed handle cannot come to mean a
    // newer port or file.
    const Handle h = f.nextHandle;
    f.nextHandle += 4;
    f.openHandles[h] = names;
    return h;
}

// Marks the fake's own work for the length of one seam call.
class SeamScope {
  public:
    // Each seam call declares its scope first, so it is destroyed last: the depth stays raised
    // while the call's other locals are destroyed, on every return path.
    SeamScope() { ++fake::g_seamDepth; }
    ~SeamScope() { --fake::g_seamDepth; }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;
};

fake::Port* PortFor(FakeOs& f, Handle handle) {
    return f.PortOf(handle);
}

}  // namespace

Handle CreateFileA(const char* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string p = path;
    if (f.Enter(Call::CreateFileA, p + " access=" + std::to_string(access) +
                                       " share=" + std::to_string(share) +
                                       " disposition=" + std::to_string(disposition) +
                                       " attributes=" + std::to_string(attributes))) {
        f.lastError = 5;
        return kInvalidHandle;
    }
    // Serves ports only, and only as existing devices; otherwise the error is 2, file not found.
    // Sharing is journaled but not enforced, so opening the same port twice yields two handles to
    // one Port.
    if (f.ports.count(p) == 0 || disposition != kOpenExisting) {
        f.lastError = 2;
        return kInvalidHandle;
    }
    return Open(f, p);
}

Handle CreateFileW(const WChar* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string p = Narrow(path);
    if (f.Enter(Call::CreateFileW, p + " access=" + std::to_string(access) +
                                       " share=" + std::to_string(share) +
                                       " disposition=" + std::to_string(disposition) +
                                       " attributes=" + std::to_string(attributes))) {
        f.lastError = 5;
        return kInvalidHandle;
    }
    const bool exists = f.files.count(p) != 0;
    // Refuses a missing file unless it may be created and its folder is known, a read-only file
    // opened for writing, and a locked file. All three report access denied.
    if ((!exists && (disposition != kOpenAlways || f.folders.count(fake::FolderOf(p)) == 0)) ||
        (exists && f.files[p].readOnly && (access & kGenericWrite) != 0) ||
        f.lockedFiles.count(p) != 0) {
        f.lastError = 5;
        return kInvalidHandle;
    }
    // The lookup alone creates an empty file when there is none yet, which
    // WritePrivateProfileStringW needs before it can store a key.
    f.files[p];
    return Open(f, p);
}

bool CloseHandle(Handle handle) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const bool fail = f.Enter(Call::CloseHandle, std::to_string(handle));
    const auto it = f.openHandles.find(handle);
    // A second close of the same handle fails here, after being journaled, and does not appear in
    // `closed`.
    if (it == f.openHandles.end()) return false;
    // Even a close that reports failure releases the handle, as the platform does.
    f.openHandles.erase(it);
    f.closed.push_back(handle);
    return !fail;
}

bool GetCommState(Handle handle, CommState* state) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    if (f.Enter(Call::GetCommState, std::to_string(handle))) return false;
    fake::Port* port = PortFor(f, handle);
    // The null test must come first: indexing openHandles with an unknown handle would insert an
    // entry for it.
    if (port == nullptr || f.brokenPorts.count(f.openHandles[handle]) != 0) return false;
    *state = port->state;
    return true;
}

bool SetCommState(Handle handle, const CommState* state) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    // Journals the baud rate and not the handle, so the journal shows the order in which speeds
    // were set.
    if (f.Enter(Call::SetCommState, std::to_string(state->BaudRate))) return false;
    fake::Port* port = PortFor(f, handle);
    if (port == nullptr) return false;
    port->state = *state;
    return true;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts* timeouts) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    if (f.Enter(Call::SetCommTimeouts, std::to_string(handle))) return false;
    fake::Port* port = PortFor(f, handle);
    if (port == nullptr) return false;
    port->timeouts = *timeouts;
    port->timeoutsSet = true;
    return true;
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    fake::Failure how = fake::Failure::Refuse;
    *read = 0;
    if (f.Enter(Call::ReadFile, std::to_string(count), &how)) {
        // An empty read succeeds with zero bytes, which ReceiveLine reports as kSilence; any other
        // injected mode fails the call. Either way the queued input stays for the next read.
        return how == fake::Failure::EmptyRead;
    }
    fake::Port* port = PortFor(f, handle);
    if (port == nullptr) return false;
    ++port->reads;
    auto* out = static_cast<unsigned char*>(buffer);
    while (*read < count && !port->input.empty()) {
        const int b = port->input.front();
        port->input.pop_front();
        // The marker is consumed and ends this read with what it has so far. With 'A', kSilence,
        // 'B' queued, three one-byte reads give 'A', nothing, then 'B'. An exhausted queue also
        // reads as success with zero bytes.
        if (b == fake::Port::kSilence) break;
        out[(*read)++] = static_cast<unsigned char>(b);
    }
    return true;
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* written) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string bytes(static_cast<const char*>(buffer), count);
    fake::Failure how = fake::Failure::Refuse;
    *written = 0;
    const bool fail = f.Enter(Call::WriteFile, bytes, &how);
    fake::Port* port = PortFor(f, handle);
    if (port == nullptr) return false;
    // Recorded before the refusal below, so refused attempts on a known port are listed too.
    port->writeSizes.push_back(count);
    if (fail && how == fake::Failure::Refuse) return false;
    // An injected mode other than Refuse drops the last byte but reports success: a write of 4
    // bytes reports 3, and a write of 1 reports 0.
    const std::uint32_t n = (fail && count > 0) ? count - 1 : count;
    const std::string sent = bytes.substr(0, n);
    *written = n;
    port->written += sent;
    for (char c : sent) {
        // Bytes collect across calls until a line feed, so the separate writes "/", "home" and
        // "\n" form the one line "/home\n".
        port->pending.push_back(c);
        if (c == '\n') {
            const std::string line = port->pending;
            // Cleared before the responder runs, so that it sees a port with no half-finished
            // line. It receives the port itself, so a reply queued in `input` is ready for the
            // next ReadFile.
            port->pending.clear();
            port->lines.push_back(line);
            if (port->responder) port->responder(*port, line);
        }
    }
    return true;
}

std::uint32_t GetPrivateProfileStringW(const WChar* section, const WChar* key,
                                       const WChar* fallback, WChar* buffer, std::uint32_t capacity,
                                       const WChar* path) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string sec = Narrow(section);
    const std::string k = Narrow(key);
    const std::string p = Narrow(path);
    const bool fail = f.Enter(Call::GetPrivateProfileStringW, sec + "/" + k);
    // Leaves before `capacity - 1` could wrap round and before the terminator is written to a
    // buffer without room.
    if (capacity == 0) return 0;
    std::u16string value = fake::Widen(Narrow(fallback));
    const auto file = f.files.find(p);
    if (!fail && file != f.files.end()) {
        if (const std::string* v = file->second.Find(sec, k)) value = fake::Widen(fake::Trim(*v));
        // An entry here overrides the narrow value and is passed on untrimmed, including
        // characters that Narrow would lose. Its key is the exact "section/key" spelling of the
        // caller, with letter case significant, unlike Find.
        const auto wide = file->second.wideValues.find(sec + "/" + k);
        if (wide != file->second.wideValues.end()) value = wide->second;
    }
    // An injected failure yields an empty text and not the fallback, so callers can be tested on a
    // value that reads as blank.
    if (fail) value.clear();
    // Cuts the value to leave room for the terminator: "57600" with capacity 4 becomes "576" and
    // returns 3.
    const std::uint32_t n =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(value.size()), capacity - 1);
    for (std::uint32_t i = 0; i < n; ++i) buffer[i] = value[i];
    buffer[n] = 0;
    return n;
}

std::uint32_t GetPrivateProfileIntW(const WChar* section, const WChar* key, std::int32_t fallback,
                                    const WChar* path) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string sec = Narrow(section);
    const std::string k = Narrow(key);
    if (f.Enter(Call::GetPrivateProfileIntW, sec + "/" + k))
        return static_cast<std::uint32_t>(fallback);
    const auto file = f.files.find(Narrow(path));
    if (file == f.files.end()) return static_cast<std::uint32_t>(fallback);
    const std::string* v = file->second.Find(sec, k);
    // The fallback covers a missing file or key only; a key whose value is not a number gives 0.
    if (v == nullptr) return static_cast<std::uint32_t>(fallback);
    // As the platform reads it: an optional sign and decimal digits, else 0.
    const std::string t = fake::Trim(*v);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative || (!t.empty() && t[0] == '+')) ++i;
    std::uint32_t value = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        // Stops at the first non-digit, so "12abc" gives 12. Unsigned arithmetic makes too large a
        // number wrap without undefined behaviour: "4294967297" gives 1.
        value = value * 10 + static_cast<std::uint32_t>(t[i] - '0');
    }
    // The negative is returned in two's complement: "-5" gives 4294967291, which is -5 again once
    // cast to a signed 32-bit value.
    return negative ? 0u - value : value;
}

bool WritePrivateProfileStringW(const WChar* section, const WChar* key, const WChar* value,
                                const WChar* path) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string sec = Narrow(section);
    const std::string k = Narrow(key);
    const std::string v = Narrow(value);
    const std::string p = Narrow(path);
    if (f.Enter(Call::WritePrivateProfileStringW, sec + "/" + k + "=" + v)) return false;
    auto file = f.files.find(p);
    // Does not create the file: it must already be in `files`, for instance through CreateFileW
    // with kOpenAlways.
    if (file == f.files.end() || file->second.readOnly) return false;
    file->second.Set(sec, k, v);
    return true;
}

std::int32_t SHGetFolderPathW(int folder, std::uint32_t flags, WChar* path) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    if (f.Enter(Call::SHGetFolderPathW,
                std::to_string(folder) + " flags=" + std::to_string(flags))) {
        return static_cast<std::int32_t>(0x80004005u);  // E_FAIL
    }
    // A negative result is a failure code and leaves `path` untouched; zero or a positive one goes
    // on to deliver the folder and returns 0.
    if (f.folderResult < 0) return f.folderResult;
    // The caller's buffer must hold kMaxPath units; a longer folder name is cut to leave room for
    // the terminator.
    const std::size_t n = std::min<std::size_t>(f.appData.size(), kMaxPath - 1);
    for (std::size_t i = 0; i < n; ++i) path[i] = static_cast<unsigned char>(f.appData[i]);
    path[n] = 0;
    return 0;
}

bool PathAppendW(WChar* path, const WChar* more) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    std::string joined = Narrow(path);
    if (f.Enter(Call::PathAppendW, Narrow(more))) return false;
    // Adds a separator only where one is lacking, and none to an empty path, so "C:\a" and "C:\a\"
    // give the same result.
    if (!joined.empty() && joined.back() != '\\') joined += '\\';
    joined += Narrow(more);
    // As the platform: a result that would not fit MAX_PATH leaves the path unchanged.
    if (joined.size() >= kMaxPath) return false;
    for (std::size_t i = 0; i < joined.size(); ++i) path[i] = static_cast<unsigned char>(joined[i]);
    path[joined.size()] = 0;
    return true;
}

bool CreateDirectoryW(const WChar* path) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    const std::string p = Narrow(path);
    if (f.Enter(Call::CreateDirectoryW, p)) {
        f.lastError = 5;  // access denied
        return false;
    }
    // A configured error takes precedence over the folder checks, so it is reported even for a
    // folder that exists.
    if (f.createDirError != 0) {
        f.lastError = f.createDirError;
        return false;
    }
    if (f.folders.count(p) != 0) {
        f.lastError = kErrorAlreadyExists;
        return false;
    }
    // Creates one level at a time, so a nested path has to be built from the top down.
    if (f.folders.count(fake::FolderOf(p)) == 0) {
        f.lastError = 3;  // path not found
        return false;
    }
    f.folders.insert(p);
    return true;
}

std::uint32_t GetLastError() {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    // The result of Enter is ignored, so an injected failure changes nothing, but the call still
    // takes an index in the journal. Successful calls do not clear lastError.
    f.Enter(Call::GetLastError, std::to_string(f.lastError));
    return f.lastError;
}

void OutputDebugStringA(const char* text) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Enter(Call::OutputDebugStringA, text);
    f.debug.push_back({false, text});
}

void OutputDebugStringW(const WChar* text) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Enter(Call::OutputDebugStringW, Narrow(text));
    f.debug.push_back({true, Narrow(text)});
}

std::int32_t MessageBoxW(const void* owner, const WChar* text, const WChar* caption,
                         std::uint32_t type) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Enter(Call::MessageBoxW, Narrow(text));
    // Whether a caption was given is kept separately, because Narrow turns both a null and an
    // empty caption into an empty string.
    f.boxes.push_back({owner, Narrow(text), caption != nullptr, Narrow(caption), type});
    return 1;  // IDOK
}

bool InitializeCriticalSectionAndSpinCount(CriticalSection* section, std::uint32_t spinCount) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    static_cast<void>(section);
    return !f.Enter(Call::InitializeCriticalSectionAndSpinCount, std::to_string(spinCount));
}

// Entering and leaving cannot fail: an injected failure changes nothing.
void EnterCriticalSection(CriticalSection* section) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    static_cast<void>(section);
    f.Enter(Call::EnterCriticalSection, "");
    // One count for all sections together: it returns to 0 when enters and leaves balance, but
    // does not tell which section is held.
    ++f.sectionsHeld;
}

void LeaveCriticalSection(CriticalSection* section) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    static_cast<void>(section);
    f.Enter(Call::LeaveCriticalSection, "");
    --f.sectionsHeld;
}

std::int32_t InterlockedCompareExchange(volatile std::int32_t* target, std::int32_t exchange,
                                        std::int32_t comparand) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Interlocked(target);
    fake::Failure how = fake::Failure::Refuse;
    // Read before Enter so that the journal entry can show the value held before the exchange.
    const std::int32_t seen = *target;
    const bool fail = f.Enter(Call::InterlockedCompareExchange,
                              std::to_string(exchange) + " if " + std::to_string(comparand) +
                                  ", held " + std::to_string(seen),
                              &how);
    // Acts as if another thread had stored the same value first. With target 0, exchange 1 and
    // comparand 0, a normal call stores 1 and returns 0; this one returns 1 and leaves the target
    // at 0.
    if (fail && how == fake::Failure::Lost) return exchange;
    if (seen == comparand) *target = exchange;
    return seen;
}

// Cannot fail: an injected failure changes nothing.
std::int32_t InterlockedExchange(volatile std::int32_t* target, std::int32_t value) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Interlocked(target);
    const std::int32_t seen = *target;
    f.Enter(Call::InterlockedExchange, std::to_string(value));
    *target = value;
    return seen;
}

void Sleep(std::uint32_t milliseconds) {
    const SeamScope scope;
    FakeOs& f = FakeOs::Get();
    f.Enter(Call::Sleep, std::to_string(milliseconds));
    // Returns at once; the requested time is only recorded, so waits can be checked without
    // slowing a run.
    f.sleeps.push_back(milliseconds);
}

}  // namespace ondak::os
