/*
 * Asks the shell for the user's application-data folder and appends the driver's folder name and
 * then its file name, with failure at either step giving an empty string.
 */
#include "hostkit/settings_path.h"

#include "hostkit/win.h"
// windows.h first: these two need its types.
#include <shlobj.h>
#include <shlwapi.h>

#include "common/texts.h"
#include "hostkit/text.h"

namespace hostkit {

std::wstring SettingsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) < 0) {
        return {};
    }
    if (!::PathAppendW(path, W(ondak::text::kFolderName))) return {};
    return path;
}

std::wstring SettingsPath() {
    const std::wstring folder = SettingsFolder();
    if (folder.empty()) return {};
    wchar_t path[MAX_PATH] = {};
    // wstring::copy writes no terminator; the last element stays zero from the initialisation.
    folder.copy(path, MAX_PATH - 1);
    if (!::PathAppendW(path, W(ondak::text::kFileName))) return {};
    return path;
}

}  // namespace hostkit
