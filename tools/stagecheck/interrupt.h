// Ctrl+C: the first one asks for a clean stop (the driver is closed, ports are closed); a
// second one ends the program at once, for a driver call that does not return.
#pragma once

namespace stagecheck {

void CatchInterrupts();
bool Interrupted();
// Sleeps up to `ms` milliseconds, waking early on Ctrl+C.
void Pause(unsigned long ms);

}  // namespace stagecheck
