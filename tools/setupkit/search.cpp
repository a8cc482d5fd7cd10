#include "setupkit/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/texts.h"
#include "config/rules.h"
#include "hostkit/win.h"
#include "link/protocol.h"
#include "setupkit/ports.h"

namespace setupkit {

namespace {

using Clock = std::chrono::steady_clock;

// Added to every query in the bound: the platform's calls around the wait (purge, write,
// time-outs, read) and the switching between the workers of a busy PC.
constexpr double kQueryOverheadS = 0.002;
// The most that a controller's time per line may add to each of its axis queries.
constexpr double kMostLatencyS = 1.0;
// The longest a late controller is given to answer once alone, after its batch.
constexpr double kSettleS = 2.0;

CRITICAL_SECTION* Lock(void* p) {
    return static_cast<CRITICAL_SECTION*>(p);
}

// Holds the critical section for the length of a scope. The same thread may enter it again, so a
// listener, which is called with it held, can still call Progress() or Cancel().
class Held {
  public:
    explicit Held(void* lock) : lock_(Lock(lock)) { ::EnterCriticalSection(lock_); }
    ~Held() { ::LeaveCriticalSection(lock_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    CRITICAL_SECTION* lock_;
};

}  // namespace

// Formats the command only to learn its length, from which QueryWait works out the time. A command
// that cannot be formatted counts as zero bytes.
double StepWait(std::uint32_t rate, std::int32_t device, std::int32_t axis, const char* command) {
    ondak::CommandLine line;
    const int n = ondak::FormatCommandLine(device, axis, command, line);
    return QueryWait(rate, n > 0 ? n : 0);
}

// What a thread needs to find its port. The Search owns it and deletes it only in its destructor,
// after the wait for all workers.
struct Search::Worker {
    Search* search = nullptr;
    std::size_t index = 0;
    HANDLE thread = nullptr;
};

Search::Search(SearchRequest request, SearchListener listener)
    : request_(std::move(request)), listener_(std::move(listener)) {
    auto* lock = new CRITICAL_SECTION;
    ::InitializeCriticalSection(lock);
    lock_ = lock;
    // A manual-reset event: once set it stays set, so any number of Wait() calls return at once
    // afterwards.
    done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Sized once and never resized, because events carry pointers to its elements and workers hold
    // references to them.
    results_.resize(request_.ports.size());
    for (std::size_t i = 0; i < results_.size(); ++i) results_[i].port = request_.ports[i];
}

// The order matters: the workers use the lock and the event to the end, so these go only after the
// wait. A search never started has nothing to wait for.
Search::~Search() {
    Cancel();
    if (started_) Wait(INFINITE);
    for (Worker* w : workers_) {
        if (w->thread != nullptr) ::CloseHandle(w->thread);
        delete w;
    }
    ::CloseHandle(done_);
    ::DeleteCriticalSection(Lock(lock_));
    delete Lock(lock_);
}

void Search::Start() {
    if (started_) return;
    started_ = true;
    start_ = Clock::now().time_since_epoch().count();
    // Set to the full count before any thread exists. Counted up thread by thread, it could fall
    // to 0 when the first port ends early, and Wait() would return too soon.
    running_ = static_cast<long>(results_.size());
    // With no ports no worker will ever set the event, so it is set here.
    if (running_ == 0) {
        ::SetEvent(done_);
        return;
    }
    for (std::size_t i = 0; i < results_.size(); ++i) {
        auto* w = new Worker;
        w->search = this;
        w->index = i;
        workers_.push_back(w);
    }
    for (Worker* w : workers_) {
        w->thread = ::CreateThread(nullptr, 0, WorkerMain, w, 0, nullptr);
        // Without a thread of its own the port is searched here, in turn.
        if (w->thread == nullptr) WorkerMain(w);
    }
}

// The decrement is atomic, so with three ports exactly one worker sees 0 and sets the event,
// whatever order they end in.
unsigned long __stdcall Search::WorkerMain(void* p) {
    auto* w = static_cast<Worker*>(p);
    Search* s = w->search;
    s->SearchPort(w->index);
    if (::InterlockedDecrement(&s->running_) == 0) ::SetEvent(s->done_);
    return 0;
}

// Wait(0) just looks. It must not be called without a limit from the listener: the worker making
// that call could then never end.
bool Search::Wait(unsigned long ms) {
    if (!started_) return true;
    return ::WaitForSingleObject(done_, ms) == WAIT_OBJECT_0;
}

void Search::Run() {
    Start();
    Wait(INFINITE);
}

void Search::Cancel() {
    ::InterlockedExchange(&cancelled_, 1);
    StopAll("interrupted");
}

// Only the first reason is kept. It is written before stop_ is set, and both under the lock, so
// whoever sees the flag under the lock also finds the reason. A Cancel() after an earlier stop
// still sets cancelled_.
void Search::StopAll(const std::string& why) {
    Held held(lock_);
    if (stop_ != 0) return;
    stopWhy_ = why;
    ::InterlockedExchange(&stop_, 1);
}

bool Search::Cancelled() const {
    return cancelled_ != 0;
}

bool Search::Stopping() const {
    if (stop_ != 0) return true;
    // Running out of time sets no flag; each worker notices it by itself, between two queries.
    return request_.maxSeconds > 0 && Elapsed() >= request_.maxSeconds;
}

double Search::Elapsed() const {
    if (!started_) return 0;
    const Clock::time_point start{Clock::duration(start_)};
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pointers in an event may be to locals of the worker, so a listener must copy what it wants
// to keep.
void Search::Tell(const SearchEvent& e) {
    // One call at a time, from whichever worker.
    Held held(lock_);
    if (listener_) listener_(e);
}

SearchProgress Search::Progress() const {
    Held held(lock_);
    SearchProgress p = progress_;
    p.elapsed = Elapsed();
    return p;
}

std::vector<Controller> Search::Found() const {
    std::vector<Controller> all;
    for (const PortResult& r : results_) all.insert(all.end(), r.found.begin(), r.found.end());
    return all;
}

// With 5 rates and 4 devices this is 20. Repeats of the configured pair and the axis queries are
// not counted.
std::size_t Search::PortQueries() const {
    return request_.rates.size() * request_.devices.size();
}

namespace {

int QueryBytes(std::int32_t device, std::int32_t axis, const char* command) {
    ondak::CommandLine line;
    return std::max(0, ondak::FormatCommandLine(device, axis, command, line));
}

}  // namespace

double Search::Bound() const {
    double total = 0;
    const bool configured = request_.configuredRate != 0 && request_.configuredDevice != 0 &&
                            std::find(request_.rates.begin(), request_.rates.end(),
                                      request_.configuredRate) != request_.rates.end() &&
                            std::find(request_.devices.begin(), request_.devices.end(),
                                      request_.configuredDevice) != request_.devices.end();
    const double single = configured ? StepWait(request_.configuredRate, request_.configuredDevice,
                                                kDeviceAxis, ondak::text::kCmdWarnings) +
                                           kQueryOverheadS
                                     : 0;
    total += single;
    for (std::uint32_t rate : request_.rates) {
        int bytes = 0;
        int n = 0;
        for (std::int32_t device : request_.devices) {
            if (configured && rate == request_.configuredRate &&
                device == request_.configuredDevice) {
                continue;
            }
            bytes += QueryBytes(device, kDeviceAxis, ondak::text::kCmdWarnings);
            ++n;
        }
        if (n == 0) continue;
        total += static_cast<double>((bytes + kLongestAnswerBytes) * kBitsPerByte) / rate +
                 kAnswerMarginS + n * kQueryOverheadS / 4;
    }
    // The configured pair once a second between two batches, and once more for the second
    // it began.
    if (configured) total += (std::floor(total / kAskAgainEveryS) + 1) * single;
    if (request_.explore && !request_.rates.empty() && !request_.devices.empty()) {
        for (std::int32_t axis = ondak::kMinAxisNumber; axis <= ondak::kMaxAxisNumber; ++axis) {
            total += 2 * (StepWait(request_.rates.back(), request_.devices.back(), axis,
                                   ondak::text::kCmdLimitMin) +
                          kQueryOverheadS);
        }
    }
    return total;
}

double Search::OneAtATimeBound() const {
    double total = 0;
    for (std::uint32_t rate : request_.rates) {
        for (std::int32_t device : request_.devices) {
            total +=
                StepWait(rate, device, kDeviceAxis, ondak::text::kCmdWarnings) + kQueryOverheadS;
        }
    }
    return total;
}

double Search::Latency(const Batch& batch, const BatchOutcome& out, const Answer& a) const {
    // How much later than its bytes' time on the line the answer came: a controller that
    // needs time per line gets that much more for each of its axis queries.
    int bytes = 0;
    for (std::size_t i = 0; i < batch.devices.size(); ++i) {
        bytes += QueryBytes(batch.devices[i], kDeviceAxis, ondak::text::kCmdWarnings);
        if (&out.answers[i] == &a) break;
    }
    const double wire =
        static_cast<double>((bytes + static_cast<int>(a.line.size()) + 2) * kBitsPerByte) /
        batch.rate;
    return std::min(kMostLatencyS, std::max(0.0, a.seconds - wire));
}

BatchOutcome Search::AskBatch(std::size_t index, ProbePort& port, const Batch& batch, bool purge) {
    std::vector<Addressed> queries;
    for (std::int32_t d : batch.devices) queries.push_back(Addressed{d, kDeviceAxis});
    return AskQueries(index, port, batch.rate, queries, ondak::text::kCmdWarnings, batch.again,
                      purge);
}

BatchOutcome Search::AskQueries(std::size_t index, ProbePort& port, std::uint32_t rate,
                                const std::vector<Addressed>& queries, const char* command,
                                bool again, bool purge, double extraS) {
    PortResult& r = results_[index];
    // A controller's range queries end only by Cancel(): --first and the time allowed stop
    // the search, not the reading of what was found.
    const bool axes = command != ondak::text::kCmdWarnings;
    const BatchOutcome out = RunQueries(
        port, rate, queries, command, purge,
        [this, axes]() { return axes ? cancelled_ != 0 : Stopping(); }, extraS);
    r.queries += out.sent;
    {
        Held held(lock_);
        progress_.queries += out.sent;
        progress_.repeats += again ? out.sent : 0;
        progress_.waits += out.wait;
    }
    const double now = Elapsed();
    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (!out.answers[i].sent) continue;
        SearchEvent e;
        e.kind = SearchEvent::Kind::Query;
        e.port = &r.port;
        e.rate = rate;
        e.device = queries[i].device;
        e.axis = queries[i].axis;
        e.command = command;
        e.again = again;
        e.answer = &out.answers[i];
        e.wait = out.wait;
        e.batch = &out;
        e.batchSize = queries.size();
        e.elapsed = now;
        Tell(e);
    }
    return out;
}

void Search::SearchPort(std::size_t index) {
    PortResult& r = results_[index];
    auto finish = [this, &r](PortVerdict verdict, const std::string& why) {
        r.verdict = verdict;
        r.why = why;
        r.seconds = Elapsed();
        {
            Held held(lock_);
            ++progress_.portsDone;
        }
        SearchEvent e;
        e.kind = SearchEvent::Kind::PortDone;
        e.port = &r.port;
        e.result = &r;
        e.elapsed = r.seconds;
        Tell(e);
    };
    if (request_.rates.empty() || request_.devices.empty()) {
        finish(PortVerdict::NotSearched, "no rate or device number to try");
        return;
    }
    ProbePort port;
    r.state = port.Open(r.port, request_.rates.front(), &r.error);
    switch (r.state) {
        case PortState::Free:
            break;
        case PortState::InUse:
            finish(PortVerdict::Held, "");
            return;
        case PortState::NotSerial:
            finish(PortVerdict::NotSerial, "");
            return;
        case PortState::Missing:
        case PortState::Failed:
            finish(PortVerdict::NotSearched, PortStateText(r.state));
            return;
    }

    PortPlan plan(request_.rates, request_.devices, request_.configuredRate,
                  request_.configuredDevice);
    bool complete = false;
    std::string failed;
    std::uint32_t lineRate = 0;  // the rate of the last batch: its late answers are kept
    for (;;) {
        if (Stopping()) break;
        Batch batch;
        if (!plan.Next(Elapsed(), &batch)) {
            complete = true;
            break;
        }
        if (!port.SetRate(batch.rate)) {
            failed = "the rate " + std::to_string(batch.rate) + " cannot be set";
            break;
        }
        const BatchOutcome out = AskBatch(index, port, batch, batch.rate != lineRate);
        lineRate = batch.rate;
        if (out.failed) {
            // The handle fails: the adapter was unplugged, or the port closed under us. What
            // came before is not taken as an answer.
            failed = "the port stopped working (Windows refused a read or write)";
            break;
        }
        if (out.stopped) break;
        BatchHeard heard;
        heard.garbled = out.garbled;
        // Each answer for the device it names, asked or not; a device outside the search's
        // list is left to the plan, which does not count it.
        std::vector<std::pair<std::int32_t, const Answer*>> named;
        for (std::size_t i = 0; i < batch.devices.size(); ++i) {
            if (out.answers[i].accepted) named.emplace_back(batch.devices[i], &out.answers[i]);
        }
        for (const Answer& a : out.unasked) named.emplace_back(a.reply.device, &a);
        for (const auto& n : named) heard.answered.push_back(n.first);
        if (out.garbled) {
            if (std::find(r.garbledRates.begin(), r.garbledRates.end(), batch.rate) ==
                r.garbledRates.end()) {
                r.garbledRates.push_back(batch.rate);
            }
            if (r.garbled.empty()) r.garbled = out.garbledBytes;
        }
        plan.Took(batch, heard);
        bool stopNow = false;
        for (const auto& n : named) {
            const std::int32_t device = n.first;
            if (std::find(request_.devices.begin(), request_.devices.end(), device) ==
                request_.devices.end()) {
                continue;
            }
            const bool again =
                std::any_of(r.found.begin(), r.found.end(), [&batch, device](const Controller& c) {
                    return c.device == device && c.rate == batch.rate;
                });
            if (again) continue;
            Controller c;
            c.port = r.port;
            c.rate = batch.rate;
            c.device = device;
            c.warnings = n.second->reply.data;
            if (request_.first) StopAll("stopped at the first controller found");
            if (request_.explore) Explore(index, port, &c, Latency(batch, out, *n.second));
            c.seconds = Elapsed();
            r.found.push_back(c);
            {
                Held held(lock_);
                ++progress_.found;
            }
            SearchEvent e;
            e.kind = SearchEvent::Kind::Found;
            e.port = &r.port;
            e.controller = &r.found.back();
            e.elapsed = Elapsed();
            Tell(e);
            if (request_.first) {
                stopNow = true;
                break;
            }
        }
        if (stopNow) break;
    }
    port.Close();
    std::string why;
    if (!failed.empty()) {
        why = failed;
    } else if (!complete && r.found.empty()) {
        Held held(lock_);
        why = stop_ != 0 ? stopWhy_ : "the time allowed ran out";
    }
    if (!r.found.empty()) {
        finish(PortVerdict::Found, complete ? "" : why);
    } else if (!why.empty()) {
        finish(PortVerdict::NotSearched, why);
    } else {
        finish(r.garbledRates.empty() ? PortVerdict::Silent : PortVerdict::Garbled, "");
    }
}

// Which axes exist ("BADAXIS" to a range query means none), with their ranges.
void Search::Explore(std::size_t index, ProbePort& port, Controller* f, double latency) {
    using namespace ondak::text;
    // A query without any answer from the controller that has just answered is asked once
    // more with time to spare: a controller that needs time for each line may still be
    // reading the rest of its batch, or answer later than the margin. Its answer tells how
    // much later the next ones may come. A second silence: the controller went quiet, and
    // no query is asked twice any more.
    bool retry = true;
    // One range query alone, through the batch's reading (Cancel ends its wait at once).
    auto alone = [&](std::int32_t axis, const char* command, double extra) {
        const BatchOutcome out = AskQueries(index, port, f->rate, {Addressed{f->device, axis}},
                                            command, false, true, extra);
        Answer a = out.answers.front();
        if (!a.accepted && out.garbled) {
            a.line = out.garbledBytes;
            a.answered = true;
        }
        return a;
    };
    auto ask = [&](std::int32_t axis, const char* command) {
        const Answer a = alone(axis, command, latency);
        if (a.answered || !a.line.empty() || !retry || cancelled_) return a;
        const Answer again = alone(axis, command, latency + kSettleS);
        if (!again.accepted) {
            retry = false;
            return again;
        }
        const double wire = static_cast<double>((QueryBytes(f->device, axis, command) +
                                                 static_cast<int>(again.line.size()) + 2) *
                                                kBitsPerByte) /
                            f->rate;
        latency = std::min(kMostLatencyS, std::max(latency, again.seconds - wire));
        // That answer was the first query's: the second one's is still to come, and would be
        // taken for the next query's answer.
        port.Drain(latency + kAnswerMarginS, kSettleS);
        return again;
    };
    // Every axis's lower limit in one batch (each answer names its axis), then the upper
    // limit of each axis that did not refuse; a query left without its answer is asked alone.
    auto refused = [](const Answer& a) {
        return a.accepted && std::strcmp(a.reply.data, kBadAxisReply) == 0;
    };
    auto limits = [&](const std::vector<std::int32_t>& axes, const char* command) {
        std::vector<Addressed> queries;
        for (std::int32_t axis : axes) queries.push_back(Addressed{f->device, axis});
        std::vector<Answer> answers(axes.size());
        if (axes.empty() || cancelled_) return answers;
        const BatchOutcome out = AskQueries(index, port, f->rate, queries, command, false, true);
        if (out.failed || out.stopped) return answers;
        for (std::size_t i = 0; i < axes.size() && !cancelled_; ++i) {
            answers[i] = out.answers[i].accepted ? out.answers[i] : ask(axes[i], command);
        }
        return answers;
    };
    std::vector<std::int32_t> all;
    for (std::int32_t axis = ondak::kMinAxisNumber; axis <= ondak::kMaxAxisNumber; ++axis) {
        all.push_back(axis);
    }
    const std::vector<Answer> lows = limits(all, kCmdLimitMin);
    std::vector<std::int32_t> rest;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!refused(lows[i])) rest.push_back(all[i]);
    }
    const std::vector<Answer> highs = limits(rest, kCmdLimitMax);
    for (std::size_t i = 0, j = 0; i < all.size() && !cancelled_; ++i) {
        AxisFound x;
        x.axis = all[i];
        const Answer& lo = lows[i];
        if (refused(lo)) {
            f->axes.push_back(x);
            continue;
        }
        const Answer& hi = highs[j++];
        x.exists = lo.accepted || hi.accepted;
        x.answered = lo.accepted && hi.accepted && !refused(hi);
        if (refused(hi)) x.exists = false;
        x.lower = ondak::LeadingInteger(lo.reply.data);
        x.upper = ondak::LeadingInteger(hi.reply.data);
        f->axes.push_back(x);
    }
    // The configured pair when both exist; otherwise the two lowest axes, X on the higher
    // one as the driver's defaults have it (X 2, Y 1).
    std::vector<std::int32_t> exist;
    for (const AxisFound& x : f->axes) {
        if (x.exists) exist.push_back(x.axis);
    }
    auto has = [&exist](std::int32_t a) {
        return std::find(exist.begin(), exist.end(), a) != exist.end();
    };
    const std::int32_t cx = request_.configuredAxisX;
    const std::int32_t cy = request_.configuredAxisY;
    if (cx != 0 && cy != 0 && cx != cy && has(cx) && has(cy)) {
        f->axisX = cx;
        f->axisY = cy;
    } else if (exist.size() >= 2) {
        f->axisX = exist[1];
        f->axisY = exist[0];
    }
}

}  // namespace setupkit
