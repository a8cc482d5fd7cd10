#include "setupkit/profiles.h"

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
// after win.h
#include <shlobj.h>

namespace setupkit {
namespace {

const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

std::wstring Expanded(const std::wstring& text) {
    // The returned length counts the terminator; when expansion fails or does not fit, the text is
    // handed back unexpanded.
    wchar_t out[MAX_PATH * 2] = {};
    const DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), out, MAX_PATH * 2);
    return n == 0 || n > MAX_PATH * 2 ? text : std::wstring(out);
}

bool ReadText(HKEY key, const wchar_t* name, std::wstring* value) {
    wchar_t buffer[MAX_PATH * 2] = {};
    // One character is held back from the size, so the zeroed buffer stays terminated even if the
    // stored data has no terminator.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    *value = Expanded(buffer);
    // An empty value counts as unreadable, though *value has been overwritten by then.
    return !value->empty();
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

SettingsPlace PlaceIn(const std::wstring& profile, const std::string& owner) {
    SettingsPlace p;
    p.root = profile + L"\\AppData\\Roaming";
    p.folder = p.root + L"\\Ondak Technologies";
    p.path = p.folder + L"\\MetaMorph.ini";
    p.owner = owner;
    p.noLinks = true;  // another user's: read where it is, never through a link
    return p;
}

}  // namespace

Profiles ListProfiles() {
    Profiles out;
    HKEY list = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, &list) != ERROR_SUCCESS) {
        out.problem =
            "the list of user profiles (HKLM\\" + hostkit::Utf8(kProfileList) + ") cannot be read";
        return out;
    }
    wchar_t own[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, own) != S_OK) {
        own[0] = 0;
    }
    std::vector<std::string> gone;  // entries whose folder no longer exists
    for (DWORD i = 0;; ++i) {
        wchar_t sid[256] = {};
        DWORD length = 255;
        if (::RegEnumKeyExW(list, i, sid, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // The service accounts (S-1-5-18, -19, -20) are no users of the microscope.
        const std::wstring id = sid;
        if (id == L"S-1-5-18" || id == L"S-1-5-19" || id == L"S-1-5-20") continue;
        HKEY entry = nullptr;
        if (::RegOpenKeyExW(list, sid, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
        std::wstring folder;
        if (ReadText(entry, L"ProfileImagePath", &folder) && IsFolder(folder)) {
            SettingsPlace place = PlaceIn(folder, hostkit::Utf8(folder));
            // The user who runs the tool: the file that user's driver finds, wherever the
            // application-data folder has been redirected to.
            if (::lstrcmpiW(folder.c_str(), own) == 0) {
                const SettingsPlace found = OwnSettings();
                if (!found.path.empty()) {
                    place.path = found.path;
                    place.folder = found.folder;
                    place.root = found.root;
                    place.noLinks = false;  // as this user's driver reads it
                }
            }
            out.places.push_back(place);
        } else if (!folder.empty()) {
            gone.push_back(hostkit::Utf8(folder));
        }
        ::RegCloseKey(entry);
    }
    const std::size_t users = out.places.size();
    out.counted = std::to_string(users) + (users == 1 ? " user profile" : " user profiles");
    std::wstring fallback;
    if (ReadText(list, L"Default", &fallback) && IsFolder(fallback)) {
        out.places.push_back(
            PlaceIn(fallback, "default profile (" + hostkit::Utf8(fallback) + ")"));
        out.counted += " and the default profile";
    } else {
        out.counted += "; no default profile found";
    }
    ::RegCloseKey(list);
    // A profile whose folder was deleted without its entry: no user logs on with it.
    if (!gone.empty()) {
        out.counted += "; left out, their folders do not exist: ";
        for (std::size_t i = 0; i < gone.size(); ++i) out.counted += (i ? ", " : "") + gone[i];
    }
    return out;
}

}  // namespace setupkit
