// The help on a console of stagecheck's own (see lone_console.h).
#include "stagecheck/lone_console.h"

#include <conio.h>

#include <cstdio>

#include "hostkit/win.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/help.h"

namespace stagecheck {

bool AloneOnItsConsole() {
    DWORD processes[2] = {0, 0};
    // The count of the processes attached, even when more than fit: 1 means only us.
    return ::GetConsoleProcessList(processes, 2) == 1;
}

int HelpUntilAKey() {
    PrintHelp();
    std::fputs("\nPress any key to close this window.\n", stdout);
    std::fflush(stdout);
    (void)_getwch();
    return kExitOk;
}

}  // namespace stagecheck
