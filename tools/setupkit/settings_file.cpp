#include "setupkit/settings_file.h"

#include <vector>

#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "setupkit/ini_edit.h"

namespace setupkit {
namespace {

// Longer than any value a technician writes; a longer one is shown cut to this.
constexpr DWORD kStoredChars = 1024;

// The profile read gives this default for an absent key; no stored value can hold it.
const wchar_t kAbsent[] = L"\x01";

std::wstring Wide(const char16_t* text) {
    return hostkit::W(text);
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (::towlower(a[i]) != ::towlower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string KeyName(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return hostkit::Utf8(k.section) + "." + hostkit::Utf8(k.key);
}

std::string KeyLabel(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return "[" + hostkit::Utf8(k.section) + "] " + hostkit::Utf8(k.key);
}

bool FindKey(const std::wstring& name, ondak::SettingKey* key) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        if (SameIgnoringCase(name, Wide(k.section) + L"." + Wide(k.key))) {
            *key = k.id;
            return true;
        }
    }
    return false;
}

SettingsPlace OwnSettings() {
    SettingsPlace place;
    place.path = hostkit::SettingsPath();
    place.folder = hostkit::SettingsFolder();
    return place;
}

StoredSettings ReadStoredSettings() {
    return ReadStoredSettings(OwnSettings());
}

StoredSettings ReadStoredSettings(const SettingsPlace& place) {
    StoredSettings s;
    s.path = place.path;
    if (s.path.empty()) return s;
    const std::wstring& folder = place.folder;
    const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
    s.folderExists = folderAttributes != INVALID_FILE_ATTRIBUTES &&
                     (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const DWORD attributes = ::GetFileAttributesW(s.path.c_str());
    // A folder of the file's name counts too: the driver cannot open it as its file.
    s.exists = attributes != INVALID_FILE_ATTRIBUTES;
    s.isFolder = s.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!s.exists || s.isFolder) return s;  // nothing to read; a read must not make the file
    s.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    std::vector<wchar_t> buffer(kStoredChars);
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::SettingInfo& k = ondak::kSettingKeys[i];
        const DWORD n =
            ::GetPrivateProfileStringW(hostkit::W(k.section), hostkit::W(k.key), kAbsent,
                                       buffer.data(), kStoredChars, s.path.c_str());
        const std::wstring text(buffer.data(), n);
        s.present[i] = text != kAbsent;
        if (s.present[i]) s.text[i] = text;
    }
    std::string bytes;
    if (ReadFileBytes(s.path, &bytes, nullptr)) s.strays = FindStrayKeys(ListIni(bytes));
    return s;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes, unsigned long* error) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = ::GetLastError();
        return false;
    }
    bytes->clear();
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
        bytes->append(chunk, got);
    }
    if (!ok && error != nullptr) *error = ::GetLastError();
    ::CloseHandle(file);
    return ok;
}

unsigned long TryDriverOpen(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(file);
    return 0;
}

std::string FileErrorText(unsigned long error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return "access denied";
        case ERROR_SHARING_VIOLATION:
            return "another program holds it open";
        case ERROR_PATH_NOT_FOUND:
            return "the folder does not exist";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        default:
            return "error " + std::to_string(error);
    }
}

}  // namespace setupkit
