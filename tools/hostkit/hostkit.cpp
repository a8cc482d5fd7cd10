// hostkit: loading Ondak.dll, patching its import address table, listing handles.
#include "hostkit/hostkit.h"

#include <algorithm>
#include <cstring>

#include "hostkit/win.h"
// windows.h first: winternl.h needs its types.
#include <winternl.h>

namespace hostkit {

// LoadDriver picks entries by fixed index and binds each to a member of a different function type,
// so reordering this list would still compile but put an address behind the wrong signature.
const char* const kExportNames[8] = {
    "OpenDriver",         "CloseDriver",           "GetNumberOfComponents", "GetComponentName",
    "ContinuousGetUsage", "ContinuousGetPosition", "ContinuousGetRange",    "ContinuousSetPosition",
};

namespace {

// Fn is deduced from the slot, so the address is cast to the member's own type. A missing export
// does not stop the load: the slot becomes null and the name goes into the missing list, which
// callers check before calling through the member.
template <typename Fn>
void Bind(HMODULE module, const char* name, Fn* slot, std::vector<std::string>* missing) {
    FARPROC address = ::GetProcAddress(module, name);
    if (address == nullptr) {
        missing->push_back(name);
        *slot = nullptr;
        return;
    }
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// ---- Interception -----------------------------------------------------------------

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using OutputDebugStringAFn = void(WINAPI*)(LPCSTR);
using OutputDebugStringWFn = void(WINAPI*)(LPCWSTR);
using SleepFn = void(WINAPI*)(DWORD);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// One overwritten import slot and the address it held just before the write, so that
// RestorePatches can write it back.
struct Patch {
    void** slot;
    void* original;
};

struct State {
    HMODULE module = nullptr;
    Listener listener;
    Options options;
    LARGE_INTEGER start{};
    LARGE_INTEGER frequency{};
    std::vector<Patch> patches;
    // The real functions, for passing calls through.
    MessageBoxWFn realMessageBoxW = nullptr;
    OutputDebugStringAFn realOutputDebugStringA = nullptr;
    OutputDebugStringWFn realOutputDebugStringW = nullptr;
    SleepFn realSleep = nullptr;
    // The functions the module's tapped imports pointed at before.
    ReadFileFn realReadFile = nullptr;
    WriteFileFn realWriteFile = nullptr;
};

State& TheState() {
    static State state;
    return state;
}

// Microseconds since Intercept. Whole seconds and the remainder are scaled separately, because
// multiplying the full tick count by 1000000 would overflow 64 bits much sooner. At 10000000 ticks
// per second, 25000005 ticks give 2 * 1000000 + 5000005 * 1000000 / 10000000 = 2500000.
std::uint64_t Micros() {
    State& s = TheState();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // The frequency is zero until Intercept reads it, and it is a divisor below.
    if (s.frequency.QuadPart == 0) return 0;
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart - s.start.QuadPart);
    return ticks / static_cast<std::uint64_t>(s.frequency.QuadPart) * 1000000u +
           ticks % static_cast<std::uint64_t>(s.frequency.QuadPart) * 1000000u /
               static_cast<std::uint64_t>(s.frequency.QuadPart);
}

void Deliver(Event& event) {
    State& s = TheState();
    event.micros = Micros();
    // Calling an empty std::function throws, and the listener is empty before Intercept and after
    // StopIntercept.
    if (s.listener) s.listener(event);
}

// Stands in for MessageBoxW in the patched module. The listener returns before the box is shown or
// answered, so a listener that blocks also holds up the caller.
int WINAPI HookMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    Event e;
    e.kind = Event::Kind::Box;
    e.owner = reinterpret_cast<std::uintptr_t>(owner);
    // A null pointer and an empty string both leave e.text empty; this flag tells them apart. The
    // test below is needed too, since a std::wstring must not be built from null.
    e.hasText = text != nullptr;
    if (text != nullptr) e.text = text;
    e.hasCaption = caption != nullptr;
    if (caption != nullptr) e.caption = caption;
    e.flags = flags;
    Deliver(e);
    State& s = TheState();
    // The real function is null when RealAddress found no loaded DLL exporting it; the call is
    // then answered with boxAnswer even if boxes should be shown.
    if (s.options.showBoxes && s.realMessageBoxW != nullptr) {
        return s.realMessageBoxW(owner, text, caption, flags);
    }
    return s.options.boxAnswer;
}

void WINAPI HookOutputDebugStringA(LPCSTR text) {
    Event e;
    e.kind = Event::Kind::DebugA;
    e.hasText = text != nullptr;
    if (text != nullptr) e.bytes = text;
    Deliver(e);
    State& s = TheState();
    if (s.options.passDebug && s.realOutputDebugStringA != nullptr) s.realOutputDebugStringA(text);
}

void WINAPI HookOutputDebugStringW(LPCWSTR text) {
    Event e;
    e.kind = Event::Kind::DebugW;
    e.hasText = text != nullptr;
    if (text != nullptr) e.text = text;
    Deliver(e);
    State& s = TheState();
    if (s.options.passDebug && s.realOutputDebugStringW != nullptr) s.realOutputDebugStringW(text);
}

void WINAPI HookSleep(DWORD milliseconds) {
    Event e;
    e.kind = Event::Kind::Sleep;
    e.milliseconds = milliseconds;
    // Delivered before the wait, so the event's time marks the start of the sleep and not its end.
    Deliver(e);
    State& s = TheState();
    if (s.options.passSleep && s.realSleep != nullptr) s.realSleep(milliseconds);
}

// A read or write of the module, told after the real call with the bytes it moved. The
// listener may make calls that change the thread's last-error code: the module gets the
// code the real call left.
void TellTransfer(Event::Kind kind, HANDLE file, const void* data, DWORD size, BOOL ok,
                  const DWORD* moved) {
    const DWORD error = ::GetLastError();
    Event e;
    e.kind = kind;
    e.handle = reinterpret_cast<std::uintptr_t>(file);
    e.ok = ok != FALSE;
    const DWORD n = ok && moved != nullptr && data != nullptr ? std::min(*moved, size) : 0;
    e.bytes.assign(static_cast<const char*>(data), n);
    Deliver(e);
    ::SetLastError(error);
}

BOOL WINAPI HookReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got,
                         LPOVERLAPPED overlapped) {
    State& s = TheState();
    const BOOL ok = s.realReadFile(file, data, size, got, overlapped);
    if (overlapped == nullptr && s.listener) {
        TellTransfer(Event::Kind::Read, file, data, size, ok, got);
    }
    return ok;
}

