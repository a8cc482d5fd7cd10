// The machine settings in the registry (machine_settings.h has the logic):
//
//   HKLM\Software\Ondak Technologies\Stage Driver\Machine settings
//       Number               REG_DWORD   grows with every change
//       port.name, ...       REG_SZ      each value given, named as `config set` names it
//   HKLM\Software\Microsoft\Active Setup\Installed Components\<ONDAK_ACTIVE_SETUP_ID>
//       Version              REG_SZ      "<Number>,0,0,0": Windows runs the entry's
//                                        StubPath (the MSI's) once per user and Version
//   HKCU\Software\Ondak Technologies\Stage Driver\Machine settings received
//       Number, port.name, ...          what this user's own process applied
//       Failed number, Failure          the last apply that failed, and why
//
// HKLM\Software can be changed by administrators only and read by every user (its
// default permissions), and group-policy registry items can manage it; no file's
// permissions need getting right. Both HKLM keys are in the 32-bit view (WOW6432Node on
// 64-bit Windows): every program of the product is 32-bit, the MSI's own entries
// (InstallDir, the Active Setup entry's StubPath) are there, and Active Setup runs the
// 32-bit view's entries too. The user's record is in HKCU: it belongs to the user, moves
// with a roaming profile, and keeps the driver's settings file free of keys it does not read.
#pragma once

#include "setupkit/machine_settings.h"

namespace setupkit {

// The registry's store.
MachineStore& RegistryStore();

}  // namespace setupkit
