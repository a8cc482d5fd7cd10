// The serial ports of this PC, as Windows lists them, and the state of each.
#pragma once

#include <string>
#include <vector>

#include "stagecheck/probe.h"

namespace stagecheck {

struct PortEntry {
    std::wstring name;      // "COM3"
    std::wstring registry;  // its device in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, or empty
    std::wstring target;    // what QueryDosDevice maps the name to, or empty
    PortState state = PortState::Missing;
    unsigned long error = 0;  // the Win32 error of the open or the set-up
};

// Every port named under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and every COM1-COM256 that
// QueryDosDevice knows, in the order of their numbers. With `probe` each is opened for a
// moment (and closed at once) to learn its state; nothing is sent.
std::vector<PortEntry> ListPorts(bool probe);

// `stagecheck ports`. Exit status 0, or kExitNothingFound when not one port was found.
int RunPorts();

}  // namespace stagecheck
