/*
 * Turns the settings and the user's limits into one search request. When no ports are named, it
 * opens this PC's ports briefly, queues the free ones and keeps a ready-made result for each of
 * the others. Named ports go into the request unopened, and the rates and device numbers are put
 * in order either way.
 */
#include "setupkit/plan.h"

#include <algorithm>

#include "hostkit/win.h"
#include "setupkit/line_look.h"

namespace setupkit {

bool SamePort(const std::wstring& a, const std::wstring& b) {
    // Two empty names would compare equal, so an unset port is ruled out first.
    return !a.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

PortResult Unsearched(const std::wstring& port, PortState state, unsigned long error) {
    PortResult r;
    r.port = port;
    r.state = state;
    r.error = error;
    if (error != 0) r.errorText = WindowsError(error);
    r.verdict = state == PortState::InUse       ? PortVerdict::Held
                : state == PortState::NotSerial ? PortVerdict::NotSerial
                                                : PortVerdict::NotSearched;
    // Missing and Failed end up here, as does any state without a verdict of its own.
    if (r.verdict == PortVerdict::NotSearched) r.why = PortStateText(state);
    return r;
}

SearchPlan PlanSearch(const ConfiguredLine& c, const SearchLimits& limits) {
    SearchPlan plan;
    SearchRequest& q = plan.request;
    q.ports = limits.ports;
    if (q.ports.empty()) {
        bool configuredListed = false;
        plan.listed = ListPorts(true);
        for (const PortEntry& e : plan.listed) {
            // Noted before the state is checked, so that a listed but held configured port is not
            // opened and reported a second time below.
            configuredListed = configuredListed || SamePort(c.port, e.name);
            if (e.state == PortState::Free) {
                q.ports.push_back(e.name);
            } else {
                plan.unsearched.push_back(Unsearched(e.name, e.state, e.error));
            }
        }
        if (!c.port.empty() && !configuredListed) {
            unsigned long error = 0;
            const PortState state = LookAtPort(c.port, &error);
            if (state == PortState::Free) {
                q.ports.push_back(c.port);
            } else {
                // In front, so that the configured port's trouble is reported first.
                plan.unsearched.insert(plan.unsearched.begin(), Unsearched(c.port, state, error));
            }
        }
        // The configured port first: when the settings are right, it is found at once.
        const auto at = std::find_if(q.ports.begin(), q.ports.end(),
                                     [&c](const std::wstring& n) { return SamePort(c.port, n); });
        // Only this port moves: COM2, COM5, COM7 with COM5 configured becomes COM5, COM2, COM7.
        if (at != q.ports.end()) std::rotate(q.ports.begin(), at, at + 1);
    }
    q.rates = SearchRates(limits.rates, c.rate);
    q.devices = SearchDevices(limits.devices, c.device);
    q.configuredRate = c.rate;
    q.configuredDevice = c.device;
    q.configuredAxisX = c.axisX;
    q.configuredAxisY = c.axisY;
    q.first = limits.first;
    return plan;
}

std::wstring FriendlyName(const SearchPlan& plan, const std::wstring& port) {
    for (const PortEntry& e : plan.listed) {
        if (SamePort(e.name, port)) return e.friendly;
    }
    // Also the result whenever the limits named the ports, as nothing was listed then.
    return std::wstring();
}

}  // namespace setupkit
