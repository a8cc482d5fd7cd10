// The worker's jobs that run the set-up engine: the ports and the controller search.
#include <utility>

#include "setupkit/configured_line.h"
#include "setupkit/plan.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {
namespace {

// How often the search's progress reaches the window.
constexpr unsigned long kProgressEveryMs = 100;

}  // namespace

void DriverWorker::ListPorts() {
    Post([this](DriverContext&) {
        const BusyScope busy(*this, text::kListingPorts);
        Send(result::Ports{setupkit::ListPorts(true)});
    });
}

void DriverWorker::Find() {
    Post([this](DriverContext&) {
        const BusyScope busy(*this, text::kSearching);
        // As detect does: the configured port first, its rate and device number first.
        const setupkit::SearchPlan plan = setupkit::PlanSearch(
            setupkit::ConfiguredLineOf(setupkit::ReadStoredSettings()), setupkit::SearchLimits{});
        const setupkit::SearchRequest& request = plan.request;
        // Each controller reaches the window as soon as it is found, so that it can be
        // chosen and saved without waiting for the slowest port.
        setupkit::Search search(request, [this](const setupkit::SearchEvent& e) {
            if (e.kind == setupkit::SearchEvent::Kind::Found && e.controller != nullptr) {
                Send(result::ControllerFound{*e.controller});
            }
        });
        search.Start();
        const double bound = search.Bound();
        while (!search.Wait(kProgressEveryMs)) {
            if (Cancelled()) search.Cancel();
            Send(result::SearchProgress{search.Progress(), bound, request.ports.size()});
        }
        result::SearchDone r;
        r.ok = !search.Cancelled();
        r.last = result::SearchProgress{search.Progress(), bound, request.ports.size()};
        r.results = search.Results();
        r.results.insert(r.results.end(), plan.unsearched.begin(), plan.unsearched.end());
        setupkit::SortByPort(&r.results);
        r.found = search.Found();
        Send(std::move(r));
    });
}

}  // namespace stagesetup
