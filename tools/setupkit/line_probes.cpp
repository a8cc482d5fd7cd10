/*
 * Answers follow-up questions about the configured line by talking to the port directly: its
 * state, which other device answers there, and which axes the configured device has. Each method
 * opens the port anew through the probe or the search.
 */
#include "setupkit/line_probes.h"

#include <algorithm>
#include <cstring>

#include "common/texts.h"
#include "setupkit/line_look.h"
#include "setupkit/probe.h"
#include "setupkit/search.h"

namespace setupkit {

LineLook PortProbes::Look() {
    return LookOf(CheckLine(line_));
}

int PortProbes::AnsweringDevice() {
    SearchRequest request;
    request.ports = {line_.port};
    request.rates = {static_cast<std::uint32_t>(line_.baud)};
    std::vector<std::int32_t> others = SearchDevices({}, 0);
    // The configured number is left out, so a result is always a different device; 0 means none
    // was found.
    others.erase(std::remove(others.begin(), others.end(), line_.device), others.end());
    request.devices = others;
    request.first = true;
    request.explore = false;
    Search search(request, nullptr);
    search.Run();
    const std::vector<Controller> found = search.Found();
    return found.empty() ? 0 : found.front().device;
}

bool PortProbes::ListAxes(std::vector<int>* axes) {
    ProbePort port;
    unsigned long error = 0;
    const auto rate = static_cast<std::uint32_t>(line_.baud);
    if (port.Open(line_.port, rate, &error) != PortState::Free) return false;
    const double wait = CheckWait(rate, ondak::text::kCmdLimitMin);
    for (int axis = 1; axis <= 9; ++axis) {
        const Answer a = port.Query(line_.device, axis, ondak::text::kCmdLimitMin, wait);
        if (!a.accepted) return false;
        // An accepted answer other than the bad-axis reply counts as an axis: if 3 to 9 give that
        // reply, 1 and 2 are listed.
        if (std::strcmp(a.reply.data, ondak::text::kBadAxisReply) != 0) axes->push_back(axis);
    }
    return true;
}

}  // namespace setupkit
