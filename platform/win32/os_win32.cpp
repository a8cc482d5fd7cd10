// Win32 backend of the platform seam: each function passes its arguments straight to
// the system call of the same name. No decisions are made here.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstddef>

#include "platform/os.h"
#include "platform/win32/comm_state.h"

// The headers make the interlocked functions names of their intrinsics (one locked
// instruction, no import); the seam's functions of the same names are defined below.
#undef InterlockedCompareExchange
#undef InterlockedExchange

// The functions below convert the seam's portable types to the Win32 ones at the boundary, make
// the system call, and turn its BOOL or handle back. The small helpers in the unnamed namespace do
// the casts, and these compile-time checks are what make those casts valid. The code keeps no
// state between calls: a failure's reason stays in the thread's last-error value, which the caller
// fetches through GetLastError before making another system call.
static_assert(sizeof(void*) == 4, "Ondak.dll is a 32-bit library");
static_assert(sizeof(wchar_t) == sizeof(ondak::WChar), "wide text is 16-bit");
// The caller's storage is used in place as the system's section, so both size and alignment must
// fit: six 4-byte words give the 24 bytes.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(ondak::os::CriticalSection) &&
                  alignof(CRITICAL_SECTION) <= alignof(ondak::os::CriticalSection),
              "the seam's storage holds a CRITICAL_SECTION");
static_assert(sizeof(LONG) == sizeof(std::int32_t), "an interlocked LONG is 32 bits");

namespace ondak::os {
namespace {

// The cast through intptr_t keeps the sign, so kInvalidHandle (-1) becomes INVALID_HANDLE_VALUE.
HANDLE ToWin(Handle h) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
}
// Nothing is cut off, as pointers are 4 bytes here; a failed open comes back as -1, which equals
// kInvalidHandle.
Handle FromWin(HANDLE h) {
    return static_cast<Handle>(reinterpret_cast<std::intptr_t>(h));
}
const wchar_t* W(const WChar* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
wchar_t* W(WChar* s) {
    return reinterpret_cast<wchar_t*>(s);
}
// A cast and not a copy, because a section must stay at the address where it was initialised.
CRITICAL_SECTION* Section(CriticalSection* s) {
    return reinterpret_cast<CRITICAL_SECTION*>(s);
}
volatile LONG* Long(volatile std::int32_t* target) {
    return reinterpret_cast<volatile LONG*>(target);
}

}  // namespace

Handle CreateFileA(const char* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes) {
    // The leading :: matters in all these wrappers: without it the name would find the seam's own
    // function, which would call itself.
    return FromWin(::CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr));
}

Handle CreateFileW(const WChar* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes) {
    return FromWin(
        ::CreateFileW(W(path), access, share, nullptr, disposition, attributes, nullptr));
}

bool CloseHandle(Handle handle) {
    return ::CloseHandle(ToWin(handle)) != FALSE;
}

// On failure `*state` is left as the caller had it.
bool GetCommState(Handle handle, CommState* state) {
    DCB dcb{};
    // The system expects the block's length to be filled in before the call.
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(ToWin(handle), &dcb)) return false;
    FromDcb(dcb, state);
    return true;
}

bool SetCommState(Handle handle, const CommState* state) {
    DCB dcb{};
    // DCBlength is copied from the caller's block too, so that block must already carry 28, as one
    // filled by GetCommState does.
    ToDcb(*state, &dcb);
    return ::SetCommState(ToWin(handle), &dcb) != FALSE;
}

bool SetCommTimeouts(Handle handle, const CommTimeouts* t) {
    COMMTIMEOUTS c{};
    c.ReadIntervalTimeout = t->ReadIntervalTimeout;
    c.ReadTotalTimeoutMultiplier = t->ReadTotalTimeoutMultiplier;
    c.ReadTotalTimeoutConstant = t->ReadTotalTimeoutConstant;
    c.WriteTotalTimeoutMultiplier = t->WriteTotalTimeoutMultiplier;
    c.WriteTotalTimeoutConstant = t->WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(ToWin(handle), &c) != FALSE;
}

