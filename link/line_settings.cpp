/*
 * Overwrites the framing and flow-control fields of a line-control block in memory; the caller
 * still has to hand it to the port, and the rate is stored unchecked.
 */
#include "link/line_settings.h"

namespace ondak {

void ApplyLineSettings(std::uint32_t rate, os::CommState* dcb) {
    dcb->DCBlength = 28;  // the platform's DCB size
    dcb->BaudRate = rate;
    dcb->fBinary = 1;
    dcb->fParity = 0;
    dcb->fOutxCtsFlow = 0;
    dcb->fOutxDsrFlow = 0;
    dcb->fDtrControl = 0;  // DTR_CONTROL_DISABLE
    dcb->fDsrSensitivity = 0;
    dcb->fTXContinueOnXoff = 1;
    dcb->fOutX = 0;
    dcb->fInX = 0;
    dcb->fErrorChar = 0;
    dcb->fNull = 0;
    dcb->fRtsControl = 0;  // RTS_CONTROL_DISABLE
    dcb->fAbortOnError = 0;
    dcb->wReserved = 0;
    // With flow control off both ways, these limits trigger nothing.
    dcb->XonLim = 0;
    dcb->XoffLim = 0;
    dcb->ByteSize = 8;
    dcb->Parity = 0;    // NOPARITY
    dcb->StopBits = 0;  // ONESTOPBIT
}

}  // namespace ondak