BOOL WINAPI HookWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    State& s = TheState();
    const BOOL ok = s.realWriteFile(file, data, size, written, overlapped);
    if (overlapped == nullptr && s.listener) {
        TellTransfer(Event::Kind::Write, file, data, size, ok, written);
    }
    return ok;
}

struct Target {
    const char* name;
    void* hook;
};

// The four that Intercept always patches, then the line tap's two.
const Target kTargets[] = {
    {"MessageBoxW", reinterpret_cast<void*>(&HookMessageBoxW)},
    {"OutputDebugStringA", reinterpret_cast<void*>(&HookOutputDebugStringA)},
    {"OutputDebugStringW", reinterpret_cast<void*>(&HookOutputDebugStringW)},
    {"Sleep", reinterpret_cast<void*>(&HookSleep)},
    {"ReadFile", reinterpret_cast<void*>(&HookReadFile)},
    {"WriteFile", reinterpret_cast<void*>(&HookWriteFile)},
};
constexpr int kAlways = 4;
constexpr int kTapped = 6;

// Import slots may sit in read-only pages, so the protection is lifted for one pointer-sized write
// and then put back. False means the slot still has its old value.
bool WriteSlot(void** slot, void* value) {
    DWORD old = 0;
    if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
    *slot = value;
    // VirtualProtect fails when it has nowhere to store the previous protection, so the second
    // call needs a variable too.
    DWORD ignored = 0;
    ::VirtualProtect(slot, sizeof(void*), old, &ignored);
    ::FlushInstructionCache(::GetCurrentProcess(), slot, sizeof(void*));
    return true;
}

void RestorePatches() {
    State& s = TheState();
    // Last patch first: a slot patched twice (PatchImport over Intercept) gets back the
    // address it had before the first.
    for (auto p = s.patches.rbegin(); p != s.patches.rend(); ++p) WriteSlot(p->slot, p->original);
    s.patches.clear();
    s.module = nullptr;
}

