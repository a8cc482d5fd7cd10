// The user profiles of this PC, for settings that are right for every user: each profile
// listed under HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList (its
// ProfileImagePath) and the default profile that new accounts are made from (the key's
// `Default` value), with the settings file each one's driver would use.
#pragma once

#include <string>
#include <vector>

#include "setupkit/settings_file.h"

namespace setupkit {

struct Profiles {
    std::vector<SettingsPlace> places;  // owner: "C:\Users\ana", "default profile (...)"
    std::string problem;                // why the list could not be read, or empty
    // "3 user profiles and the default profile", and the entries left out because their
    // folders are gone: "; left out, their folders do not exist: C:\Users\old"
    std::string counted;
};

// The settings file of every user profile whose folder exists, and of the default
// profile; the system's own service profiles are left out. The user who runs it gets the
// file that user's driver reads (the application-data folder may be redirected).
Profiles ListProfiles();

}  // namespace setupkit
