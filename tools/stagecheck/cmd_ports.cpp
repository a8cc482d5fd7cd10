// stagecheck ports: the serial ports of this PC and the state of each (setupkit/ports.h),
// with each adapter's name as Device Manager shows it.
#include <algorithm>
#include <string>

#include "hostkit/hostkit.h"
#include "setupkit/ports.h"
#include "stagecheck/commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

// Takes one snapshot of the port list and prints it as aligned rows, each with the port's state
// and where the port was found, then a summary counted from the same snapshot. It uses neither the
// options nor the session, so no driver is opened here. An empty list is an error with its own
// exit status.
std::string U(const std::wstring& w) {
    return hostkit::Utf8(w);
}

int RunPortsCommand(const Options&, Session&) {
    using setupkit::PortEntry;
    using setupkit::PortState;
    const std::vector<PortEntry> list = setupkit::ListPorts(true);
    if (list.empty()) {
        Err("no serial ports found (none under HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM, and "
            "QueryDosDevice knows none of COM1-COM256)");
        return kExitNothingFound;
    }
    Say("serial ports (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM and QueryDosDevice):");
    std::size_t width = 0;
    for (const PortEntry& e : list) width = std::max(width, e.name.size());
    for (const PortEntry& e : list) {
        std::string row = "  " + U(e.name);
        // Pads to the indent, the longest name and a gap of two: with COM3 and COM12 the width is
        // 5, so both names are filled to 9 characters and the states line up.
        row.resize(2 + width + 2, ' ');
        std::string state = setupkit::PortStateText(e.state);
        if (e.state != PortState::Free) state += " (error " + std::to_string(e.error) + ")";
        row += state;
        std::string source;
        if (!e.registry.empty()) source += "registry: " + U(e.registry);
        // The separator goes in only when something precedes it, so a port without a registry
        // entry reads "device: ...; not in the registry".
        if (!e.target.empty()) source += (source.empty() ? "" : "; ") + ("device: " + U(e.target));
        if (e.registry.empty()) {
            source += (source.empty() ? "" : "; ") + std::string("not in the registry");
        }
        // The adapter's name as Device Manager shows it, "USB Serial Port (COM4)".
        Result(row + "   [" + source + "]" + (e.friendly.empty() ? "" : "  " + U(e.friendly)));
    }
    const auto free = std::count_if(list.begin(), list.end(),
                                    [](const PortEntry& e) { return e.state == PortState::Free; });
    const auto held = std::count_if(list.begin(), list.end(),
                                    [](const PortEntry& e) { return e.state == PortState::InUse; });
    // Ports in a state other than Free or InUse count in the total alone, so the two figures need
    // not add up to it.
    Say(std::to_string(list.size()) + " ports: " + std::to_string(free) + " free, " +
        std::to_string(held) +
        " in use by another program (its open is refused with access "
        "denied); detect searches the free ones");
    return 0;
}

}  // namespace

extern const Command kPortsCommand = {
    "ports",
    0,
    false,
    nullptr,
    RunPortsCommand,
    {
        {"ports", "the serial ports: free, held by another program, or not usable"},
    }};

}  // namespace stagecheck