// The real address of a function, to recognise an import slot that carries no name
// (a module whose lookup table was dropped by binding).
void* RealAddress(const char* name) {
    // The first loaded DLL that exports the name wins, so a function exported by both kernelbase
    // and kernel32 resolves to the kernelbase address.
    static const char* const kDlls[] = {"kernelbase.dll", "kernel32.dll", "user32.dll"};
    for (const char* dll : kDlls) {
        // This finds a DLL already in the process and does not load one; user32.dll, for example,
        // may be absent from a console program.
        HMODULE m = ::GetModuleHandleA(dll);
        if (m == nullptr) continue;
        FARPROC p = ::GetProcAddress(m, name);
        if (p != nullptr) return reinterpret_cast<void*>(p);
    }
    return nullptr;
}

// One slot of a module's import address table, with the imported name when the module
// kept its lookup table (empty otherwise, and for imports by ordinal).
struct ImportSlot {
    void** slot;
    const char* name;  // null: no name to go by
    bool byOrdinal;
};

// Walks the headers of the mapped image, where each offset is relative to the module's base. Slots
// are appended to *out without clearing it, and *error is written only when the result is false.
bool ImportSlots(void* module, std::vector<ImportSlot>* out, std::string* error) {
    auto* base = static_cast<unsigned char*>(module);
    if (base == nullptr) {
        if (error != nullptr) *error = "no module";
        return false;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        if (error != nullptr) *error = "module has no DOS header";
        return false;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) {
        if (error != nullptr) *error = "module has no PE header";
        return false;
    }
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) {
        if (error != nullptr) *error = "module imports nothing";
        return false;
    }
    // The descriptor array has no count; an entry whose Name is zero ends it.
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        auto* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        // The two tables run in parallel: after loading, the first holds addresses and the second
        // still holds names or ordinals, so index i means the same import in both.
        const IMAGE_THUNK_DATA* names =
            desc->OriginalFirstThunk != 0
                ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                : nullptr;
        for (std::size_t i = 0; iat[i].u1.Function != 0; ++i) {
            ImportSlot slot{reinterpret_cast<void**>(&iat[i].u1.Function), nullptr, false};
            if (names != nullptr) {
                // The union holds either an ordinal or an offset to a name, so this must be tested
                // before AddressOfData is followed.
                slot.byOrdinal = IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal);
                if (!slot.byOrdinal) {
                    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                        base + names[i].u1.AddressOfData);
                    // Points into the module's image, so the name is valid only while the module
                    // stays loaded.
                    slot.name = reinterpret_cast<const char*>(byName->Name);
                }
            }
            out->push_back(slot);
        }
    }
    return true;
}

// Whether the slot imports `name`: by its name, or, without one, by its address.
bool SlotIs(const ImportSlot& slot, const char* name) {
    if (slot.byOrdinal) return false;
    // The comparison is case-sensitive and ignores which DLL the import comes from.
    if (slot.name != nullptr) return std::strcmp(slot.name, name) == 0;
    void* real = RealAddress(name);
    return real != nullptr && *slot.slot == real;
}

}  // namespace

// The Driver is reset without freeing a module it may hold, so one in use goes through
// UnloadDriver before it is loaded again.
bool LoadDriver(const std::wstring& path, Driver* driver, std::string* error) {
    *driver = Driver{};
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (module == nullptr) {
        if (error != nullptr) {
            *error = "LoadLibraryW failed with error " + std::to_string(::GetLastError()) +
                     " for " + Utf8(path);
        }
        return false;
    }
    driver->module = module;
    std::vector<std::string>* m = &driver->missing;
    Bind(module, kExportNames[0], &driver->OpenDriver, m);
    Bind(module, kExportNames[1], &driver->CloseDriver, m);
    Bind(module, kExportNames[2], &driver->GetNumberOfComponents, m);
    Bind(module, kExportNames[3], &driver->GetComponentName, m);
    Bind(module, kExportNames[4], &driver->ContinuousGetUsage, m);
    Bind(module, kExportNames[5], &driver->ContinuousGetPosition, m);
    Bind(module, kExportNames[6], &driver->ContinuousGetRange, m);
    Bind(module, kExportNames[7], &driver->ContinuousSetPosition, m);
    return true;
}

