// The platform seam: every operating-system call the driver makes goes through these
// functions and nothing else. The DLL links the Win32 backend (platform/win32), a direct
// pass-through; the native unit tests link the scriptable fake (platform/fake), which
// can fail any single call, records what was passed and holds an in-memory INI file
// and scripted ports.
//
// The seam speaks the platform's own values (flags, error codes, structure fields) so
// that every decision stays in the driver code and both builds run the same logic.
// It has no dependency on <windows.h>: a header that includes it may also define the
// exports named OpenDriver/CloseDriver, which <windows.h> would declare otherwise.
#pragma once

#include <cstdint>

namespace ondak {

// 16-bit wide text, as the platform's W functions take it.
using WChar = char16_t;

// A platform handle as the host sees it: 32 bits, -1 is the invalid-handle value.
using Handle = std::int32_t;
inline constexpr Handle kInvalidHandle = -1;

namespace os {

// Values of the platform constants the driver passes through the seam.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr int kCsidlAppData = 26;
inline constexpr std::uint32_t kShgfpTypeCurrent = 0;
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMaxPath = 260;

// The line-control block, field for field as the platform's DCB (28 bytes there).
struct CommState {
    std::uint32_t DCBlength;
    std::uint32_t BaudRate;
    std::uint32_t fBinary : 1;
    std::uint32_t fParity : 1;
    std::uint32_t fOutxCtsFlow : 1;
    std::uint32_t fOutxDsrFlow : 1;
    std::uint32_t fDtrControl : 2;
    std::uint32_t fDsrSensitivity : 1;
    std::uint32_t fTXContinueOnXoff : 1;
    std::uint32_t fOutX : 1;
    std::uint32_t fInX : 1;
    std::uint32_t fErrorChar : 1;
    std::uint32_t fNull : 1;
    std::uint32_t fRtsControl : 2;
    std::uint32_t fAbortOnError : 1;
    std::uint32_t fDummy2 : 17;
    std::uint16_t wReserved;
    std::uint16_t XonLim;
    std::uint16_t XoffLim;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    std::uint16_t wReserved1;
};

// The platform's COMMTIMEOUTS.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout;
    std::uint32_t ReadTotalTimeoutMultiplier;
    std::uint32_t ReadTotalTimeoutConstant;
    std::uint32_t WriteTotalTimeoutMultiplier;
    std::uint32_t WriteTotalTimeoutConstant;
};

// Files and the serial port. Security attributes and template file are always absent.
Handle CreateFileA(const char* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes);
Handle CreateFileW(const WChar* path, std::uint32_t access, std::uint32_t share,
                   std::uint32_t disposition, std::uint32_t attributes);
bool CloseHandle(Handle handle);
bool GetCommState(Handle handle, CommState* state);
bool SetCommState(Handle handle, const CommState* state);
bool SetCommTimeouts(Handle handle, const CommTimeouts* timeouts);
// Synchronous I/O, no overlapped structure.
bool ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read);
bool WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t* written);

// Profile (INI) access by path.
std::uint32_t GetPrivateProfileStringW(const WChar* section, const WChar* key,
                                       const WChar* fallback, WChar* buffer, std::uint32_t capacity,
                                       const WChar* path);
std::uint32_t GetPrivateProfileIntW(const WChar* section, const WChar* key, std::int32_t fallback,
                                    const WChar* path);
bool WritePrivateProfileStringW(const WChar* section, const WChar* key, const WChar* value,
                                const WChar* path);

// Shell and folders. SHGetFolderPathW: no owner window, no access token; an HRESULT.
std::int32_t SHGetFolderPathW(int folder, std::uint32_t flags, WChar* path);
bool PathAppendW(WChar* path, const WChar* more);
bool CreateDirectoryW(const WChar* path);  // default security
std::uint32_t GetLastError();

// Keeping threads apart: a critical section and an interlocked exchange, as XP has them.
// The section is the caller's storage, big enough and aligned for the platform's
// CRITICAL_SECTION (24 bytes in a 32-bit process); it is never copied or moved once
// initialised. InitializeCriticalSectionAndSpinCount reports failure on XP (low memory);
// EnterCriticalSection and LeaveCriticalSection have no result.
struct CriticalSection {
    std::uintptr_t words[6];
};
bool InitializeCriticalSectionAndSpinCount(CriticalSection* section, std::uint32_t spinCount);
void EnterCriticalSection(CriticalSection* section);
void LeaveCriticalSection(CriticalSection* section);
// Stores `exchange` in `*target` if it holds `comparand`, as one step that no other
// thread can divide, with a full memory barrier. Returns the value `*target` held.
std::int32_t InterlockedCompareExchange(volatile std::int32_t* target, std::int32_t exchange,
                                        std::int32_t comparand);
// Stores `value` in `*target` as one step, with a full memory barrier; returns the
// value it held.
std::int32_t InterlockedExchange(volatile std::int32_t* target, std::int32_t value);

// Debug output, boxes and waiting.
void OutputDebugStringA(const char* text);
void OutputDebugStringW(const WChar* text);
std::int32_t MessageBoxW(const void* owner, const WChar* text, const WChar* caption,
                         std::uint32_t type);
void Sleep(std::uint32_t milliseconds);

}  // namespace os
}  // namespace ondak
