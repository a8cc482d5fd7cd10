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
    const std::size_t slash = place.folder.find_last_of(L'\\');
    if (slash != std::wstring::npos) place.root = place.folder.substr(0, slash);
    return place;
}

GuardedPlace Guarded(const SettingsPlace& place) {
    return {place.root, place.folder, place.path};
}

StoredSettings ReadStoredSettings() {
    return ReadStoredSettings(OwnSettings());
}

StoredSettings ReadStoredSettings(const SettingsPlace& place) {
    StoredSettings s;
    s.path = place.path;
    if (s.path.empty()) return s;
    // Another user's file is read only where it is, never through a link (it could lead to
    // a file this process may read and that user may not).
    if (place.noLinks) {
        const std::vector<std::string> links = FindLinks(RealFiles(), Guarded(place));
        if (!links.empty()) {
            s.link = links.front();
            return s;
        }
    }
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
    DWORD error = 0;
    if (!ReadFileBytes(s.path, &bytes, &error)) {
        s.readError = error == 0 ? static_cast<DWORD>(ERROR_READ_FAULT) : error;
        for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
            s.present[i] = false;
            s.text[i].clear();
        }
        return s;
    }
    if (place.noLinks && !FindLinks(RealFiles(), Guarded(place)).empty()) {
        // Made a link while it was read: what was read is not this profile's.
        StoredSettings linked;
        linked.path = s.path;
        linked.folderExists = s.folderExists;
        linked.exists = true;
        linked.link = "it became a link while it was read";
        return linked;
    }
    const std::vector<IniName> names = ListIni(bytes);
    s.strays = FindStrayKeys(names);
    s.rewrite = RewriteOfProfileWrite(bytes);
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

// A read that fails midway leaves the part read so far in *bytes, so callers must go by the
// result.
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
    // A successful read of 0 bytes is the end of the file; ok turns false only on an error.
    while ((ok = ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
        bytes->append(chunk, got);
    }
    // Taken before CloseHandle, which may change the last error.
    if (!ok && error != nullptr) *error = ::GetLastError();
    ::CloseHandle(file);
    return ok;
}

unsigned long TryDriverOpen(const std::wstring& path) {
    return DriverOpen(RealFiles(), path);
}

unsigned long TryDriverOpen(const SettingsPlace& place) {
    if (place.path.empty()) return 0;
    if (!place.noLinks) return TryDriverOpen(place.path);
    // A folder in the file's place fails any user's open, as the open of a folder fails.
    const DWORD attributes = ::GetFileAttributesW(place.path.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return folder ? static_cast<unsigned long>(ERROR_ACCESS_DENIED) : 0;
}

unsigned long CreateRight(const std::wstring& folder) {
    return CreateRight(RealFiles(), folder);
}

CreateTrouble WhyNotCreated(const StoredSettings& stored, const SettingsPlace& place) {
    CreateTrouble t;
    if (stored.exists || stored.path.empty() || place.noLinks) return t;
    const std::wstring& folder = place.folder;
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

ondak::SettingsJudgement JudgeStored(const StoredSettings& stored) {
    const ondak::WChar* texts[ondak::kSettingKeyCount] = {};
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        if (stored.present[i]) texts[i] = hostkit::U16(stored.text[i]);
    }
    return ondak::JudgeSettings(texts);
}

}  // namespace setupkit
