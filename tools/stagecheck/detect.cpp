// The search: for each candidate port, each line rate (the configured one first) and each
// device number (the configured one first, then 1-99), one "warnings" query on axis 0,
// which changes nothing on the controller. Nothing else is sent before a controller has
// answered, and never a move, "tools findrange" or "warnings clear". A query waits only
// as long as its answer can take at that rate (probe.h), so a silent port costs what
// the line's speed dictates and no more.
#include "stagecheck/detect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/texts.h"
#include "config/judge.h"
#include "config/rules.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"
#include "stagecheck/ports.h"
#include "stagecheck/probe.h"

namespace stagecheck {

namespace {

constexpr std::int32_t kDeviceAxis = 0;  // the controller as a whole

std::string U(const std::wstring& w) {
    return hostkit::Utf8(w);
}

// Seconds to the millisecond below 10 s: the search's figures are read in milliseconds.
std::string Precise(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.3f s" : "%.1f s", s);
    return buf;
}

// ---- The settings in the file, as far as the search uses them -------------------------

struct Configured {
    std::wstring path;
    std::wstring port;
    std::int32_t rate = 0;    // 0: none, or not a line rate
    std::int32_t device = 0;  // 0: none, or outside 1-99
    std::int32_t axisX = 0;   // 0: none, or outside 1-9
    std::int32_t axisY = 0;
};

// The values as the driver will read them; one that it would not accept counts as none,
// so that the search then goes by its own order.
Configured ReadConfigured() {
    using ondak::SettingKey;
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    Configured c;
    c.path = stored.path;
    // Each value as the driver's load reads it (setupkit's reader gives them as stored).
    auto judged = [&stored](SettingKey key) {
        const int i = static_cast<int>(key);
        return ondak::JudgeValue(key, stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr);
    };
    auto number = [&judged](SettingKey key) -> std::int32_t {
        const ondak::KeyJudgement j = judged(key);
        return j.missing == ondak::Missing::No ? j.number : 0;
    };
    const ondak::KeyJudgement port = judged(SettingKey::PortName);
    c.port = port.missing == ondak::Missing::No ? hostkit::W(port.text) : std::wstring();
    const std::int32_t rate = number(SettingKey::BaudRate);
    c.rate = ondak::IsValidBaudRate(rate) ? rate : 0;
    const std::int32_t device = number(SettingKey::DeviceNumber);
    c.device = ondak::IsValidDeviceNumber(device) ? device : 0;
    const std::int32_t x = number(SettingKey::AxisX);
    const std::int32_t y = number(SettingKey::AxisY);
    c.axisX = ondak::IsValidAxisNumber(x) ? x : 0;
    c.axisY = ondak::IsValidAxisNumber(y) ? y : 0;
    return c;
}

// ---- The search ------------------------------------------------------------------------

struct AxisFound {
    std::int32_t axis = 0;
    bool exists = false;
    bool answered = false;  // both range queries were answered
    std::int32_t lower = 0;
    std::int32_t upper = 0;
};

struct Found {
    std::wstring port;
    std::uint32_t rate = 0;
    std::int32_t device = 0;
    std::string warnings;  // data of the "warnings" answer
    std::vector<AxisFound> axes;
    std::int32_t axisX = 0;  // proposed; 0 when fewer than two axes exist
    std::int32_t axisY = 0;
};

class Search {
  public:
    Search(const Options& o, const Configured& c) : o_(o), c_(c) {
        // After the configured rate the fastest first: their silence costs least.
        if (c.rate != 0) rates_.push_back(static_cast<std::uint32_t>(c.rate));
        for (auto r = std::rbegin(ondak::kValidBaudRates); r != std::rend(ondak::kValidBaudRates);
             ++r) {
            if (*r != c.rate) rates_.push_back(static_cast<std::uint32_t>(*r));
        }
        if (c.device != 0) devices_.push_back(c.device);
        for (std::int32_t d = ondak::kMinDeviceNumber; d <= ondak::kMaxDeviceNumber; ++d) {
            if (d != c.device) devices_.push_back(d);
        }
    }

