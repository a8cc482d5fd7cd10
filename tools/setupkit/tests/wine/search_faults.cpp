// The search of one port with one of the probe's Windows calls failing (ProbeFaults), for
// the Wine test beside it: "search_faults PORT KIND N" searches PORT at 57600 and then 9600
// baud for device 7, the Nth call of KIND (getcommstate, setcommstate, readfile; none)
// failing, and prints the search's events (a query's command and time, a port's end), the
// port's verdict and the controllers found.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "setupkit/describe.h"
#include "setupkit/search.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: search_faults PORT getcommstate|setcommstate|readfile|none N\n");
        return 2;
    }
    setupkit::ProbeFaults faults;
    const int nth = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    const std::wstring kind = argv[2];
    if (kind == L"getcommstate") {
        faults.getCommState = nth;
    } else if (kind == L"setcommstate") {
        faults.setCommState = nth;
    } else if (kind == L"readfile") {
        faults.readFile = nth;
    } else if (kind != L"none") {
        std::fprintf(stderr, "unknown fault\n");
        return 2;
    }
    setupkit::ProbePort::InjectFaults(faults);
    setupkit::SearchRequest request;
    request.ports = {argv[1]};
    request.rates = {57600, 9600};
    request.devices = {7};
    // Each event with its command and time, as a listener gets them.
    setupkit::Search search(request, [](const setupkit::SearchEvent& e) {
        using Kind = setupkit::SearchEvent::Kind;
        if (e.kind == Kind::Query) {
            std::printf("event query %s %.6f\n", e.command, e.elapsed);
        } else if (e.kind == Kind::PortDone) {
            std::printf("event port-done %.6f %.6f\n", e.elapsed, e.result->seconds);
        }
    });
    search.Run();
    const setupkit::PortResult& r = search.Results().front();
    std::printf("verdict: %s\n", setupkit::DescribePort(r).c_str());
    std::printf("found: %d\n", static_cast<int>(r.found.size()));
    return 0;
}
