// The MSI's custom actions for the stage's settings given at install time: the public
// properties PORT, BAUDRATE, DEVICE, AXISX, AXISY and HOME (each optional) become the
// machine settings of the PC (setupkit/machine_flow.h), judged and stored by the set-up
// engine exactly as `stagecheck config set --all-users` judges and stores them. No action
// here reads or writes anything below a user's profile (nor the default profile): each
// user's own sign-in applies the machine settings (the Active Setup entry that comes with
// OndakStageSetup.exe).
//
//   CheckSettings          immediate, before anything is installed: judges the values
//                          (stores nothing); a value the driver would reject ends the
//                          install with the engine's reason, once. Hands the values on.
//   StoreMachineSettings   deferred, after the files: stores them (the number grows).
//   RestoreMachineSettings rollback of StoreMachineSettings: the machine settings as they
//                          were before the install (none: removed).
//   RemoveMachineSettings  deferred, at the product's removal (not an upgrade's removal
//                          of the older version): removes the machine settings and the
//                          Active Setup entry; every user's file stays as it is.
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

#include "msi_actions/msi_property.h"
#include "setupkit/exit_status.h"
#include "setupkit/machine_flow.h"
#include "setupkit/settings_file.h"

namespace {

using msi_actions::GetProperty;

struct Property {
    const wchar_t* name;  // the public property
    const wchar_t* key;   // its key, as config set names it
};

const Property kProperties[] = {
    {L"PORT", L"port.name"},     {L"BAUDRATE", L"port.baudrate"}, {L"DEVICE", L"device.number"},
    {L"AXISX", L"device.axisX"}, {L"AXISY", L"device.axisY"},     {L"HOME", L"MM.home on startup"},
};

// The deferred action's data: the property of the immediate action that sets it.
const wchar_t kWriteData[] = L"StoreMachineSettings";
const wchar_t kRollbackData[] = L"RestoreMachineSettings";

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

// The handed-on values: the properties given, and the machine settings as they were
// before anything was removed ("NUMBER", and each value under its key's name).
struct HandedOn {
    std::vector<setupkit::KeyValue> values;
    setupkit::MachineSettings before;
};

const wchar_t kNumber[] = L"NUMBER";

std::vector<std::pair<std::wstring, std::wstring>> Flatten(
    const std::vector<std::pair<std::wstring, std::wstring>>& given,
    const setupkit::MachineSettings& before) {
    std::vector<std::pair<std::wstring, std::wstring>> all = given;
    if (before.number == 0) return all;
    all.emplace_back(kNumber, std::to_wstring(before.number));
    for (const setupkit::KeyValue& v : setupkit::ValuesOf(before.values)) {
        all.emplace_back(Wide(setupkit::KeyName(v.key)), v.value);
    }
    return all;
}

bool Unflatten(const std::vector<std::pair<std::wstring, std::wstring>>& all, HandedOn* out) {
    for (const auto& g : all) {
        if (g.first == kNumber) {
            if (g.second.empty() ||
                g.second.find_first_not_of(L"0123456789") != std::wstring::npos) {
                return false;
            }
            out->before.number = std::stoul(g.second);
            continue;
        }
        setupkit::KeyValue v{ondak::SettingKey::PortName, g.second};
        const Property* found = nullptr;
        for (const Property& p : kProperties) {
            if (g.first == p.name) found = &p;
        }
        if (found != nullptr) {
            if (!setupkit::FindKey(found->key, &v.key)) return false;
            out->values.push_back(v);
        } else if (setupkit::FindKey(g.first, &v.key)) {
            out->before.values.present[static_cast<int>(v.key)] = true;
            out->before.values.text[static_cast<int>(v.key)] = v.value;
        } else {
            return false;
        }
    }
    return true;
}

UINT Run(MSIHANDLE install, const HandedOn& handed, bool check) {
    const setupkit::SetOutcome done =
        setupkit::StoreMachineSettings(handed.values, setupkit::RegistryStore(), check,
                                       setupkit::Face::Console, check ? nullptr : &handed.before);
    for (const std::string& line : done.lines) Tell(install, INSTALLMESSAGE_INFO, line);
    std::string errors;
    for (const std::string& line : done.errors) errors += (errors.empty() ? "" : "\n") + line;
    if (done.status != setupkit::kExitOk) {
        Tell(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
             (check ? "The stage's settings were refused, and nothing is installed:\n"
                    : "The stage's settings could not be stored for this PC:\n") +
                 errors);
        return ERROR_INSTALL_FAILURE;
    }
    if (!errors.empty()) Tell(install, INSTALLMESSAGE_INFO, errors);  // notes after a write
    return ERROR_SUCCESS;
}

}  // namespace

// Also without properties: an upgrade keeps the machine settings it finds, even where the
// older version's removal (before the new files) takes them away.
extern "C" UINT __stdcall CheckSettings(MSIHANDLE install) {
    std::vector<std::pair<std::wstring, std::wstring>> given;
    for (const Property& p : kProperties) {
        const std::wstring value = GetProperty(install, p.name);
        if (!value.empty()) given.emplace_back(p.name, value);
    }
    HandedOn handed;
    std::string problem;
    if (!setupkit::RegistryStore().ReadMachine(&handed.before, &problem)) {
        Tell(install, INSTALLMESSAGE_INFO, problem);
    }
    if (given.empty() && handed.before.number == 0) return ERROR_SUCCESS;
    if (!given.empty()) {
        if (!Unflatten(given, &handed)) {
            Tell(install, INSTALLMESSAGE_ERROR, "The stage's settings could not be handed on.");
            return ERROR_INSTALL_FAILURE;
        }
        const UINT result = Run(install, handed, true);
        if (result != ERROR_SUCCESS) return result;
    }
    ::MsiSetPropertyW(install, kWriteData, Encode(Flatten(given, handed.before)).c_str());
    ::MsiSetPropertyW(install, kRollbackData, Encode(Flatten({}, handed.before)).c_str());
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall StoreMachineSettings(MSIHANDLE install) {
    std::vector<std::pair<std::wstring, std::wstring>> all;
    HandedOn handed;
    if (!Decode(GetProperty(install, L"CustomActionData"), &all) || !Unflatten(all, &handed)) {
        Tell(install, INSTALLMESSAGE_ERROR, "The stage's settings could not be handed on.");
        return ERROR_INSTALL_FAILURE;
    }
    if (all.empty()) return ERROR_SUCCESS;
    return Run(install, handed, false);
}

extern "C" UINT __stdcall RestoreMachineSettings(MSIHANDLE install) {
    std::vector<std::pair<std::wstring, std::wstring>> all;
    HandedOn handed;
    if (!Decode(GetProperty(install, L"CustomActionData"), &all) || !Unflatten(all, &handed)) {
        return ERROR_SUCCESS;
    }
    std::string problem;
    const bool done = handed.before.number == 0
                          ? setupkit::RegistryStore().RemoveMachine(&problem)
                          : setupkit::RegistryStore().WriteMachine(handed.before, &problem);
    Tell(install, INSTALLMESSAGE_INFO,
         done ? std::string("the machine settings of this PC are back as they were") : problem);
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall RemoveMachineSettings(MSIHANDLE install) {
    std::string problem;
    if (!setupkit::RegistryStore().RemoveMachine(&problem)) {
        // The product is gone all the same; the log says what was left.
        Tell(install, INSTALLMESSAGE_INFO, problem);
        return ERROR_SUCCESS;
    }
    Tell(install, INSTALLMESSAGE_INFO,
         "removed the machine settings of this PC; every user's settings file is as it was");
    return ERROR_SUCCESS;
}
