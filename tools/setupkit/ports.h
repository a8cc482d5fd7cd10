// The serial ports of this PC, as Windows lists them, and the state of each.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "setupkit/port_name.h"
#include "setupkit/probe.h"

namespace setupkit {

struct PortEntry {
    std::wstring name;      // "COM3"
    std::wstring registry;  // its device in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, or empty
    std::wstring target;    // what QueryDosDevice maps the name to, or empty
    std::wstring friendly;  // the adapter's name as Device Manager shows it, or empty
    PortState state = PortState::Missing;
    unsigned long error = 0;  // the Win32 error of the open or the set-up
};

// Every port named under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and every COM1-COM256 that
// QueryDosDevice knows, in the order of their numbers. With `probe` each is opened for a
// moment (and closed at once) to learn its state; nothing is sent.
std::vector<PortEntry> ListPorts(bool probe);

// The state of one port, by opening it for a moment (nothing is sent).
PortState LookAtPort(const std::wstring& name, unsigned long* error);

// The verdicts of a search (searched and unsearched ports) in the order ports are listed.
template <typename PortResults>
void SortByPort(PortResults* results) {
    std::stable_sort(results->begin(), results->end(),
                     [](const auto& a, const auto& b) { return PortBefore(a.port, b.port); });
}

}  // namespace setupkit
