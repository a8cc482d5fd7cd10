// Where the driver keeps its settings: %APPDATA%\Ondak Technologies\MetaMorph.ini, built
// with the same calls as the driver (SHGetFolderPathW, then PathAppendW twice). No
// <windows.h> here.
#pragma once

#include <string>

namespace hostkit {

// The settings file's full path; empty when the application-data folder is not available.
// Creates nothing.
std::wstring SettingsPath();

// The folder that holds it (the path without the file name); empty as above.
std::wstring SettingsFolder();

}  // namespace hostkit