    // The longest the search of one port can take: every query waited out, and for a
    // controller found at the last of them, its two range queries per axis.
    double PortBound() const {
        double total = 0;
        for (std::uint32_t rate : rates_) {
            for (std::int32_t device : devices_) {
                total += Wait(rate, device, kDeviceAxis, ondak::text::kCmdWarnings);
            }
        }
        for (std::int32_t axis = ondak::kMinAxisNumber; axis <= ondak::kMaxAxisNumber; ++axis) {
            total += 2 * Wait(rates_.back(), devices_.back(), axis, ondak::text::kCmdLimitMin);
        }
        return total;
    }
    std::size_t PortQueries() const { return rates_.size() * devices_.size(); }
    const std::vector<std::uint32_t>& Rates() const { return rates_; }
    const std::vector<std::int32_t>& Devices() const { return devices_; }

    // Searches one port; true when a controller answered there.
    bool Port(const std::wstring& name, Found* found) {
        ProbePort port;
        unsigned long error = 0;
        const PortState state = port.Open(name, rates_.front(), &error);
        if (state != PortState::Free) {
            Err(U(name) + ": " + PortStateText(state) + " (error " + std::to_string(error) +
                "): not searched");
            return false;
        }
        for (std::uint32_t rate : rates_) {
            if (!port.SetRate(rate)) {
                Err(U(name) + ": the rate " + std::to_string(rate) + " cannot be set");
                continue;
            }
            for (std::int32_t device : devices_) {
                if (Interrupted()) return false;
                Progress("searching " + U(name) + " at " + std::to_string(rate) + " baud, device " +
                         std::to_string(device) + ", " + Seconds(Since(start_)));
                const Answer a = Ask(port, rate, device, kDeviceAxis, ondak::text::kCmdWarnings);
                if (!a.accepted) continue;
                found->port = name;
                found->rate = rate;
                found->device = device;
                found->warnings = a.reply.data;
                Explore(port, found);
                return !Interrupted();
            }
        }
        return false;
    }

    int queries = 0;
    double waits = 0;  // the sum of the waits of the queries sent
    Clock::time_point start_ = Clock::now();

  private:
    static double Wait(std::uint32_t rate, std::int32_t device, std::int32_t axis,
                       const char* command) {
        ondak::CommandLine line;
        const int n = ondak::FormatCommandLine(device, axis, command, line);
        return QueryWait(rate, n > 0 ? n : 0);
    }

    Answer Ask(ProbePort& port, std::uint32_t rate, std::int32_t device, std::int32_t axis,
               const char* command) {
        ondak::CommandLine line;
        ondak::FormatCommandLine(device, axis, command, line);
        const double wait = Wait(rate, device, axis, command);
        const Answer a = port.Query(device, axis, command, wait);
        ++queries;
        waits += wait;
        if (o_.trace) {
            std::string sent(line);
            if (!sent.empty() && sent.back() == '\n') sent.pop_back();
            std::string heard;
            if (!a.sent) {
                heard = "not sent";
            } else if (a.accepted) {
                heard = "answer \"" + a.line + "\"";
            } else if (a.answered) {
                heard =
                    "not an answer from device " + std::to_string(device) + ": \"" + a.line + "\"";
            } else {
                heard =
                    a.line.empty() ? "silence" : std::to_string(a.line.size()) + " bytes, no line";
            }
            char ms[32];
            std::snprintf(ms, sizeof ms, " (%.1f ms)", a.seconds * 1000);
            Say("[probe] " + std::to_string(rate) + " " + sent + " -> " + heard + ms);
        }
        return a;
    }

