// The MSI's custom actions for the stage's settings given at install time: the public
// properties PORT, BAUDRATE, DEVICE, AXISX, AXISY and HOME (each optional) are judged and
// written for every user profile of the PC and the default profile by the set-up engine,
// exactly as `stagecheck config set --all-users` judges and writes them.
//
//   CheckSettings   immediate, before anything is installed: judges the values against
//                   every profile's file (writes nothing); a value the driver would
//                   reject ends the install with the engine's reason, the driver's text
//                   in it. Hands the values on to WriteSettings.
//   WriteSettings   deferred, after the files: writes them.
//
// The values reach the engine as data: no command line is built from them, so no text
// in a property can change what is done.
#include "hostkit/win.h"
// clang-format off
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>
#include <vector>

#include "setupkit/exit_status.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"

namespace {

struct Property {
    const wchar_t* name;  // the public property
    const wchar_t* key;   // its key, as config set names it
};

const Property kProperties[] = {
    {L"PORT", L"port.name"},     {L"BAUDRATE", L"port.baudrate"}, {L"DEVICE", L"device.number"},
    {L"AXISX", L"device.axisX"}, {L"AXISY", L"device.axisY"},     {L"HOME", L"MM.home on startup"},
};

// The deferred action's data: the property of the immediate action that sets it.
const wchar_t kWriteData[] = L"WriteSettings";

std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
    wchar_t none[1] = {L'\0'};
    DWORD length = 0;
    if (::MsiGetPropertyW(install, name, none, &length) != ERROR_MORE_DATA) return L"";
    std::wstring value(length + 1, L'\0');
    length += 1;
    if (::MsiGetPropertyW(install, name, &value[0], &length) != ERROR_SUCCESS) return L"";
    value.resize(length);
    return value;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return L"";
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// A message for the log (info) or for the user (error: a box, and the install fails). The
// text goes in as a field, so that brackets in it ("[device] number") stay text.
void Tell(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
    const MSIHANDLE record = ::MsiCreateRecord(1);
    ::MsiRecordSetStringW(record, 0, L"[1]");
    ::MsiRecordSetStringW(record, 1, Wide(text).c_str());
    ::MsiProcessMessage(install, kind, record);
    ::MsiCloseHandle(record);
}

// Each value as "NAME\nLENGTH\nVALUE", so that any text survives the handing on.
std::wstring Encode(const std::vector<std::pair<std::wstring, std::wstring>>& given) {
    std::wstring out;
    for (const auto& g : given) {
        out += g.first + L"\n" + std::to_wstring(g.second.size()) + L"\n" + g.second;
    }
    return out;
}

bool Decode(const std::wstring& data, std::vector<std::pair<std::wstring, std::wstring>>* out) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t name_end = data.find(L'\n', at);
        if (name_end == std::wstring::npos) return false;
        const std::size_t length_end = data.find(L'\n', name_end + 1);
        if (length_end == std::wstring::npos) return false;
        const std::wstring length = data.substr(name_end + 1, length_end - name_end - 1);
        if (length.empty() || length.find_first_not_of(L"0123456789") != std::wstring::npos) {
            return false;
        }
        const std::size_t n = std::stoul(length);
        if (n > data.size() - length_end - 1) return false;
        out->emplace_back(data.substr(at, name_end - at), data.substr(length_end + 1, n));
        at = length_end + 1 + n;
    }
    return true;
}

bool ToKeyValues(const std::vector<std::pair<std::wstring, std::wstring>>& given,
                 std::vector<setupkit::KeyValue>* values) {
    for (const auto& g : given) {
        const Property* found = nullptr;
        for (const Property& p : kProperties) {
            if (g.first == p.name) found = &p;
        }
        setupkit::KeyValue v{ondak::SettingKey::PortName, g.second};
        if (found == nullptr || !setupkit::FindKey(found->key, &v.key)) return false;
        values->push_back(v);
    }
    return true;
}

UINT Run(MSIHANDLE install, const std::vector<std::pair<std::wstring, std::wstring>>& given,
         bool check) {
    std::vector<setupkit::KeyValue> values;
    if (!ToKeyValues(given, &values)) {
        Tell(install, INSTALLMESSAGE_ERROR, "The stage's settings could not be handed on.");
        return ERROR_INSTALL_FAILURE;
    }
    setupkit::SetRequest how;
    how.allUsers = true;
    how.check = check;
    const setupkit::SetOutcome done = setupkit::SetSettings(values, how);
    for (const std::string& line : done.lines) Tell(install, INSTALLMESSAGE_INFO, line);
    std::string errors;
    for (const std::string& line : done.errors) errors += (errors.empty() ? "" : "\n") + line;
    if (done.status != setupkit::kExitOk) {
        Tell(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
             "The stage's settings were not written, and nothing is installed:\n" + errors);
        return ERROR_INSTALL_FAILURE;
    }
    if (!errors.empty()) Tell(install, INSTALLMESSAGE_INFO, errors);  // notes after a write
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" UINT __stdcall CheckSettings(MSIHANDLE install) {
    std::vector<std::pair<std::wstring, std::wstring>> given;
    for (const Property& p : kProperties) {
        const std::wstring value = GetProperty(install, p.name);
        if (!value.empty()) given.emplace_back(p.name, value);
    }
    if (given.empty()) return ERROR_SUCCESS;
    const UINT result = Run(install, given, true);
    if (result == ERROR_SUCCESS) ::MsiSetPropertyW(install, kWriteData, Encode(given).c_str());
    return result;
}

extern "C" UINT __stdcall WriteSettings(MSIHANDLE install) {
    std::vector<std::pair<std::wstring, std::wstring>> given;
    if (!Decode(GetProperty(install, L"CustomActionData"), &given)) {
        Tell(install, INSTALLMESSAGE_ERROR, "The stage's settings could not be handed on.");
        return ERROR_INSTALL_FAILURE;
    }
    if (given.empty()) return ERROR_SUCCESS;
    return Run(install, given, false);
}
