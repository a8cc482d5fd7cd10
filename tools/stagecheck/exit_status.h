// stagecheck's exit statuses (listed in --help).
#pragma once

namespace stagecheck {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotOpened = 2;
constexpr int kExitFailed = 3;
constexpr int kExitNoDll = 4;
constexpr int kExitNothingFound = 6;  // detect: no controller answered
constexpr int kExitAmbiguous = 7;     // detect --write: more than one controller, none named

}  // namespace stagecheck
