#include "stagecheck/line_check.h"

#include <algorithm>
#include <cstring>

#include "common/texts.h"
#include "setupkit/search.h"

namespace stagecheck {

int FindAnsweringDevice(const LineSettings& line) {
    setupkit::SearchRequest request;
    request.ports = {line.port};
    request.rates = {static_cast<std::uint32_t>(line.baud)};
    std::vector<std::int32_t> others = setupkit::SearchDevices({}, 0);
    others.erase(std::remove(others.begin(), others.end(), line.device), others.end());
    request.devices = others;
    request.first = true;
    request.explore = false;
    setupkit::Search search(request, nullptr);
    search.Run();
    const std::vector<setupkit::Controller> found = search.Found();
    return found.empty() ? 0 : found.front().device;
}

bool ListAxes(const LineSettings& line, std::vector<int>* axes) {
    ProbePort port;
    unsigned long error = 0;
    const auto rate = static_cast<std::uint32_t>(line.baud);
    if (port.Open(line.port, rate, &error) != PortState::Free) return false;
    const double wait = setupkit::CheckWait(rate, ondak::text::kCmdLimitMin);
    for (int axis = 1; axis <= 9; ++axis) {
        const Answer a = port.Query(line.device, axis, ondak::text::kCmdLimitMin, wait);
        if (!a.accepted) return false;
        if (std::strcmp(a.reply.data, ondak::text::kBadAxisReply) != 0) axes->push_back(axis);
    }
    return true;
}

}  // namespace stagecheck
