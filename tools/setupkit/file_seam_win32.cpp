// The file seam's Win32 backend: each call passes straight to the platform.
#include "hostkit/win.h"
// after win.h
#include <ntsecapi.h>

#include "setupkit/file_seam.h"

namespace setupkit {
namespace {

// Turns the seam's integer back into the platform's handle. Open makes the opposite cast, so a
// value goes through both unchanged.
HANDLE H(fs::Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

// The platform call runs while the argument is evaluated, so GetLastError here still belongs to
// it. No other call may come between the two.
std::uint32_t Result(BOOL ok) {
    return ok != 0 ? 0 : ::GetLastError();
}

// Keeps no state between calls. A handle given out by Open belongs to the caller until it is
// passed to Close.
class Win32Files final : public Files {
  public:
    std::uint32_t Attributes(const std::wstring& path, std::uint32_t* error) override {
        const DWORD a = ::GetFileAttributesW(path.c_str());
        // `*error` is set only on failure. After a success it holds whatever the caller had put
        // there.
        if (a == INVALID_FILE_ATTRIBUTES) *error = ::GetLastError();
        return a;
    }

    std::uint32_t Open(const std::wstring& path, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags,
                       fs::Handle* handle) override {
        const HANDLE h =
            ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null. `*handle` is then left
        // alone, so a caller that started it at 0 still has "none".
        if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
        *handle = reinterpret_cast<fs::Handle>(h);
        return 0;
    }

    std::uint32_t FinalPath(fs::Handle handle, std::wstring* path) override {
        wchar_t buffer[1024] = {};
        const DWORD n = ::GetFinalPathNameByHandleW(H(handle), buffer, 1024,
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return ::GetLastError();
        // On success n is the length without the closing null, at most 1023. A longer path gives
        // the size needed instead and no usable text in the buffer, so it becomes an error rather
        // than a cut path.
        if (n >= 1024) return ERROR_BUFFER_OVERFLOW;
        path->assign(buffer, n);
        return 0;
    }

    std::uint32_t Facts(fs::Handle handle, fs::Facts* facts) override {
        BY_HANDLE_FILE_INFORMATION info = {};
        if (::GetFileInformationByHandle(H(handle), &info) == 0) return ::GetLastError();
        facts->attributes = info.dwFileAttributes;
        facts->links = info.nNumberOfLinks;
        return 0;
    }

    std::uint32_t Write(fs::Handle handle, const std::string& bytes) override {
        DWORD written = 0;
        if (::WriteFile(H(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                        nullptr) == 0) {
            return ::GetLastError();
        }
        // A write can succeed and still take fewer bytes than asked. That is reported as a full
        // disk, so a partly written file never counts as written.
        if (written != bytes.size()) return ERROR_DISK_FULL;
        return Result(::FlushFileBuffers(H(handle)));
    }

    // Replaces what `bytes` held. When a later chunk fails, the chunks read before it stay in
    // `bytes`, so the result is to be used only on 0.
    std::uint32_t Read(fs::Handle handle, std::string* bytes) override {
        bytes->clear();
        char chunk[4096];
        DWORD got = 0;
        for (;;) {
            if (::ReadFile(H(handle), chunk, sizeof chunk, &got, nullptr) == 0) {
                return ::GetLastError();
            }
            // A successful read of no bytes marks the end of the file.
            if (got == 0) return 0;
            bytes->append(chunk, got);
        }
    }

    void Close(fs::Handle handle) override { ::CloseHandle(H(handle)); }

    std::uint32_t Replace(const std::wstring& path, const std::wstring& with) override {
        // Taken before the replacement, since afterwards the path names the new file.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // The old file goes to a backup of an unforeseeable name beside it, removed after: a
        // replacement without one leaves Wine's own temporary file ("rf*.tmp") behind when
        // it fails, and Wine removes the old file before the new one is in place.
        const std::size_t slash = path.find_last_of(L'\\');
        // The backup must lie in the same folder as the file: for "C:\a\x.ini" the last backslash
        // is at 4 and substr(0, 5) gives "C:\a\". A path without a backslash gets an empty prefix.
        const std::wstring backup = path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) +
                                    L"~MetaMorph-" + RandomName() + L".old";
        if (::ReplaceFileW(path.c_str(), with.c_str(), backup.c_str(),
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) == 0) {
            // Saved first, because the move back below would overwrite the thread's last error.
            const DWORD error = ::GetLastError();
            // Moved to the backup, but the new file not into place: the old one back.
            if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                ::MoveFileExW(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
            }
            return error;
        }
        ::DeleteFileW(backup.c_str());
        // Windows' replacement keeps them itself; Wine's does not.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            ::GetFileAttributesW(path.c_str()) != attributes) {
            ::SetFileAttributesW(path.c_str(), attributes);
        }
        return 0;
    }

    std::uint32_t Move(const std::wstring& from, const std::wstring& to) override {
        // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a
        // copy and a deletion.
        return Result(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    }

    std::uint32_t Delete(const std::wstring& path) override {
        return Result(::DeleteFileW(path.c_str()));
    }

    std::uint32_t MakeFolder(const std::wstring& path) override {
        return Result(::CreateDirectoryW(path.c_str(), nullptr));
    }

    std::uint32_t RemoveFolder(const std::wstring& path) override {
        // RemoveDirectoryW takes only an empty folder, so a folder that has gained other content
        // stays and an error comes back.
        return Result(::RemoveDirectoryW(path.c_str()));
    }

    std::wstring RandomName() override {
        unsigned char bytes[8] = {};
        if (RtlGenRandom(bytes, sizeof bytes) == FALSE) {
            // Not to be foreseen all the same: the time and the process.
            LARGE_INTEGER now = {};
            ::QueryPerformanceCounter(&now);
            const unsigned long long v =
                static_cast<unsigned long long>(now.QuadPart) ^
                (static_cast<unsigned long long>(::GetCurrentProcessId()) << 40);
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        static const wchar_t kHex[] = L"0123456789abcdef";
        std::wstring name;
        // Two digits a byte, the high half first: 0xA7 gives "a7", and eight bytes give the 16
        // digits.
        for (const unsigned char b : bytes) {
            name += kHex[b >> 4];
            name += kHex[b & 15];
        }
        return name;
    }
};

}  // namespace

Files& RealFiles() {
    // Built on the first call and shared by all callers, who get a reference and must not delete
    // it.
    static Win32Files files;
    return files;
}

}  // namespace setupkit
