#include "setupkit/describe.h"

#include <cstdio>

#include "setupkit/line_look.h"

namespace setupkit {

const char* VerdictText(PortVerdict verdict) {
    switch (verdict) {
        case PortVerdict::Found:
            return "controller found";
        case PortVerdict::Silent:
            return "silent at every rate";
        case PortVerdict::Garbled:
            return "bytes that decode at no rate (another device, or the wrong protocol)";
        case PortVerdict::Held:
            return "held by another program";
        case PortVerdict::NotSerial:
            return "not usable as a serial port";
        case PortVerdict::NotSearched:
            break;
    }
    // Reached by NotSearched and by a value outside the enum, so the result is never null.
    return "not searched";
}

std::string AxesText(const Controller& f) {
    std::string axes;
    std::string none;
    for (const AxisFound& x : f.axes) {
        if (x.exists) {
            // The comma goes before each entry but the first, so the list needs no trimming at its
            // end. An axis that exists but gave no range is still listed, with a note in place of
            // the numbers.
            axes += (axes.empty() ? "" : ", ") + std::to_string(x.axis) +
                    (x.answered
                         ? " (" + std::to_string(x.lower) + " .. " + std::to_string(x.upper) + ")"
                         : std::string(" (range not answered)"));
        } else {
            none += (none.empty() ? "" : ", ") + std::to_string(x.axis);
        }
    }
    // With no existing axis and 1 and 2 missing this gives "none; no axis 1, 2".
    return (axes.empty() ? std::string("none") : axes) + (none.empty() ? "" : "; no axis " + none);
}

namespace {

std::string AxisList(const Controller& f) {
    std::string axes;
    for (const AxisFound& x : f.axes) {
        if (x.exists) axes += (axes.empty() ? "" : ", ") + std::to_string(x.axis);
    }
    return axes.empty() ? "no axes" : "axes " + axes;
}

std::string RateList(const std::vector<std::uint32_t>& rates) {
    std::string s;
    for (std::uint32_t r : rates) s += (s.empty() ? "" : ", ") + std::to_string(r);
    return s;
}

}  // namespace

std::string DescribePort(const PortResult& r) {
    std::string text = VerdictText(r.verdict);
    switch (r.verdict) {
        case PortVerdict::Found:
            for (std::size_t i = 0; i < r.found.size(); ++i) {
                const Controller& c = r.found[i];
                text += std::string(i == 0 ? ": " : "; ") + "device " + std::to_string(c.device) +
                        " at " + std::to_string(c.rate) + " baud, " + AxisList(c);
            }
            if (!r.why.empty()) text += " (not searched further: " + r.why + ")";
            break;
        case PortVerdict::Garbled:
            text +=
                ": at " + RateList(r.garbledRates) + " baud, e.g. \"" + Printable(r.garbled) + "\"";
            break;
        case PortVerdict::Held:
        case PortVerdict::NotSerial:
            // The code and, where Windows was asked, its words.
            text +=
                " (" +
                (r.errorText.empty() ? "Windows error " + std::to_string(r.error) : r.errorText) +
                ")";
            break;
        case PortVerdict::NotSearched:
            text += ": " + (r.why.empty() ? std::string("unknown") : r.why);
            break;
        case PortVerdict::Silent:
            break;
    }
    if (r.queries > 0) {
        char took[64];
        std::snprintf(took, sizeof took, " [%d queries, %.1f s]", r.queries, r.seconds);
        text += took;
    }
    return text;
}

}  // namespace setupkit