void UnloadDriver(Driver* driver) {
    if (driver->module == nullptr) return;
    // The patched slots lie inside the module's image, so they must be written back before
    // FreeLibrary can unmap it.
    if (TheState().module == static_cast<HMODULE>(driver->module)) RestorePatches();
    ::FreeLibrary(static_cast<HMODULE>(driver->module));
    *driver = Driver{};
}

void ShowBoxes(bool show) {
    TheState().options.showBoxes = show;
}

bool Intercept(void* module, Listener listener, const Options& options,
               std::vector<std::string>* patched, std::string* error) {
    RestorePatches();
    State& s = TheState();
    s.listener = std::move(listener);
    s.options = options;
    ::QueryPerformanceFrequency(&s.frequency);
    ::QueryPerformanceCounter(&s.start);
    s.realMessageBoxW = reinterpret_cast<MessageBoxWFn>(RealAddress("MessageBoxW"));
    s.realOutputDebugStringA =
        reinterpret_cast<OutputDebugStringAFn>(RealAddress("OutputDebugStringA"));
    s.realOutputDebugStringW =
        reinterpret_cast<OutputDebugStringWFn>(RealAddress("OutputDebugStringW"));
    s.realSleep = reinterpret_cast<SleepFn>(RealAddress("Sleep"));
    s.realReadFile = reinterpret_cast<ReadFileFn>(RealAddress("ReadFile"));
    s.realWriteFile = reinterpret_cast<WriteFileFn>(RealAddress("WriteFile"));
    if (patched != nullptr) patched->clear();

    std::vector<ImportSlot> slots;
    if (!ImportSlots(module, &slots, error)) return false;
    const int targets = options.tapLine ? kTapped : kAlways;
    bool found[kTapped] = {};
    bool writeFailed = false;
    for (const ImportSlot& slot : slots) {
        for (int t = 0; t < targets; ++t) {
            if (!SlotIs(slot, kTargets[t].name)) continue;
            void* original = *slot.slot;
            // The tap passes each call on to what the module would have called.
            if (t == kAlways) s.realReadFile = reinterpret_cast<ReadFileFn>(original);
            if (t == kAlways + 1) s.realWriteFile = reinterpret_cast<WriteFileFn>(original);
            if (!WriteSlot(slot.slot, kTargets[t].hook)) {
                writeFailed = true;
                continue;
            }
            s.patches.push_back({slot.slot, original});
            found[t] = true;
        }
    }
    s.module = static_cast<HMODULE>(module);

    std::string missing;
    for (int t = 0; t < kAlways; ++t) {
        if (found[t]) {
            if (patched != nullptr) patched->push_back(kTargets[t].name);
        } else {
            missing += missing.empty() ? "" : ", ";
            missing += kTargets[t].name;
        }
    }
    for (int t = kAlways; t < targets; ++t) {
        if (found[t] && patched != nullptr) patched->push_back(kTargets[t].name);
    }
    if (error != nullptr) {
        error->clear();
        if (writeFailed) *error = "VirtualProtect refused an import slot";
        if (!missing.empty()) {
            *error += error->empty() ? "" : "; ";
            *error += "not imported: " + missing;
        }
    }
    return missing.empty() && !writeFailed;
}

void StopIntercept() {
    RestorePatches();
    // Emptying the std::function also releases whatever the listener captured.
    TheState().listener = nullptr;
}

// Adds to the same patch list as Intercept without clearing it, so hooks already in place for
// other names stay active.
bool PatchImport(void* module, const char* name, void* hook, void** original) {
    std::vector<ImportSlot> slots;
    if (!ImportSlots(module, &slots, nullptr)) return false;
    State& s = TheState();
    bool done = false;
    for (const ImportSlot& slot : slots) {
        if (!SlotIs(slot, name)) continue;
        // If Intercept has already patched this slot, the saved address is hostkit's own hook, and
        // passing calls on through *original still reaches the listener. With several slots,
        // *original keeps the address from the last one.
        void* before = *slot.slot;
        if (!WriteSlot(slot.slot, hook)) return false;
        s.patches.push_back({slot.slot, before});
        if (original != nullptr) *original = before;
        done = true;
    }
    if (done) s.module = static_cast<HMODULE>(module);
    return done;
}

// ---- Handles ------------------------------------------------------------------------

std::uint32_t ProcessHandleCount() {
    DWORD count = 0;
    if (!::GetProcessHandleCount(::GetCurrentProcess(), &count)) return 0;
    return count;
}

