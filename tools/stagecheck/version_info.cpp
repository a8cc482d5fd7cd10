#include "stagecheck/version_info.h"

#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "ondak/version.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

// The file version of a module's version resource ("1.1.0.0"); false with *error.
bool FileVersion(const std::wstring& path, std::string* version, std::string* error) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        const DWORD code = ::GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? "no such file"
                     : "it has no version resource (Windows error " + std::to_string(code) + ")";
        return false;
    }
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        *error = "its version resource does not read (Windows error " +
                 std::to_string(::GetLastError()) + ")";
        return false;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info) {
        *error = "its version resource has no fixed file version";
        return false;
    }
    *version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
               std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionLS));
    return true;
}

}  // namespace

int PrintVersions(const std::wstring& dll) {
    Result(std::string("stagecheck ") + ONDAK_VERSION_TEXT);
    std::string version;
    std::string error;
    if (!FileVersion(dll, &version, &error)) {
        Err("cannot tell the version of " + hostkit::Utf8(dll) + ": " + error);
        return kExitNoDll;
    }
    Result("Ondak.dll " + version + " (" + hostkit::Utf8(dll) + ")");
    return kExitOk;
}

}  // namespace stagecheck