    // Which axes exist ("BADAXIS" to a range query means none), with their ranges.
    void Explore(ProbePort& port, Found* f) {
        using namespace ondak::text;
        for (std::int32_t axis = ondak::kMinAxisNumber;
             axis <= ondak::kMaxAxisNumber && !Interrupted(); ++axis) {
            AxisFound x;
            x.axis = axis;
            const Answer lo = Ask(port, f->rate, f->device, axis, kCmdLimitMin);
            if (lo.accepted && std::strcmp(lo.reply.data, kBadAxisReply) == 0) {
                f->axes.push_back(x);
                continue;
            }
            const Answer hi = Ask(port, f->rate, f->device, axis, kCmdLimitMax);
            x.exists = lo.accepted || hi.accepted;
            x.answered =
                lo.accepted && hi.accepted && std::strcmp(hi.reply.data, kBadAxisReply) != 0;
            if (hi.accepted && std::strcmp(hi.reply.data, kBadAxisReply) == 0) x.exists = false;
            x.lower = ondak::LeadingInteger(lo.reply.data);
            x.upper = ondak::LeadingInteger(hi.reply.data);
            f->axes.push_back(x);
        }
        // The configured pair when both exist; otherwise the two lowest axes, X on the
        // higher one as the driver's defaults have it (X 2, Y 1).
        std::vector<std::int32_t> exist;
        for (const AxisFound& x : f->axes) {
            if (x.exists) exist.push_back(x.axis);
        }
        auto has = [&exist](std::int32_t a) {
            return std::find(exist.begin(), exist.end(), a) != exist.end();
        };
        if (c_.axisX != 0 && c_.axisY != 0 && c_.axisX != c_.axisY && has(c_.axisX) &&
            has(c_.axisY)) {
            f->axisX = c_.axisX;
            f->axisY = c_.axisY;
        } else if (exist.size() >= 2) {
            f->axisX = exist[1];
            f->axisY = exist[0];
        }
    }