// `*read` is set even when the call fails. A read time-out is a success with a count of 0, so
// callers must check both results.
bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
    DWORD n = 0;
    const BOOL ok = ::ReadFile(ToWin(handle), buffer, count, &n, nullptr);
    *read = n;
    return ok != FALSE;
}

bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* written) {
    DWORD n = 0;
    // Success does not prove that all bytes went out; compare `*written` with `count`.
    const BOOL ok = ::WriteFile(ToWin(handle), buffer, count, &n, nullptr);
    *written = n;
    return ok != FALSE;
}

std::uint32_t GetPrivateProfileStringW(const WChar* section, const WChar* key,
                                       const WChar* fallback, WChar* buffer, std::uint32_t capacity,
                                       const WChar* path) {
    // Capacity counts 16-bit units, not bytes, and includes the terminator.
    return ::GetPrivateProfileStringW(W(section), W(key), W(fallback), W(buffer), capacity,
                                      W(path));
}

std::uint32_t GetPrivateProfileIntW(const WChar* section, const WChar* key, std::int32_t fallback,
                                    const WChar* path) {
    // The result is unsigned, so a fallback of -1 comes back as 4294967295 until it is cast to a
    // signed type.
    return ::GetPrivateProfileIntW(W(section), W(key), fallback, W(path));
}

bool WritePrivateProfileStringW(const WChar* section, const WChar* key, const WChar* value,
                                const WChar* path) {
    return ::WritePrivateProfileStringW(W(section), W(key), W(value), W(path)) != FALSE;
}

std::int32_t SHGetFolderPathW(int folder, std::uint32_t flags, WChar* path) {
    // `path` needs room for kMaxPath units; a negative result means failure.
    return ::SHGetFolderPathW(nullptr, folder, nullptr, flags, W(path));
}

bool PathAppendW(WChar* path, const WChar* more) {
    return ::PathAppendW(W(path), W(more)) != FALSE;
}

bool CreateDirectoryW(const WChar* path) {
    // An existing folder also gives false, with kErrorAlreadyExists as the last error.
    return ::CreateDirectoryW(W(path), nullptr) != FALSE;
}

std::uint32_t GetLastError() {
    return ::GetLastError();
}

bool InitializeCriticalSectionAndSpinCount(CriticalSection* section, std::uint32_t spinCount) {
    return ::InitializeCriticalSectionAndSpinCount(Section(section), spinCount) != FALSE;
}

void EnterCriticalSection(CriticalSection* section) {
    ::EnterCriticalSection(Section(section));
}

void LeaveCriticalSection(CriticalSection* section) {
    ::LeaveCriticalSection(Section(section));
}

std::int32_t InterlockedCompareExchange(volatile std::int32_t* target, std::int32_t exchange,
                                        std::int32_t comparand) {
    // The exchange took place exactly when the result equals `comparand`. With the target at 0,
    // exchange 1 and comparand 0, the first caller gets 0 and a second gets 1.
    return ::_InterlockedCompareExchange(Long(target), exchange, comparand);
}

std::int32_t InterlockedExchange(volatile std::int32_t* target, std::int32_t value) {
    return ::_InterlockedExchange(Long(target), value);
}

void OutputDebugStringA(const char* text) {
    ::OutputDebugStringA(text);
}

void OutputDebugStringW(const WChar* text) {
    ::OutputDebugStringW(W(text));
}

std::int32_t MessageBoxW(const void* owner, const WChar* text, const WChar* caption,
                         std::uint32_t type) {
    // HWND is a non-const pointer type, hence the const_cast. The call returns only once the box
    // is dismissed.
    return ::MessageBoxW(static_cast<HWND>(const_cast<void*>(owner)), W(text), W(caption), type);
}

void Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

}  // namespace ondak::os
