// The one writer of the settings file, for `config set`, `detect --write` and the window's
// Save, for the user who runs it; for every user of the PC the values become the machine
// settings, which each user's own process applies (machine_flow.h):
//
//   std::vector<setupkit::KeyValue> values = {{ondak::SettingKey::PortName, L"COM4"},
//                                             {ondak::SettingKey::DeviceNumber, L"7"}};
//   setupkit::SetRequest how;            // how.allUsers, how.check
//   const setupkit::SetOutcome done = setupkit::SetSettings(values, how);
//   // done.lines (what was done), done.errors (refusals, failures, notes), done.status:
//   // kExitOk, kExitRejected (a value refused: nothing written) or kExitNotWritten
//
// Each value is judged first with the driver's own rules, as the driver will read it from
// the file, and a port name is checked to name a port; when any would be rejected,
// replaced by a default, cut, read as another number or another port, nothing is written
// and the errors say why, with the driver's box text. A read-only file, a file that cannot
// be read and a profile that cannot be written (no rights) are refused the same way, with
// nothing written anywhere. Otherwise exactly those keys are written, the folder and file
// created when missing, every other byte of the file kept (see ini_edit.h) and the file
// replaced the way Windows replaces a file, keeping its attributes and permissions; the
// keys are then read back through the profile calls, and a file that does not read back
// as written is restored. With `check`, everything but the write: the same refusals and
// exit status, and nothing written.
#pragma once

#include <string>
#include <vector>

#include "config/rules.h"
#include "setupkit/face_text.h"
#include "setupkit/settings_file.h"

namespace setupkit {

struct KeyValue {
    ondak::SettingKey key;
    std::wstring value;
};

struct SetRequest {
    bool allUsers = false;      // the machine settings, and the running user's own file
    bool check = false;         // judge only, write nothing
    Face face = Face::Console;  // whose words the outcome's lines are in
};

struct SetOutcome {
    int status = 0;                  // an exit status of exit_status.h
    std::vector<std::string> lines;  // what was done: the file, the folder, the keys written
    // Why nothing (or not all) was done, and what still needs attention after a write;
    // they come after `lines`. A line starting with two blanks continues the one before.
    std::vector<std::string> errors;
};

// Sets `values` (each key at most once) in the settings file of the user who runs it (or
// as the machine settings, see machine_flow.h), or refuses.
SetOutcome SetSettings(const std::vector<KeyValue>& values, const SetRequest& how = {});

// The same for the settings files at `places`, all or none.
SetOutcome SetSettingsAt(const std::vector<KeyValue>& values,
                         const std::vector<SettingsPlace>& places, bool check, Face face);

// Judges `values` as the driver will read them from a file holding `around` (the other
// axis, the path its box names), writing nothing: the value refusals of SetSettings, with
// kExitRejected; its notes in `errors` when none is refused.
SetOutcome JudgeValues(const std::vector<KeyValue>& values, const StoredSettings& around,
                       Face face);

}  // namespace setupkit
