// stagecheck's exit statuses (listed in --help).
#pragma once

namespace stagecheck {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotOpened = 2;
constexpr int kExitFailed = 3;
constexpr int kExitNoDll = 4;
constexpr int kExitRejected = 5;      // config: the driver would reject the settings;
                                      // config set: a value refused, nothing written
constexpr int kExitNotWritten = 6;    // config set: the settings file could not be written
constexpr int kExitNothingFound = 7;  // detect: no controller answered; ports: none found
constexpr int kExitAmbiguous = 8;     // detect --write: more than one controller, none named

}  // namespace stagecheck
