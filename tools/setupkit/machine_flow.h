// The machine settings' flows (machine_settings.h has the logic, machine_store.h the
// registry):
//
//   // config set --all-users, the window's "Save for all users of this PC": judged, stored
//   // for the PC, then applied to the running user's own file in the same run.
//   const setupkit::SetOutcome done = setupkit::SetForAllUsers(values, check, face);
//   // The MSI: judged (check) before anything is installed, stored after the files.
//   setupkit::StoreMachineSettings(values, setupkit::RegistryStore(), check, Face::Console);
//   // Each user's own process: at sign-in (keepTheirs: a value the user changed after
//   // receiving it stays), or when asked (config set --from-machine, the window's button).
//   setupkit::ApplyMachineSettings(setupkit::RegistryStore(), keepTheirs, face);
//   // The line the tools show at start, or "".
//   const std::string line = setupkit::MachineReminder();
//
// No flow here writes below another user's profile: a user's file is written only by
// ApplyMachineSettings, which writes the running user's own file with the one-file writer
// (settings_write.h: only the keys given, every other byte kept).
#pragma once

#include <string>
#include <vector>

#include "setupkit/machine_settings.h"
#include "setupkit/machine_store.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"

namespace setupkit {

// Judges `values` as the driver's rules judge a file holding the machine settings with
// them, and stores them (unless `check`); a refused value stores nothing. Writes no file.
// The outcome's lines are in the words of `face`.
// The values go over `base` when given (the MSI reads the machine settings before an
// upgrade removes the older version, whose removal may not know it is an upgrade's), else
// over the stored ones; what is stored is written again when the store no longer holds it.
SetOutcome StoreMachineSettings(const std::vector<KeyValue>& values, MachineStore& store,
                                bool check, Face face, const MachineSettings* base = nullptr);

// Applies the machine settings to the running user's own file and records what was
// applied (or why it failed) for that user.
SetOutcome ApplyMachineSettings(MachineStore& store, bool keepTheirs, Face face);

// StoreMachineSettings, then (unless `check`) ApplyMachineSettings for the running user.
SetOutcome SetForAllUsers(const std::vector<KeyValue>& values, bool check, Face face);

// The reminder for the running user (ReminderLine), from the registry and their file.
std::string MachineReminder();

// `config --all-users`: the machine settings and each profile's file, read only.
struct ProfileHolding {
    SettingsPlace place;
    std::string line;  // HoldsLine
};
struct AllUsersView {
    std::string machine;  // MachineLine
    std::vector<ProfileHolding> profiles;
    std::string problem;  // why the machine settings or the profiles could not be read
    std::string counted;  // "3 user profiles and the default profile"
};
AllUsersView ViewAllUsers(MachineStore& store);

}  // namespace setupkit
