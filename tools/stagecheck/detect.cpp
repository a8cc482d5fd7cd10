// detect's console face over the search (setupkit/search.h): the candidates and the
// configured values, the bound, a progress line drawn by the main thread while the workers
// search, each controller as it is found, a verdict per port, and the advice that follows
// from the verdicts. Ctrl+C cancels the search and keeps what it found.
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
#include "setupkit/configured_line.h"
#include "setupkit/describe.h"
#include "setupkit/found_settings.h"
#include "setupkit/plan.h"
#include "setupkit/ports.h"
#include "setupkit/search.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {

namespace {

std::string U(const std::wstring& w) {
    return hostkit::Utf8(w);
}

// Seconds to the millisecond below 10 s: the search's figures are read in milliseconds.
std::string Precise(double s) {
    // 9.5 gives "9.500 s" and 12.34 gives "12.3 s".
    char buf[32];
    std::snprintf(buf, sizeof buf, s < 10 ? "%.3f s" : "%.1f s", s);
    return buf;
}

// ---- The console face of the search ----------------------------------------------------

// What the workers told, queued for the main thread: the console is written from there
// only, so that printing never holds up a query.
class Events {
  public:
    Events() { ::InitializeCriticalSection(&lock_); }
    ~Events() { ::DeleteCriticalSection(&lock_); }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Called from the search's callback while the main thread may be in Take, hence the lock. The
    // line and the controller are taken by value, so a queued item does not depend on data the
    // worker goes on using.
    void Push(std::string line, bool found = false, setupkit::Controller c = {}) {
        ::EnterCriticalSection(&lock_);
        items_.push_back(Item{std::move(line), found, std::move(c)});
        ::LeaveCriticalSection(&lock_);
    }
    struct Item {
        std::string line;  // a trace line, or a port's "not searched" line for stderr
        bool found = false;
        setupkit::Controller controller;
    };
    // Empties the queue by a swap under the lock, which costs the same for one item or a thousand.
    // The caller prints after the lock is released, so a slow console does not block Push. Items
    // keep the order in which they were pushed.
    std::vector<Item> Take() {
        ::EnterCriticalSection(&lock_);
        std::vector<Item> items;
        items.swap(items_);
        ::LeaveCriticalSection(&lock_);
        return items;
    }

