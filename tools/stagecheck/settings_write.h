// Writing keys of the settings file, for `stagecheck config set` and for any command that
// has found a setting (detect --write):
//
//   std::vector<stagecheck::KeyValue> values = {{ondak::SettingKey::PortName, L"COM4"},
//                                               {ondak::SettingKey::DeviceNumber, L"7"}};
//   const stagecheck::SetOutcome done = stagecheck::SetSettings(values);
//   PrintSetOutcome(done);   // config_commands.h
//   return done.status;      // kExitOk, kExitRejected or kExitNotWritten
//
// Each value is judged first with the driver's own rules, as the driver will read it from
// the file; when any would be rejected, replaced by a default, cut or read as another
// number, nothing is written and the errors say why, with the driver's box text. Otherwise
// exactly those keys are written, the folder and file created when missing, and every
// other byte of the file kept (see ini_edit.h); the keys are then read back through the
// profile calls, and a file that does not read back as written is restored.
#pragma once

#include <string>
#include <vector>

#include "config/rules.h"

namespace stagecheck {

struct KeyValue {
    ondak::SettingKey key;
    std::wstring value;
};

struct SetOutcome {
    int status = 0;                  // an exit status of exit_status.h
    std::vector<std::string> lines;  // what was done: the file, the folder, the keys written
    // Why nothing (or not all) was done, and what still needs attention after a write;
    // they come after `lines`. A line starting with two blanks continues the one before.
    std::vector<std::string> errors;
};

// Sets `values` (each key at most once) in the settings file, or refuses.
SetOutcome SetSettings(const std::vector<KeyValue>& values);

}  // namespace stagecheck