    const Options& o_;
    const Configured& c_;
    std::vector<std::uint32_t> rates_;
    std::vector<std::int32_t> devices_;
};

// The process's open files (a serial port is one), from its handle table: the proof that
// the search left no port open, whatever else the process holds.
std::size_t FileHandles() {
    std::size_t n = 0;
    for (const hostkit::HandleInfo& h : hostkit::ListHandles()) {
        if (h.type == L"File") ++n;
    }
    return n;
}

std::string List(const std::vector<std::wstring>& names) {
    std::string s;
    for (const std::wstring& n : names) s += (s.empty() ? "" : ", ") + U(n);
    return s;
}

std::string RateList(const std::vector<std::uint32_t>& rates) {
    std::string s;
    for (std::uint32_t r : rates) s += (s.empty() ? "" : ", ") + std::to_string(r);
    return s + " baud";
}

std::string DeviceList(std::int32_t configured) {
    return configured != 0 ? std::to_string(configured) + " (configured), then the others of 1-99"
                           : std::string("1-99");
}

void Report(const Found& f) {
    EndProgress("");
    Result("found: device " + std::to_string(f.device) + " on " + U(f.port) + " at " +
           std::to_string(f.rate) + " baud");
    std::string axes;
    std::string none;
    for (const AxisFound& x : f.axes) {
        if (x.exists) {
            axes += (axes.empty() ? "" : ", ") + std::to_string(x.axis) +
                    (x.answered
                         ? " (" + std::to_string(x.lower) + " .. " + std::to_string(x.upper) + ")"
                         : std::string(" (range not answered)"));
        } else {
            none += (none.empty() ? "" : ", ") + std::to_string(x.axis);
        }
    }
    Result("  axes: " + (axes.empty() ? std::string("none") : axes) +
           (none.empty() ? "" : "; no axis " + none));
    const bool homing = f.warnings.find(ondak::text::kNeedsHoming) != std::string::npos;
    Result(std::string("  homing: ") +
           (homing
                ? "needed (" + std::string(ondak::text::kNeedsHoming) + " among the warnings \"" +
                      f.warnings + "\"); the driver homes it on its first open"
                : "not needed (warnings \"" + f.warnings + "\")"));
    Result("  settings for MetaMorph.ini:");
    Result("    [port]");
    Result("    name=" + U(f.port));
    Result("    baudrate=" + std::to_string(f.rate));
    Result("    [device]");
    Result("    number=" + std::to_string(f.device));
    if (f.axisX != 0) {
        Result("    axisX=" + std::to_string(f.axisX));
        Result("    axisY=" + std::to_string(f.axisY));
    } else {
        Result("    (fewer than two axes: no axisX/axisY to propose)");
    }
}

}  // namespace

int RunDetect(const Options& o, bool* written) {
    *written = false;
    const auto started = Clock::now();
    const Configured c = ReadConfigured();
    const std::size_t filesBefore = FileHandles();

    std::vector<std::wstring> candidates = o.ports;
    if (candidates.empty()) {
        for (const PortEntry& e : ListPorts(true)) {
            if (e.state == PortState::Free) {
                candidates.push_back(e.name);
            } else if (e.state == PortState::InUse) {
                Say(U(e.name) + ": in use by another program: not searched");
            }
        }
        // The configured port first: when the settings are right, it is found at once.
        const auto at = std::find_if(candidates.begin(), candidates.end(), [&c](const auto& n) {
            return !c.port.empty() && _wcsicmp(n.c_str(), c.port.c_str()) == 0;
        });
        if (at != candidates.end()) std::rotate(candidates.begin(), at, at + 1);
    }
    if (candidates.empty()) {
        Err("no free serial port to search (stagecheck ports lists them)");
        Say("result: no controller found");
        return kExitNothingFound;
    }

    Search search(o, c);
    Say("candidates: " + List(candidates));
    Say("order: rates " + RateList(search.Rates()) + "; device numbers " + DeviceList(c.device) +
        "; one \"" + ondak::text::kCmdWarnings + "\" query on axis 0 each");
    Say("the full search takes at most " +
        Seconds(search.PortBound() * static_cast<double>(candidates.size())) + " (" +
        std::to_string(search.PortQueries() * candidates.size()) +
        " queries; a query waits for the longest answer at its rate plus " +
        std::to_string(static_cast<int>(kAnswerMarginS * 1000)) + " ms)");

    std::vector<Found> found;
    for (const std::wstring& name : candidates) {
        if (Interrupted()) break;
        Found f;
        if (search.Port(name, &f)) {
            Report(f);
            found.push_back(f);
        }
    }
    const double took = Since(search.start_);
    EndProgress("searched: " + std::to_string(search.queries) + " queries in " + Precise(took) +
                " (their waits " + Precise(search.waits) + "); " + Precise(Since(started)) +
                " in all");
    if (o.trace) {
        Say("[probe] ports left open: " + std::to_string(ProbePort::OpenCount()) +
            "; file handles of the process: " + std::to_string(filesBefore) +
            " before the search, " + std::to_string(FileHandles()) + " after");
    }
    if (Interrupted()) {
        Err("interrupted (Ctrl+C): every port opened was closed");
        Say("result: interrupted");
        return kExitFailed;
    }
    if (found.empty()) {
        Err("no controller found on " + List(candidates) + " at " + RateList(search.Rates()) +
            " with device numbers 1-99");
        ErrMore(
            "check the cable and the controller's power; another program may hold the "
            "port (stagecheck ports)");
        Say("result: no controller found");
        return kExitNothingFound;
    }
    if (!o.write) {
        Say(found.size() == 1 ? "result: found (--write puts these settings into " + U(c.path) + ")"
                              : "result: " + std::to_string(found.size()) + " controllers found");
        return kExitOk;
    }
    if (found.size() > 1) {
        Err("--write: " + std::to_string(found.size()) +
            " controllers found; name the one to use with --port NAME: nothing written");
        Say("result: more than one controller found");
        return kExitAmbiguous;
    }
    const Found& f = found.front();
    // The same path as `config set`: each value judged by the driver's rules, then just
    // these keys written; "home on startup" and every other line stay as they are.
    std::vector<setupkit::KeyValue> values = {
        {ondak::SettingKey::PortName, f.port},
        {ondak::SettingKey::BaudRate, std::to_wstring(f.rate)},
        {ondak::SettingKey::DeviceNumber, std::to_wstring(f.device)},
    };
    if (f.axisX != 0) {
        values.push_back({ondak::SettingKey::AxisX, std::to_wstring(f.axisX)});
        values.push_back({ondak::SettingKey::AxisY, std::to_wstring(f.axisY)});
    }
    setupkit::SetRequest how;
    how.allUsers = o.allUsers;
    const setupkit::SetOutcome done = setupkit::SetSettings(values, how);
    PrintSetOutcome(done);
    if (done.status != kExitOk) {
        Say("result: the settings were not written");
        return done.status;
    }
    Say("written to " + U(c.path) +
        " (home on startup left as it was); now the open "
        "check through the driver:");
    *written = true;
    return kExitOk;
}

}  // namespace stagecheck
