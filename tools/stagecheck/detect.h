// `stagecheck detect`: finds the stage controller on the serial ports of this PC.
#pragma once

#include <string>
#include <vector>

namespace stagecheck {

struct DetectOptions {
    std::vector<std::wstring> ports;  // --port NAME, repeatable; empty: every free port
    bool write = false;               // --write: put what was found into MetaMorph.ini
    bool trace = false;               // --trace: every line sent and received
};

// Exit statuses of detect besides 0 (found), 1 (bad command line) and 3 (interrupted).
inline constexpr int kExitNothingFound = 6;
inline constexpr int kExitAmbiguous = 7;

// Runs the search. *runOpen is set when --write has written the settings: the caller then
// runs `open` through the driver to prove them, and its exit status is the command's.
int RunDetect(const DetectOptions& options, bool* runOpen);

}  // namespace stagecheck
