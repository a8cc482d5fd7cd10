// stagecheck started on a console of its own, as a double-click in Explorer starts it:
// the console closes with the program, so its help would flash by unread.
#pragma once

namespace stagecheck {

// Whether this process is the only one attached to its console (no command prompt
// started it).
bool AloneOnItsConsole();

// Prints the help and a line saying how to close the window, then waits for a key.
// Returns the exit status for a run without a command that asked for nothing else.
int HelpUntilAKey();

}  // namespace stagecheck
