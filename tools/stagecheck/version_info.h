// stagecheck --version: its own version and the file version of the DLL it would load.
#pragma once

#include <string>

namespace stagecheck {

// Prints both; returns the exit status (kExitNoDll when the DLL's version is not readable).
int PrintVersions(const std::wstring& dll);

}  // namespace stagecheck
