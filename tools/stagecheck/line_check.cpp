#include "stagecheck/line_check.h"

#include <algorithm>
#include <cstring>

#include "common/texts.h"
#include "link/protocol.h"
#include "setupkit/search.h"

namespace stagecheck {
namespace {

// The wait for one answer here: at least as long as the slowest rate's answer takes, so
// that a controller pacing its answer at another rate than the line's is not taken for
// silence; a quarter second is still short beside the driver's 2 s.
constexpr double kCheckWaitS = 0.25;

double WaitFor(std::uint32_t rate, const char* command) {
    ondak::CommandLine out;
    const int n = ondak::FormatCommandLine(1, 0, command, out);
    return std::max(QueryWait(rate, n < 0 ? ondak::kLineBytes : n), kCheckWaitS);
}

}  // namespace

LineCheck CheckLine(const LineSettings& line) {
    LineCheck check;
    check.done = true;
    ProbePort port;
    const auto rate = static_cast<std::uint32_t>(line.baud);
    check.port = port.Open(line.port, rate, &check.error);
    if (check.port != PortState::Free) return check;
    const Answer a = port.Query(line.device, 0, ondak::text::kCmdWarnings,
                                WaitFor(rate, ondak::text::kCmdWarnings));
    check.answered = a.accepted;
    check.garbled = !a.accepted && !a.line.empty();
    if (a.accepted) check.warnings = a.reply.data;
    port.Close();
    return check;
}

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

bool HasWarning(const std::string& warnings, const char* code) {
    return warnings.find(code) != std::string::npos;
}

bool ListAxes(const LineSettings& line, std::vector<int>* axes) {
    ProbePort port;
    unsigned long error = 0;
    const auto rate = static_cast<std::uint32_t>(line.baud);
    if (port.Open(line.port, rate, &error) != PortState::Free) return false;
    const double wait = WaitFor(rate, ondak::text::kCmdLimitMin);
    for (int axis = 1; axis <= 9; ++axis) {
        const Answer a = port.Query(line.device, axis, ondak::text::kCmdLimitMin, wait);
        if (!a.accepted) return false;
        if (std::strcmp(a.reply.data, ondak::text::kBadAxisReply) != 0) axes->push_back(axis);
    }
    return true;
}

}  // namespace stagecheck
