/*
 * Keeps the machine settings and each user's record of them in the registry. The settings lie
 * under HKEY_LOCAL_MACHINE with one value per key name plus a number, and the record lies under
 * HKEY_CURRENT_USER in the same layout plus the last failure. Storing the settings also writes
 * their number as the version of an Active Setup component, which is how Windows notices at a
 * user's sign-in that there is something new to run. The helpers return Windows error codes or
 * false, and the Registry methods turn a failure into a sentence for the user.
 */
#include "setupkit/machine_store.h"

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "ondak/version.h"
#include "setupkit/settings_file.h"

namespace setupkit {
namespace {

const wchar_t kMachineKey[] = L"Software\\" ONDAK_COMPANY_TEXT L"\\Stage Driver\\Machine settings";
const wchar_t kReceivedKey[] =
    L"Software\\" ONDAK_COMPANY_TEXT L"\\Stage Driver\\Machine settings received";
// Windows compares the Version under this key with the copy it keeps for each user, and runs the
// component's command at sign-in when the machine's version is the newer one.
const wchar_t kActiveSetupKey[] =
    L"Software\\Microsoft\\Active Setup\\Installed Components\\" ONDAK_ACTIVE_SETUP_ID_TEXT;
const wchar_t kNumber[] = L"Number";
const wchar_t kFailedNumber[] = L"Failed number";
const wchar_t kFailure[] = L"Failure";

// HKEY_LOCAL_MACHINE\Software is split between 32-bit and 64-bit programs. Naming one view makes
// both kinds use the same keys, so each open, create and delete there must pass it. The per-user
// key needs none, as that part of the registry is shared.
constexpr REGSAM kView = KEY_WOW64_32KEY;

std::string ErrorText(LONG error) {
    if (error == ERROR_ACCESS_DENIED) {
        return "access denied: this needs the rights of an administrator (run it from an "
               "administrator's command prompt)";
    }
    return "error " + std::to_string(error);
}

std::wstring Wide(const std::string& text) {
    return hostkit::Widen(text);
}

// On false `*out` keeps what it had, so a caller that ignores the result gets its own default,
// here 0.
bool ReadDword(HKEY key, const wchar_t* name, unsigned long* out) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return false;
    }
    *out = value;
    return true;
}

// Asks for the size first and then for the data. A value that is not text, or larger than 64 KiB,
// counts as absent, and so does one that grew between the two calls. An expandable string is taken
// as it stands, its variables not expanded.
bool ReadString(HKEY key, const wchar_t* name, std::wstring* out) {
    DWORD size = 0;
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > 64 * 1024) {
        return false;
    }
    // `size` is in bytes, and the extra character leaves room when it is odd. COM4 with its
    // terminator is 10 bytes: the buffer gets 6 characters, is cut to 5 below, and loses the
    // terminator to end with 4.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The registry does not guarantee exactly one terminator, so the loop drops however many there
    // are, also none.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    *out = text;
    return true;
}

// The size must be in bytes and include the terminator: COM4 is written as 10 bytes.
LONG WriteString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG WriteDword(HKEY key, const wchar_t* name, unsigned long value) {
    const DWORD v = value;
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Goes through the driver's own table, so other values under the key are ignored. A key that
// cannot be read is marked absent.
void ReadValues(HKEY key, SettingValues* out) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        const int i = static_cast<int>(k.id);
        out->present[i] = ReadString(key, Wide(KeyName(k.id)).c_str(), &out->text[i]);
    }
}

// An absent key is deleted, or its old value would come back at the next read. Having nothing to
// delete is no error. The first real error stops the loop, and what was written before it stays.
LONG WriteValues(HKEY key, const SettingValues& values) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        const int i = static_cast<int>(k.id);
        const std::wstring name = Wide(KeyName(k.id));
        const LONG r = values.present[i] ? WriteString(key, name.c_str(), values.text[i])
                                         : ::RegDeleteValueW(key, name.c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return r;
    }
    return ERROR_SUCCESS;
}

LONG DeleteTree(const wchar_t* path) {
    HKEY key = nullptr;
    LONG r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | kView, &key);
    if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    // With no subkey name this empties the key but leaves the key itself, which is why a separate
    // delete follows once the handle is closed.
    r = ::RegDeleteTreeW(key, nullptr);
    ::RegCloseKey(key);
    if (r != ERROR_SUCCESS) return r;
    // The Ex form is needed because it takes the registry view. A key that has vanished in the
    // meantime counts as deleted.
    r = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, kView, 0);
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

