// The engine's seam for the settings file's folder and bytes: every file call of the
// writer (file_guard.h) and of the link checks of the reader goes through `Files`. The
// tools link the Win32 backend (RealFiles(), a pass-through of CreateFileW,
// GetFinalPathNameByHandleW, GetFileInformationByHandle, ReplaceFileW, ...); the native
// tests script a fake that holds folders, files, links, hard links and holders in memory
// and can fail any single call, which shows every refusal and failure that Wine cannot
// (junctions, object-manager links, access control, FILE_FLAG_OPEN_REPARSE_POINT being
// honoured, a full disk, a restore that fails).
//
// The seam speaks the platform's own values (flags, error codes) so that every decision
// stays in the engine's pure code. No <windows.h> here.
#pragma once

#include <cstdint>
#include <string>

namespace setupkit {
namespace fs {

// An open file or folder; 0 is none.
using Handle = std::uintptr_t;

inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kReadAttributes = 0x0080;  // FILE_READ_ATTRIBUTES
inline constexpr std::uint32_t kShareRead = 1;
inline constexpr std::uint32_t kShareWrite = 2;
inline constexpr std::uint32_t kShareDelete = 4;
inline constexpr std::uint32_t kShareAll = kShareRead | kShareWrite | kShareDelete;
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeTemporary = 0x100;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFlagOpenReparsePoint = 0x00200000u;
inline constexpr std::uint32_t kFlagBackupSemantics = 0x02000000u;  // needed to open a folder
inline constexpr std::uint32_t kFlagDeleteOnClose = 0x04000000u;

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorHandleDiskFull = 39;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

// What an open handle tells of its file.
struct Facts {
    std::uint32_t attributes = 0;
    std::uint32_t links = 1;  // the hard links of the file (names of the same bytes)
};

}  // namespace fs

// Each call returns 0 or the platform's error code.
class Files {
  public:
    virtual ~Files() = default;
    // GetFileAttributesW: the attributes, or kInvalidAttributes with *error.
    virtual std::uint32_t Attributes(const std::wstring& path, std::uint32_t* error) = 0;
    // CreateFileW (no security attributes, no template).
    virtual std::uint32_t Open(const std::wstring& path, std::uint32_t access, std::uint32_t share,
                               std::uint32_t disposition, std::uint32_t flags,
                               fs::Handle* handle) = 0;
    // GetFinalPathNameByHandleW (the DOS form, without "\\?\").
    virtual std::uint32_t FinalPath(fs::Handle handle, std::wstring* path) = 0;
    // GetFileInformationByHandle.
    virtual std::uint32_t Facts(fs::Handle handle, fs::Facts* facts) = 0;
    // WriteFile of every byte, then FlushFileBuffers.
    virtual std::uint32_t Write(fs::Handle handle, const std::string& bytes) = 0;
    // ReadFile to the end.
    virtual std::uint32_t Read(fs::Handle handle, std::string* bytes) = 0;
    virtual void Close(fs::Handle handle) = 0;
    // ReplaceFileW of `path` by `with`, keeping the old file's attributes and permissions.
    virtual std::uint32_t Replace(const std::wstring& path, const std::wstring& with) = 0;
    // MoveFileExW without replacing (write-through): fails when `to` exists.
    virtual std::uint32_t Move(const std::wstring& from, const std::wstring& to) = 0;
    virtual std::uint32_t Delete(const std::wstring& path) = 0;
    // CreateDirectoryW of one folder (its parent exists).
    virtual std::uint32_t MakeFolder(const std::wstring& path) = 0;
    virtual std::uint32_t RemoveFolder(const std::wstring& path) = 0;
    // 16 hexadecimal digits from the system's random source, for names nobody can foresee.
    virtual std::wstring RandomName() = 0;
};

// The platform's files (the win32 build only).
Files& RealFiles();

}  // namespace setupkit
