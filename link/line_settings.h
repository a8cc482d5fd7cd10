// The serial line's settings as the driver sets them up, without any platform call:
// the driver's open (link/serial.cpp) and stagecheck's own look at a port both fill the
// line-control block through this one rule.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace ondak {

// Sets the line fields of `dcb`, a block as the port reported it: `rate` baud, 8 data
// bits, no parity, one stop bit, binary mode, no flow control in either direction, DTR
// and RTS held off, no error replacement, no null stripping, no abort on error. The
// special characters (Xon, Xoff, error, end of file, event) and the unused bits stay as
// the port has them.
void ApplyLineSettings(std::uint32_t rate, os::CommState* dcb);

}  // namespace ondak
