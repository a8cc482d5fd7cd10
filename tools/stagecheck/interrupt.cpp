/*
 * Records console interrupts in one flag, which Interrupted and Pause poll.
 */
#include "stagecheck/interrupt.h"

#include "hostkit/win.h"

namespace stagecheck {
namespace {

volatile LONG g_interrupted = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // The exchange returns the old value: 0 the first time, so TRUE; later FALSE passes the event
    // to the default handler, which ends the process.
    return ::InterlockedExchange(&g_interrupted, 1) == 0 ? TRUE : FALSE;
}

}  // namespace

void CatchInterrupts() {
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
    return g_interrupted != 0;
}

void Pause(unsigned long ms) {
    for (unsigned long slept = 0; slept < ms && !Interrupted(); slept += 10) ::Sleep(10);
}

}  // namespace stagecheck
