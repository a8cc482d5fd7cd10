// stagecheck: a technician's console tool that loads Ondak.dll exactly as MetaMorph does
// (LoadLibrary by path, the eight exports by name, stdcall) and exercises the stage
// through it: the component catalogue, opening the driver with its start-up homing, the
// axes' ranges and positions, a move followed to its end, and watching the positions.
// Every message box of the driver is printed to the console when it appears, and with
// --trace every line the driver writes to the debug output, so a session's log tells the
// whole story. Run `stagecheck --help` for the commands and the exit statuses.
//
// The files, one job each, are mapped in README.md; the set-up engine under this console
// face is tools/setupkit.
//
// The driver's texts come from common/texts.h and its constants from the driver's own
// headers; driver/exports.h is not included (hostkit's typedefs stand for the exports).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "hostkit/win.h"
#include "stagecheck/commands.h"
#include "stagecheck/lone_console.h"

int wmain(int argc, wchar_t** argv) {
    // Lines end as a Windows program's do, CRLF, on a console and into a file or pipe.
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    ::SetConsoleOutputCP(CP_UTF8);
    // A double-click in Explorer: help that stays until it has been read.
    if (argc == 1 && stagecheck::AloneOnItsConsole()) return stagecheck::HelpUntilAKey();
    return stagecheck::Dispatch(argc, argv);
}
