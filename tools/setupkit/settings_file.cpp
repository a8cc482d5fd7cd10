#include "setupkit/settings_file.h"

#include <vector>

#include "config/judge.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "setupkit/ini_edit.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

// Longer than any value a technician writes; a longer one is shown cut to this.
constexpr DWORD kStoredChars = 1024;

// The profile read gives this default for an absent key; no stored value can hold it.
const wchar_t kAbsent[] = L"\x01";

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
        if (SameName(name, Wide(k.section) + L"." + Wide(k.key))) {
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
    if (!ReadFileBytes(s.path, &bytes, nullptr)) return s;
    const std::vector<IniName> names = ListIni(bytes);
    s.strays = FindStrayKeys(names);
    // The values as written, quotes and all, where the bytes show what the profile read
    // gives (the judgement applies the profile service's reading itself).
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::SettingInfo& k = ondak::kSettingKeys[i];
        std::wstring raw;
        if (!s.present[i] || !FindIniValue(names, Wide(k.section), Wide(k.key), &raw)) continue;
        std::u16string units(raw.begin(), raw.end());
        std::vector<char16_t> read(kStoredChars);
        bool quoteCut = false;
        const int n = ondak::ProfileTextReading(units.c_str(), static_cast<int>(kStoredChars),
                                                read.data(), &quoteCut);
        if (std::u16string(read.data(), static_cast<std::size_t>(n)) ==
            std::u16string(hostkit::U16(s.text[i]))) {
            s.text[i] = raw;
        }
    }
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

unsigned long CreateRight(const std::wstring& folder) {
    std::wstring where = folder;
    while (::GetFileAttributesW(where.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::size_t slash = where.find_last_of(L'\\');
        if (slash == std::wstring::npos) return ERROR_PATH_NOT_FOUND;
        where.resize(slash);
    }
    const std::wstring probe = where + L"\\stagecheck-right.tmp";
    const HANDLE file =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_EXISTS ? 0 : error;
    }
    ::CloseHandle(file);
    return 0;
}

CreateTrouble WhyNotCreated(const StoredSettings& stored, const std::wstring& folder) {
    CreateTrouble t;
    if (stored.exists || stored.path.empty()) return t;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        t.kind = CreateTrouble::File;
        t.why = "a file, not a folder, has the folder's name";
        return t;
    }
    const unsigned long error = CreateRight(folder);
    if (error != 0) {
        t.kind = stored.folderExists ? CreateTrouble::File : CreateTrouble::Folder;
        t.why = (stored.folderExists ? "no file can be created in its folder: "
                                     : "its folder cannot be created: ") +
                FileErrorText(error);
    }
    return t;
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

ondak::SettingsJudgement JudgeStored(const StoredSettings& stored) {
    const ondak::WChar* texts[ondak::kSettingKeyCount] = {};
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        if (stored.present[i]) texts[i] = hostkit::U16(stored.text[i]);
    }
    return ondak::JudgeSettings(texts);
}

}  // namespace setupkit
