// stagecheck's exit statuses (listed in --help). The result line says the same.
#pragma once

namespace stagecheck {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
// The stage could not be reached: the driver did not open, or the controller did not
// answer.
constexpr int kExitNotOpened = 2;
// The controller answered, but a step failed or needs attention (no such axis, parked,
// a supply warning, an unhomed stage under "never", a move that did not settle).
constexpr int kExitFailed = 3;
constexpr int kExitNoDll = 4;
constexpr int kExitRejected = 5;      // config: the driver would reject the settings;
                                      // config set: a value refused, nothing written
constexpr int kExitNotWritten = 6;    // config set: the settings file could not be written
constexpr int kExitNothingFound = 7;  // detect: no controller answered; ports: none found
constexpr int kExitAmbiguous = 8;     // detect --write: more than one controller, none named
// Opening the driver would home the stage, and that was not confirmed.
constexpr int kExitNotConfirmed = 9;

}  // namespace stagecheck
