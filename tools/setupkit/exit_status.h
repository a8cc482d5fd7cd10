// The exit statuses of the set-up tools, one table: the constants the code returns and the
// words that --help, the README and the tests take from it.
#pragma once

namespace setupkit {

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
constexpr int kExitNotWritten = 6;    // config set: a settings file could not be written
constexpr int kExitNothingFound = 7;  // detect: no controller answered; ports: none found
constexpr int kExitAmbiguous = 8;     // detect --write: more than one controller, none named
// Opening the driver would home the stage, or the self-test would move it, and that was not
// confirmed.
constexpr int kExitNotConfirmed = 9;
// trace: the session's debug output could not be collected (another program collects it).
constexpr int kExitNotCollected = 10;

struct ExitStatusInfo {
    int code;
    const char* meaning;  // as --help lists it
};

// Every exit status, in the order of their codes.
inline constexpr ExitStatusInfo kExitStatuses[] = {
    {kExitOk, "ok"},
    {kExitUsage, "bad command line"},
    {kExitNotOpened,
     "the stage was not reached (the driver did not open, or the controller did not answer)"},
    {kExitFailed, "the controller answered but a step failed or needs attention"},
    {kExitNoDll, "Ondak.dll not loadable"},
    {kExitRejected,
     "config: the driver would reject the settings (config set: a value refused, nothing "
     "written)"},
    {kExitNotWritten,
     "config set: a file could not be written (read-only, no rights, held open, a link)"},
    {kExitNothingFound, "detect: no controller found (ports: no port)"},
    {kExitAmbiguous, "detect --write: more than one found and none named with --port"},
    {kExitNotConfirmed, "homing or selftest not confirmed"},
    {kExitNotCollected,
     "trace: the debug output could not be collected (another program collects it)"},
};

}  // namespace setupkit
