// What to search, from the settings and the user's narrowing: the candidate ports (every
// free port of this PC, the configured one first; or just the ports named), the rates and
// device numbers in their order, and a result for each listed port that cannot be searched
// (held, not usable, missing), so that no port, above all the configured one, is left out
// without a word. detect and the set-up window plan their searches here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setupkit/ports.h"
#include "setupkit/search.h"

namespace setupkit {

// The settings as far as the search uses them; a value the driver would not accept is 0
// (or an empty port), so that the search goes by its own order there.
struct ConfiguredLine {
    std::wstring port;
    std::uint32_t rate = 0;
    std::int32_t device = 0;
    std::int32_t axisX = 0;
    std::int32_t axisY = 0;
};

// The user's narrowing; each empty list means every one.
struct SearchLimits {
    std::vector<std::wstring> ports;
    std::vector<std::uint32_t> rates;
    std::vector<std::int32_t> devices;
    bool first = false;
};

struct SearchPlan {
    SearchRequest request;
    std::vector<PortResult> unsearched;  // listed (or configured) ports that are not searched
    std::vector<PortEntry> listed;       // the ports of this PC, when they were listed
};

// The adapter's name as Device Manager shows it ("USB Serial Port (COM4)"), or empty.
std::wstring FriendlyName(const SearchPlan& plan, const std::wstring& port);

// Lists the ports (opening each for a moment) unless `limits` names them.
SearchPlan PlanSearch(const ConfiguredLine& configured, const SearchLimits& limits);

// The verdict of a port that is not searched, from the state its open found.
PortResult Unsearched(const std::wstring& port, PortState state, unsigned long error);

// The same port name (letter case aside); false for an empty name.
bool SamePort(const std::wstring& a, const std::wstring& b);

}  // namespace setupkit