class Registry final : public MachineStore {
  public:
    bool ReadMachine(MachineSettings* out, std::string* problem) override {
        *out = MachineSettings();
        HKEY key = nullptr;
        const LONG r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_READ | kView, &key);
        // A missing key is the normal state of a PC without machine settings: success, with number
        // 0.
        if (r == ERROR_FILE_NOT_FOUND) return true;
        if (r != ERROR_SUCCESS) {
            *problem = "cannot read the machine settings (" + ErrorText(r) + ")";
            return false;
        }
        // The result is not needed: without a readable number it stays 0, which is settled further
        // down.
        ReadDword(key, kNumber, &out->number);
        ReadValues(key, &out->values);
        ::RegCloseKey(key);
        // Values without a number (set by hand, or by policy before any number): number 1.
        if (out->number == 0 && !ValuesOf(out->values).empty()) out->number = 1;
        return true;
    }

    bool WriteMachine(const MachineSettings& settings, std::string* problem) override {
        HKEY key = nullptr;
        LONG r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0,
                                   KEY_SET_VALUE | kView, nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS) {
            r = WriteValues(key, settings.values);
            // The number last: a reader never takes new values under an old number.
            if (r == ERROR_SUCCESS) r = WriteDword(key, kNumber, settings.number);
            ::RegCloseKey(key);
        }
        if (r == ERROR_SUCCESS) {
            // Active Setup is touched only after the values and their number are in place, so a
            // sign-in it triggers finds the settings it is meant to apply.
            r = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kActiveSetupKey, 0, nullptr, 0,
                                  KEY_SET_VALUE | kView, nullptr, &key, nullptr);
            if (r == ERROR_SUCCESS) {
                // Active Setup versions are numbers separated by commas: settings number 3 becomes
                // 3,0,0,0, and the next change sorts above it.
                r = WriteString(key, L"Version", std::to_wstring(settings.number) + L",0,0,0");
                ::RegCloseKey(key);
            }
        }
        if (r != ERROR_SUCCESS) {
            *problem = "cannot store the machine settings (" + ErrorText(r) + ")";
            return false;
        }
        return true;
    }

    // Keys that are already gone count as removed, so a second removal succeeds too. The Active
    // Setup key is left alone when the settings could not be deleted.
    bool RemoveMachine(std::string* problem) override {
        LONG r = DeleteTree(kMachineKey);
        if (r == ERROR_SUCCESS) r = DeleteTree(kActiveSetupKey);
        if (r != ERROR_SUCCESS) {
            *problem = "cannot remove the machine settings (" + ErrorText(r) + ")";
            return false;
        }
        return true;
    }

    // When the key cannot be opened, for whatever reason, the record is empty with number 0, which
    // reads as a user who never received anything.
    Received ReadReceived() override {
        Received out;
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kReceivedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return out;
        }
        ReadDword(key, kNumber, &out.number);
        ReadValues(key, &out.values);
        ReadDword(key, kFailedNumber, &out.failedNumber);
        std::wstring failure;
        if (ReadString(key, kFailure, &failure)) out.failure = hostkit::Utf8(failure);
        ::RegCloseKey(key);
        return out;
    }

    // Writes below the running user's own branch, so the process must run as the user whose file
    // was handled.
    bool WriteReceived(const Received& received, std::string* problem) override {
        HKEY key = nullptr;
        LONG r = ::RegCreateKeyExW(HKEY_CURRENT_USER, kReceivedKey, 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS) {
            r = WriteValues(key, received.values);
            // The number follows the values: if writing them fails, the old number stays and the
            // new settings do not pass as received.
            if (r == ERROR_SUCCESS) r = WriteDword(key, kNumber, received.number);
            if (r == ERROR_SUCCESS) r = WriteDword(key, kFailedNumber, received.failedNumber);
            // Written even when empty, so that the text of an earlier failure does not outlive a
            // successful apply.
            if (r == ERROR_SUCCESS) r = WriteString(key, kFailure, Wide(received.failure));
            ::RegCloseKey(key);
        }
        if (r != ERROR_SUCCESS) {
            *problem = "cannot record the machine settings received (" + ErrorText(r) + ")";
            return false;
        }
        return true;
    }
};

}  // namespace

// One object for the whole process, made at the first call. It has no fields, as each method opens
// and closes its own keys.
MachineStore& RegistryStore() {
    static Registry store;
    return store;
}

}  // namespace setupkit
