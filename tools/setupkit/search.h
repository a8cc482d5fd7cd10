// The controller search: every candidate port at once, one worker thread per port, each
// port searched in the order of its PortPlan: batches of "warnings" queries on axis 0 (it
// changes nothing on the controller), sent back to back at one rate, every answer assigned
// to the device number it names (batch_exchange.h); once a device has answered, its axes
// are read by their range queries, one at a time. Nothing else is ever sent: no move, no
// "tools findrange", no "warnings clear". A batch waits only as long as its queries and
// the longest answer take on the line at its rate, plus a margin, so a port costs what its
// line dictates, and the whole search what its slowest port costs.
//
// The search prints nothing: it reports through a listener, called from the worker
// threads one call at a time, and leaves its results as data. Cancel() may be called from
// any thread; every port is then closed within 50 ms of a batch or one axis query, its
// unsent queries dropped, and what was found is
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setupkit/port_plan.h"
#include "setupkit/probe.h"

// The thread procedure's calling convention (the header is also read by the native build,
// through describe.h).
#ifdef _WIN32
#define SETUPKIT_WINAPI __stdcall
#else
#define SETUPKIT_WINAPI
#endif

namespace setupkit {

// The controller as a whole, in the axis field of a command.
inline constexpr std::int32_t kDeviceAxis = 0;

struct AxisFound {
    std::int32_t axis = 0;
    bool exists = false;
    bool answered = false;  // both range queries were answered
    std::int32_t lower = 0;
    std::int32_t upper = 0;
};

// One controller that answered.
struct Controller {
    std::wstring port;
    std::uint32_t rate = 0;
    std::int32_t device = 0;
    std::string warnings;  // data of the "warnings" answer
    std::vector<AxisFound> axes;
    std::int32_t axisX = 0;  // proposed; 0 when fewer than two axes exist
    std::int32_t axisY = 0;
    double seconds = 0;  // from the start of the search until it was found, axes read
};

// What one port holds, when the search is over.
enum class PortVerdict {
    Found,        // one controller or more answered
    Silent,       // nothing came back at any rate
    Garbled,      // bytes came back that decode at no rate: another device, or another protocol
    Held,         // another program holds it (its open is refused with access denied)
    NotSerial,    // it opens, but it is not usable as a serial port
    NotSearched,  // missing, failed, or the search ended before it was done (why)
};

struct PortResult {
    std::wstring port;
    PortVerdict verdict = PortVerdict::NotSearched;
    PortState state = PortState::Free;  // what opening it found
    unsigned long error = 0;            // the Windows error behind a state other than Free
    std::string why;                    // NotSearched: why
    std::vector<Controller> found;
    std::vector<std::uint32_t> garbledRates;  // the rates at which bytes came that made no answer
    std::string garbled;                      // the first such bytes
    int queries = 0;
    double seconds = 0;  // from the start of the search to the port's end
};

struct SearchRequest {
    std::vector<std::wstring> ports;    // the candidates, in order
    std::vector<std::uint32_t> rates;   // in the order to try (SearchRates)
    std::vector<std::int32_t> devices;  // in the order to try (SearchDevices)
    std::uint32_t configuredRate = 0;   // asked again while no rate is known (0: none)
    std::int32_t configuredDevice = 0;  // (0: none)
    std::int32_t configuredAxisX = 0;   // proposed when both exist (0: none)
    std::int32_t configuredAxisY = 0;
    bool first = false;     // stop every port at the first controller found
    bool explore = true;    // read the axes of a controller found
    double maxSeconds = 0;  // end the search after this long (0: no limit)
};

struct SearchEvent {
    enum class Kind {
        Query,     // a query was made (rate, device, command, sent, answer, wait, elapsed)
        Found,     // a controller answered and its axes were read (controller)
        PortDone,  // a port's search is over (result, elapsed)
    };
    Kind kind = Kind::Query;
    const std::wstring* port = nullptr;
    std::uint32_t rate = 0;
    std::int32_t device = 0;
    std::int32_t axis = 0;
    const char* command = nullptr;
    bool again = false;  // the configured pair asked again
    const Answer* answer = nullptr;
    double wait = 0;                      // the wait of the query, or of its batch
    const BatchOutcome* batch = nullptr;  // Query: the batch it went in (null: alone)
    std::size_t batchSize = 1;            // Query: the queries of that batch
    const Controller* controller = nullptr;
    const PortResult* result = nullptr;
    double elapsed = 0;  // since the start of the search
};

using SearchListener = std::function<void(const SearchEvent&)>;

// Progress as a whole, for a progress line.
struct SearchProgress {
    int queries = 0;
    int repeats = 0;   // of them, the configured pair asked again
    double waits = 0;  // the sum of the waits of the queries made
    std::size_t portsDone = 0;
    std::size_t found = 0;
    double elapsed = 0;
};

// How long one query of `command` to `device` on `axis` waits at `rate`.
double StepWait(std::uint32_t rate, std::int32_t device, std::int32_t axis, const char* command);

class Search {
  public:
    Search(SearchRequest request, SearchListener listener);
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search();  // cancels and waits for the workers

    // Starts one worker per port.
    void Start();
    // Waits up to `ms` milliseconds for every worker to end; true once they have.
    bool Wait(unsigned long ms);
    // Start() and Wait() to the end.
    void Run();
    // Ends the search: every worker closes its port after its present query (a controller
    // found keeps the axes read so far). Any thread.
    void Cancel();
    bool Cancelled() const;  // Cancel() was called

    // The longest one port's search can take (a batch a rate waited out, the configured
    // pair asked alone and again, one controller's axes read), and so the whole search's,
    // while no port gives garbled bytes.
    double Bound() const;
    // The same, one query at a time: what garbled bytes on a port can make it cost.
    double OneAtATimeBound() const;
    // The queries of one port without an answer.
    std::size_t PortQueries() const;

    SearchProgress Progress() const;
    // After Wait() returned true: one result per port, in the order of the request.
    const std::vector<PortResult>& Results() const { return results_; }
    // Every controller found, in the order of the ports.
    std::vector<Controller> Found() const;
    const SearchRequest& Request() const { return request_; }

  private:
    struct Worker;
    static unsigned long SETUPKIT_WINAPI WorkerMain(void* worker);
    void SearchPort(std::size_t index);
    BatchOutcome AskBatch(std::size_t index, ProbePort& port, const Batch& batch, bool purge);
    BatchOutcome AskQueries(std::size_t index, ProbePort& port, std::uint32_t rate,
                            const std::vector<Addressed>& queries, const char* command, bool again,
                            bool purge, double extraS = 0);
    double Latency(const Batch& batch, const BatchOutcome& out, const Answer& a) const;
    void Explore(std::size_t index, ProbePort& port, Controller* c, double latency);
    void Tell(const SearchEvent& e);
    bool Stopping() const;
    double Elapsed() const;
    void StopAll(const std::string& why);

    SearchRequest request_;
    SearchListener listener_;
    std::vector<PortResult> results_;
    std::vector<Worker*> workers_;
    void* lock_ = nullptr;  // a CRITICAL_SECTION: the listener and the progress
    void* done_ = nullptr;  // an event, set when the last worker ends
    long running_ = 0;
    volatile long stop_ = 0;       // every worker ends after its present query
    volatile long cancelled_ = 0;  // ... because Cancel() was called
    std::string stopWhy_;
    bool started_ = false;
    std::int64_t start_ = 0;  // steady clock ticks
    SearchProgress progress_;
};

}  // namespace setupkit
