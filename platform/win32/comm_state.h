// The platform's DCB and the seam's CommState (platform/os.h), copied field for field in
// either direction: no field is chosen here. The Win32 backend passes every line-control
// block through these, and so do the Windows-side tools that open a port themselves but
// set it up by the driver's rule (link/line_settings.h).
#pragma once

#include <windows.h>

#include "platform/os.h"

static_assert(sizeof(DCB) == 28, "the line-control block is 28 bytes");

namespace ondak::os {

// Every field of one block into the other; the two have the same field names.
template <typename From, typename To>
void CopyCommState(const From& from, To* to) {
    to->DCBlength = from.DCBlength;
    to->BaudRate = from.BaudRate;
    to->fBinary = from.fBinary;
    to->fParity = from.fParity;
    to->fOutxCtsFlow = from.fOutxCtsFlow;
    to->fOutxDsrFlow = from.fOutxDsrFlow;
    to->fDtrControl = from.fDtrControl;
    to->fDsrSensitivity = from.fDsrSensitivity;
    to->fTXContinueOnXoff = from.fTXContinueOnXoff;
    to->fOutX = from.fOutX;
    to->fInX = from.fInX;
    to->fErrorChar = from.fErrorChar;
    to->fNull = from.fNull;
    to->fRtsControl = from.fRtsControl;
    to->fAbortOnError = from.fAbortOnError;
    to->fDummy2 = from.fDummy2;
    to->wReserved = from.wReserved;
    to->XonLim = from.XonLim;
    to->XoffLim = from.XoffLim;
    to->ByteSize = from.ByteSize;
    to->Parity = from.Parity;
    to->StopBits = from.StopBits;
    to->XonChar = from.XonChar;
    to->XoffChar = from.XoffChar;
    to->ErrorChar = from.ErrorChar;
    to->EofChar = from.EofChar;
    to->EvtChar = from.EvtChar;
    to->wReserved1 = from.wReserved1;
}

inline void ToDcb(const CommState& s, DCB* d) {
    CopyCommState(s, d);
}

inline void FromDcb(const DCB& d, CommState* s) {
    CopyCommState(d, s);
}

}  // namespace ondak::os