namespace {

using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

std::wstring QueryObjectText(NtQueryObjectFn query, HANDLE h, int infoClass) {
    if (query == nullptr) return {};
    // The system writes the UNICODE_STRING and its characters into this buffer, so it needs
    // pointer alignment, and the text must be copied out before returning. A name too long for it
    // makes the query fail and gives an empty result.
    alignas(8) unsigned char buffer[2048];
    ULONG needed = 0;
    if (query(h, infoClass, buffer, sizeof(buffer) - sizeof(wchar_t), &needed) < 0) return {};
    // Both the name and the type information start with a UNICODE_STRING.
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    if (text->Buffer == nullptr || text->Length == 0) return {};
    // Length counts bytes, not characters: "File" has Length 8, which gives 4 units.
    return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

}  // namespace

namespace {

// SystemExtendedHandleInformation (64): every handle of the system, with its process.
struct HandleEntryEx {
    // The fields must match the system's layout exactly, since the reply is read as an array of
    // them: 28 bytes each in a 32-bit build, 40 in a 64-bit one.
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

using NtQuerySystemInformationFn = LONG(NTAPI*)(int, void*, ULONG, ULONG*);

// The values of this process's handles from the system's handle table; false when the
// system does not give the table.
bool SystemHandleValues(std::vector<std::uint32_t>* values) {
    auto query = reinterpret_cast<NtQuerySystemInformationFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return false;
    std::vector<unsigned char> buffer(1 << 16);
    // Handles come and go between calls, so a size reported by one attempt can be too small for
    // the next; after eight attempts the caller falls back to probing.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<LONG>(0xC0000004)) {  // STATUS_INFO_LENGTH_MISMATCH
            // Takes the larger of doubling and the reported size plus a margin: with 65536 bytes
            // and 300000 needed, the new size is 304096.
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        if (status < 0) return false;
        // The reply starts with the entry count and one more pointer-sized field, which is why the
        // entries begin two ULONG_PTRs in.
        const auto count = *reinterpret_cast<const ULONG_PTR*>(buffer.data());
        const auto* entries =
            reinterpret_cast<const HandleEntryEx*>(buffer.data() + 2 * sizeof(ULONG_PTR));
        const ULONG_PTR self = ::GetCurrentProcessId();
        values->clear();
        for (ULONG_PTR i = 0; i < count; ++i) {
            if (entries[i].processId == self) {
                values->push_back(static_cast<std::uint32_t>(entries[i].handleValue));
            }
        }
        std::sort(values->begin(), values->end());
        // An empty result counts as failure, which sends ListHandles to its probing loop.
        return !values->empty();
    }
    return false;
}

}  // namespace

std::vector<HandleInfo> ListHandles() {
    auto query = reinterpret_cast<NtQueryObjectFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    std::vector<std::uint32_t> values;
    if (!SystemHandleValues(&values)) {
        // Ask for each value in turn. Handles are multiples of 4 and handed out lowest
        // free first, so a long run of free values ends the table.
        values.clear();
        std::uint32_t freeRun = 0;
        // Zero is not a handle, so probing starts at 4. If 0x200 is the last open handle, the
        // 4096th miss in a row is 0x4200 and the loop ends there.
        for (std::uint32_t v = 4; v < 0x40000 && freeRun < 4096; v += 4) {
            DWORD flags = 0;
            if (::GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)),
                                       &flags)) {
                values.push_back(v);
                freeRun = 0;
            } else {
                ++freeRun;
            }
        }
    }
    std::vector<HandleInfo> list;
    // Values are in ascending order from either source. A handle closed since it was found stays
    // in the list, with an empty type and name if its queries fail.
    for (std::uint32_t v : values) {
        HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v));
        HandleInfo info;
        info.value = v;
        info.type = QueryObjectText(query, h, 2);  // ObjectTypeInformation
        info.name = QueryObjectText(query, h, 1);  // ObjectNameInformation
        list.push_back(std::move(info));
    }
    return list;
}

// ---- Text ---------------------------------------------------------------------------

std::wstring Widen(const std::string& utf8) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call only measures. The length is passed explicitly, so n counts no terminator and
    // matches the string's size exactly.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring BesideProgram(const wchar_t* name) {
    const std::wstring path = ProgramPath();
    const std::size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + name;
}

}  // namespace hostkit
