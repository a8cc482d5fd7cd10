// The two halves of `stagecheck config`: showing the settings file as the driver will
// read it (config_view.cpp), and setting keys in it (config_set.cpp).
#pragma once

#include <string>
#include <vector>

#include "setupkit/settings_write.h"
#include "stagecheck/options.h"

namespace stagecheck {

// Prints the file's path, whether it exists, and each key's stored text, the value the
// driver uses and the verdict. Opens no port, writes and creates nothing. Returns
// kExitOk when the driver would accept the file, kExitRejected otherwise.
// With `allUsers`, ShowAllUsers(false).
int ShowSettingsVerdicts(bool allUsers);

// The machine settings and, a line per profile, whether its file holds them; with
// `verbose` each profile's full verdicts too (and their exit status). Reads only.
int ShowAllUsers(bool verbose);

// The machine settings into the user's own file (config set --from-machine).
int TakeMachineSettings();

// The machine settings' line for the running user, at most once per run (machine_note.cpp).
void ShowMachineReminder();

// `args` are the words after "set": SECTION.KEY VALUE pairs. False (with *problem) for a
// malformed list: an odd count, an unknown key, a key given twice.
bool CheckSetArguments(const std::vector<std::wstring>& args, std::string* problem);

// Judges and writes the pairs (see settings_write.h); returns the exit status.
int SetFromArguments(const std::vector<std::wstring>& args, const setupkit::SetRequest& how);

// Prints what a write of settings did as results, and its refusals and failures as
// errors (settings_write.h). Shared by every command that writes settings.
void PrintSetOutcome(const setupkit::SetOutcome& done);

}  // namespace stagecheck