  private:
    CRITICAL_SECTION lock_;
    std::vector<Item> items_;
};

// Builds the trace text of one query: port, rate, command sent, what came back and the time it
// took. It reads through e.answer, e.port and e.batch, so it has to run inside the callback,
// before the event is gone.
std::string ProbeLine(const setupkit::SearchEvent& e) {
    ondak::CommandLine line;
    ondak::FormatCommandLine(e.device, e.axis, e.command, line);
    std::string sent(line);
    // The command's own newline would split the trace line in two.
    if (!sent.empty() && sent.back() == '\n') sent.pop_back();
    const setupkit::Answer& a = *e.answer;
    std::string heard;
    // The order of the tests matters: not sent comes first, then an accepted answer, then a line
    // that was not accepted. The last goes through Printable because its bytes can be anything.
    // What remains is silence or bytes that never made a line.
    if (!a.sent) {
        heard = "not sent";
    } else if (a.accepted) {
        heard = "answer \"" + a.line + "\"";
    } else if (a.answered) {
        heard = "not an answer from device " + std::to_string(e.device) + ": \"" +
                setupkit::Printable(a.line) + "\"";
    } else {
        heard = a.line.empty() ? "silence" : std::to_string(a.line.size()) + " bytes, no line";
    }
    char ms[32];
    std::snprintf(ms, sizeof ms, " (%.1f ms)", a.seconds * 1000);
    std::string text =
        "[probe] " + U(*e.port) + " " + std::to_string(e.rate) + " " + sent + " -> " + heard + ms;
    const setupkit::BatchOutcome* b = e.batch;
    // The last query of a batch is found by comparing addresses, so e.answer must point into
    // b->answers; a pointer to a copy would never match and the garbled bytes would go
    // unmentioned.
    if (b != nullptr && e.batchSize > 1) {
        text += " [batch of " + std::to_string(e.batchSize) + "]";
        // Bytes that are no answer cannot be told to one query: said once, after the last.
        if (b->garbled && !b->answers.empty() && &b->answers.back() == e.answer) {
            text += "\n[probe] " + U(*e.port) + " " + std::to_string(e.rate) +
                    " bytes that are no answer in that batch: \"" +
                    setupkit::Printable(b->garbledBytes) + "\"";
        }
    }
    return text;
}

// The process's open files (a serial port is one), from its handle table: the proof that
// the search left no port open, whatever else the process holds.
std::size_t FileHandles() {
    // The count takes in open files of every kind, so one figure says little by itself; RunDetect
    // takes it before and after the search and prints both.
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

// A full list is recognized by its length alone and is shortened to a range. With 5 configured it
// reads "5 (configured), then the others of 1-99"; a configured value of 0 stands for none. A
// shorter list is spelled out in search order, without marking the configured number.
std::string DeviceList(const std::vector<std::int32_t>& devices, std::int32_t configured) {
    if (devices.size() == static_cast<std::size_t>(ondak::kMaxDeviceNumber)) {
        return configured != 0
                   ? std::to_string(configured) + " (configured), then the others of 1-99"
                   : std::string("1-99");
    }
    std::string s;
    for (std::int32_t d : devices) s += (s.empty() ? "" : ", ") + std::to_string(d);
    return s;
}

void Report(const setupkit::Controller& f) {
    // The progress line is removed first, so that the block below stands as permanent lines.
    EndProgress("");
    Result("found: device " + std::to_string(f.device) + " on " + U(f.port) + " at " +
           std::to_string(f.rate) + " baud");
    Result("  found " + Precise(f.seconds) + " into the search, with its axes");
    Result("  axes: " + setupkit::AxesText(f));
    // The warnings are one string, so the homing flag is looked for anywhere inside it.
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
    // axisX of 0 means that there is no pair of axes to propose. axisY is not tested by itself: it
    // is taken as set whenever axisX is.
    if (f.axisX != 0) {
        Result("    axisX=" + std::to_string(f.axisX));
        Result("    axisY=" + std::to_string(f.axisY));
    } else {
        Result("    (fewer than two axes: no axisX/axisY to propose)");
    }
}

// The command that stores a controller found.
std::string StoreCommand(const setupkit::Controller& f) {
    // Built from FoundSettings, the same list that --write stores, so the printed command and
    // --write set the same keys to the same values.
    std::string command = "stagecheck config set";
    for (const setupkit::KeyValue& kv : setupkit::FoundSettings(f))
        command += " " + setupkit::KeyName(kv.key) + " " + U(kv.value);
    return command;
}

bool Named(const std::wstring& a, const std::wstring& b) {
    return setupkit::SamePort(a, b);
}

void PrintVerdicts(const std::vector<setupkit::PortResult>& results,
                   const setupkit::ConfiguredLine& c) {
    // No heading is printed for an empty list.
    if (results.empty()) return;
    Result("ports:");
    for (const setupkit::PortResult& r : results) {
        Result("  " + U(r.port) + (Named(c.port, r.port) ? " (configured)" : "") + ": " +
               setupkit::DescribePort(r));
    }
}

// The advice when no controller answered, from what the ports held.
void NothingFound(const std::vector<setupkit::PortResult>& results,
                  const std::vector<std::wstring>& candidates,
                  const setupkit::SearchRequest& request) {
    using setupkit::PortVerdict;
    std::vector<std::wstring> silent;
    std::vector<std::wstring> garbled;
    int searched = 0;
    for (const setupkit::PortResult& r : results) {
        // A port counts as searched once a single query went to it; one that could not be opened
        // adds nothing here.
        if (r.queries > 0) ++searched;
        if (r.verdict == PortVerdict::Silent) silent.push_back(r.port);
        if (r.verdict == PortVerdict::Garbled) garbled.push_back(r.port);
    }
    // With no query sent, nothing is known about cables or protocols, so the advice further down
    // is skipped.
    if (searched == 0) {
        Err("no port could be searched: " +
            (candidates.empty() ? std::string("no free serial port") : List(candidates)) +
            " (the list above says why; \"stagecheck ports\" shows every port)");
        return;
    }
    Err("no controller found on " + List(candidates) + " at " + RateList(request.rates) +
        " with device numbers " +
        (request.devices.size() == static_cast<std::size_t>(ondak::kMaxDeviceNumber)
             ? std::string("1-99")
             : DeviceList(request.devices, 0)));
    // Garbled and silent ports are told apart because they call for different steps: bytes that
    // decode at no rate point to another device, silence to the cable or the power. Both pieces of
    // advice can appear in one run.
    if (!garbled.empty()) {
        ErrMore(List(garbled) + (garbled.size() == 1 ? " answers" : " answer") +
                " with bytes that decode at no rate: another device is on " +
                (garbled.size() == 1 ? "that port" : "those ports") +
                " (or one that speaks another protocol), not the stage controller");
    }
    if (!silent.empty()) {
        ErrMore(List(silent) + (silent.size() == 1 ? " is" : " are") +
                " silent at every rate: check the cable and the controller's power");
    }
    ErrMore("another program may hold the port (stagecheck ports)");
}

}  // namespace

// Plans the search, follows it to its end, reports, and stores the result if --write asks for it.
// *written becomes true on the last path only, after a successful write; every earlier return
// leaves it false, so the caller can tell a stored controller from one that was merely found.
int RunDetect(const Options& o, bool* written) {
    *written = false;
    const auto started = Clock::now();
    // The values as the driver will read them; one it would not accept counts as none, so
    // that the search then goes by its own order.
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    const setupkit::ConfiguredLine c = setupkit::ConfiguredLineOf(stored);
    // Taken before the search opens a port, so that the trace can set it against the count
    // afterwards.
    const std::size_t filesBefore = FileHandles();

    setupkit::SearchLimits limits;
    limits.ports = o.ports;
    limits.rates = o.bauds;
    limits.devices = o.devices;
    limits.first = o.first;
    const setupkit::SearchPlan plan = setupkit::PlanSearch(c, limits);
    const setupkit::SearchRequest& request = plan.request;
    const std::vector<std::wstring>& candidates = request.ports;
    for (const setupkit::PortResult& r : plan.unsearched) {
        // Ports held by another program are announced at once; unsearched ports with another
        // verdict first show up in the list of ports.
        if (r.verdict == setupkit::PortVerdict::Held) {
            Say(U(r.port) + ": in use by another program: not searched");
        }
    }
    // With no candidates the search is not started at all, but the reasons for leaving ports out
    // are still printed.
    if (candidates.empty()) {
        PrintVerdicts(plan.unsearched, c);
        Err("no free serial port to search (stagecheck ports lists them)");
        Say("result: no controller found");
        return kExitNothingFound;
    }

    // Must stay declared before search: locals are destroyed in reverse order, and the callback
    // given to search keeps a reference to events.
    Events events;
    const bool trace = o.trace;
    setupkit::Search search(request, [&events, trace](const setupkit::SearchEvent& e) {
        using Kind = setupkit::SearchEvent::Kind;
        // Query lines are built only under --trace, which spares the workers the formatting and
        // the queue the extra items.
        if (e.kind == Kind::Query && trace) events.Push(ProbeLine(e));
        // The controller is copied into the queue, since the main thread prints it later.
        if (e.kind == Kind::Found) events.Push("", true, *e.controller);
        if (e.kind == Kind::PortDone && e.result->state != setupkit::PortState::Free) {
            // The leading "!" marks a line for stderr. Probe lines start with "[", so drain can
            // tell the two apart by the first character.
            events.Push("!" + U(e.result->port) + ": " + setupkit::PortStateText(e.result->state) +
                        " (error " + std::to_string(e.result->error) + "): not searched");
        }
    });
    std::string named;
    for (const std::wstring& n : candidates) {
        const std::wstring friendly = setupkit::FriendlyName(plan, n);
        named +=
            (named.empty() ? "" : ", ") + U(n) + (friendly.empty() ? "" : " (" + U(friendly) + ")");
    }
    Say("candidates: " + named);
    Say("order: rates " + RateList(request.rates) + "; device numbers " +
        DeviceList(request.devices, c.device) + "; one \"" + ondak::text::kCmdWarnings +
        "\" query on axis 0 each, a rate's queries sent back to back; every port at once");
    Say("the full search takes at most " + Seconds(search.Bound()) + " (" +
        std::to_string(search.PortQueries()) + " queries on each of " +
        std::to_string(candidates.size()) + (candidates.size() == 1 ? " port" : " ports") +
        ", searched side by side; the queries of a rate wait together for their time on the "
        "line and the longest answer, plus " +
        std::to_string(static_cast<int>(setupkit::kAnswerMarginS * 1000)) +
        " ms; a port that gives garbled bytes is asked one query at a time: up to " +
        Seconds(search.OneAtATimeBound()) + " more)");

    // Runs on the main thread: found controllers get their full block, marked lines go to Err
    // without their mark, and the rest goes to Say, so --quiet hides the probe lines.
    auto drain = [&events]() {
        for (const Events::Item& item : events.Take()) {
            if (item.found) {
                Report(item.controller);
            } else if (!item.line.empty() && item.line[0] == '!') {
                Err(item.line.substr(1));
            } else {
                Say(item.line);
            }
        }
    };
    search.Start();
    for (;;) {
        const bool done = search.Wait(100);
        // Cancel is requested once. The loop does not leave on it but goes on until Wait reports
        // the end, so what the workers still tell is printed as well.
        if (Interrupted() && !search.Cancelled()) search.Cancel();
        // Draining comes after Wait and before the break; the other way round, events queued
        // during the last wait would be lost.
        drain();
        if (done) break;
        const setupkit::SearchProgress p = search.Progress();
        Progress("searching " + std::to_string(candidates.size() - p.portsDone) + " of " +
                 std::to_string(candidates.size()) + (candidates.size() == 1 ? " port" : " ports") +
                 ", " + std::to_string(p.queries) + " queries, " + std::to_string(p.found) +
                 " found, " + Seconds(p.elapsed));
    }
    // Read afresh, because the loop breaks before taking the final figures.
    const setupkit::SearchProgress p = search.Progress();
    EndProgress("searched: " + std::to_string(p.queries) + " queries in " + Precise(p.elapsed) +
                " (their waits " + Precise(p.waits) + "); " + Precise(Since(started)) + " in all");
    if (p.repeats != 0) {
        Say("of them " + std::to_string(p.repeats) +
            " repeats of the configured device at the configured rate (one a second at most)");
    }
    if (o.trace) {
        Say("[probe] ports left open: " + std::to_string(setupkit::ProbePort::OpenCount()) +
            "; file handles of the process: " + std::to_string(filesBefore) +
            " before the search, " + std::to_string(FileHandles()) + " after");
    }
    // Searched and unsearched ports are merged and sorted, so the list covers both kinds in one
    // order.
    std::vector<setupkit::PortResult> results = search.Results();
    results.insert(results.end(), plan.unsearched.begin(), plan.unsearched.end());
    setupkit::SortByPort(&results);
    PrintVerdicts(results, c);
    const std::vector<setupkit::Controller> found = search.Found();
    // Tested before the empty result: an interrupted search that found nothing must not claim that
    // there is no controller. The status is kExitFailed even if some were found, and their store
    // commands are printed so that the finds are not lost.
    if (search.Cancelled()) {
        Err("interrupted (Ctrl+C): every port opened was closed");
        for (const setupkit::Controller& f : found) {
            ErrMore("found before the interruption: device " + std::to_string(f.device) + " on " +
                    U(f.port) + " at " + std::to_string(f.rate) +
                    " baud; to store it: " + StoreCommand(f));
        }
        Say(found.empty()
                ? std::string("result: interrupted")
                : "result: interrupted; " + std::to_string(found.size()) +
                      (found.size() == 1 ? " controller" : " controllers") + " found before it");
        return kExitFailed;
    }
    if (found.empty()) {
        NothingFound(results, candidates, request);
        Say("result: no controller found");
        return kExitNothingFound;
    }
    // Without --write several controllers are still a success. Two found give "2 controllers
    // found" and kExitOk here, but kExitAmbiguous below.
    if (!o.write) {
        Say(found.size() == 1
                ? "result: found (--write puts these settings into " + U(stored.path) + ")"
                : "result: " + std::to_string(found.size()) + " controllers found");
        return kExitOk;
    }
    // The choice is left to the user, since taking the first one could store the wrong stage. This
    // is checked before SetSettings, so nothing has been written yet.
    if (found.size() > 1) {
        Err("--write: " + std::to_string(found.size()) +
            " controllers found; name the one to use with --port NAME: nothing written");
        Say("result: more than one controller found");
        return kExitAmbiguous;
    }
    // The same path as `config set`: each value judged by the driver's rules, then just
    // these keys written; "home on startup" and every other line stay as they are.
    setupkit::SetRequest how;
    how.allUsers = o.allUsers;
    const setupkit::SetOutcome done =
        setupkit::SetSettings(setupkit::FoundSettings(found.front()), how);
    PrintSetOutcome(done);
    // A refused or failed write passes its own status on, and *written stays false.
    if (done.status != kExitOk) {
        Say("result: the settings were not written");
        return done.status;
    }
    Say("written to " + U(stored.path) +
        " (home on startup left as it was); now the open "
        "check through the driver:");
    *written = true;
    return kExitOk;
}

}  // namespace stagecheck
