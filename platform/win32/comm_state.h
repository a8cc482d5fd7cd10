// The platform's DCB and the seam's CommState (platform/os.h), copied field for field in
// either direction: no field is chosen here. The Win32 backend passes every line-control
// block through these, and so do the Windows-side tools that open a port themselves but
// set it up by the driver's rule (link/line_settings.h).
#pragma once

#include <windows.h>

#include "platform/os.h"

static_assert(sizeof(DCB) == 28, "the line-control block is 28 bytes");

namespace ondak::os {

inline void ToDcb(const CommState& s, DCB* d) {
    d->DCBlength = s.DCBlength;
    d->BaudRate = s.BaudRate;
    d->fBinary = s.fBinary;
    d->fParity = s.fParity;
    d->fOutxCtsFlow = s.fOutxCtsFlow;
    d->fOutxDsrFlow = s.fOutxDsrFlow;
    d->fDtrControl = s.fDtrControl;
    d->fDsrSensitivity = s.fDsrSensitivity;
    d->fTXContinueOnXoff = s.fTXContinueOnXoff;
    d->fOutX = s.fOutX;
    d->fInX = s.fInX;
    d->fErrorChar = s.fErrorChar;
    d->fNull = s.fNull;
    d->fRtsControl = s.fRtsControl;
    d->fAbortOnError = s.fAbortOnError;
    d->fDummy2 = s.fDummy2;
    d->wReserved = s.wReserved;
    d->XonLim = s.XonLim;
    d->XoffLim = s.XoffLim;
    d->ByteSize = s.ByteSize;
    d->Parity = s.Parity;
    d->StopBits = s.StopBits;
    d->XonChar = s.XonChar;
    d->XoffChar = s.XoffChar;
    d->ErrorChar = s.ErrorChar;
    d->EofChar = s.EofChar;
    d->EvtChar = s.EvtChar;
    d->wReserved1 = s.wReserved1;
}

inline void FromDcb(const DCB& d, CommState* s) {
    s->DCBlength = d.DCBlength;
    s->BaudRate = d.BaudRate;
    s->fBinary = d.fBinary;
    s->fParity = d.fParity;
    s->fOutxCtsFlow = d.fOutxCtsFlow;
    s->fOutxDsrFlow = d.fOutxDsrFlow;
    s->fDtrControl = d.fDtrControl;
    s->fDsrSensitivity = d.fDsrSensitivity;
    s->fTXContinueOnXoff = d.fTXContinueOnXoff;
    s->fOutX = d.fOutX;
    s->fInX = d.fInX;
    s->fErrorChar = d.fErrorChar;
    s->fNull = d.fNull;
    s->fRtsControl = d.fRtsControl;
    s->fAbortOnError = d.fAbortOnError;
    s->fDummy2 = d.fDummy2;
    s->wReserved = d.wReserved;
    s->XonLim = d.XonLim;
    s->XoffLim = d.XoffLim;
    s->ByteSize = d.ByteSize;
    s->Parity = d.Parity;
    s->StopBits = d.StopBits;
    s->XonChar = d.XonChar;
    s->XoffChar = d.XoffChar;
    s->ErrorChar = d.ErrorChar;
    s->EofChar = d.EofChar;
    s->EvtChar = d.EvtChar;
    s->wReserved1 = d.wReserved1;
}

}  // namespace ondak::os
