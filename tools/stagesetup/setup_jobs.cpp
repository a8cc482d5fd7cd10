// The worker's jobs that run the set-up engine: the ports and the controller search.
#include <utility>

#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {
namespace {

// How often the search's progress reaches the window.
constexpr unsigned long kProgressEveryMs = 100;

}  // namespace

void DriverWorker::ListPorts() {
    Post([this](DriverContext&) {
        Busy(text::kListingPorts);
        Result r;
        r.kind = ResultKind::Ports;
        r.ports = setupkit::ListPorts(true);
        r.ok = true;
        Send(std::move(r));
        Busy(L"");
    });
}

void DriverWorker::Find() {
    Post([this](DriverContext&) {
        Busy(text::kSearching);
        setupkit::SearchRequest request;
        for (const setupkit::PortEntry& e : setupkit::ListPorts(true)) {
            if (e.state == setupkit::PortState::Free) request.ports.push_back(e.name);
        }
        request.rates = setupkit::SearchRates({}, 0);
        request.devices = setupkit::SearchDevices({}, 0);
        setupkit::Search search(request, nullptr);
        search.Start();
        const double bound = search.Bound();
        while (!search.Wait(kProgressEveryMs)) {
            if (Cancelled()) search.Cancel();
            Result p;
            p.kind = ResultKind::SearchProgress;
            p.progress = search.Progress();
            p.bound = bound;
            p.portCount = request.ports.size();
            Send(std::move(p));
        }
        Result r;
        r.kind = ResultKind::SearchDone;
        r.ok = !search.Cancelled();
        r.progress = search.Progress();
        r.bound = bound;
        r.portCount = request.ports.size();
        r.results = search.Results();
        r.found = search.Found();
        Send(std::move(r));
        Busy(L"");
    });
}

}  // namespace stagesetup
