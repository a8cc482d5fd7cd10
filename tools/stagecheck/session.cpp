#include "stagecheck/session.h"

#include <cmath>

#include "stagecheck/console.h"
#include "stagecheck/driver_events.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {

const char* AxisName(int index) {
    return index == 0 ? "X" : "Y";
}

bool Open(Session& s) {
    Say("opening the driver (OpenDriver)...");
    DriverWatch& w = Watch();
    w.homing = false;
    const auto start = Clock::now();
    std::int32_t handle = kNoHandle;
    const std::int32_t result = s.driver.OpenDriver(&handle);
    const double took = Since(start);
    if (w.homing) {
        const std::string what =
            handle != kNoHandle ? "homing finished after " : "homing failed after ";
        EndProgress(what + Seconds(Since(w.homingStart)) + ", " + std::to_string(w.polls) +
                    " status polls");
        w.homing = false;
    }
    if (handle == kNoHandle) {
        Say(result == 0 ? "the driver did not open: the configuration file was rejected "
                          "(OpenDriver returned 0)"
                        : "the driver did not open (OpenDriver returned 1 with handle -1, " +
                              Seconds(took) + ")");
        return false;
    }
    s.handle = handle;
    Say("driver open (handle " + std::to_string(handle) + ", " + Seconds(took) + ")");
    return true;
}

void Close(Session& s) {
    if (s.handle == kNoHandle) return;
    s.driver.CloseDriver(s.handle);
    s.handle = kNoHandle;
    Say("driver closed");
}

Range GetRange(Session& s, int index) {
    Range r;
    r.ok = s.driver.ContinuousGetRange(s.handle, index, &r.lower, &r.upper) == 1;
    if (!r.ok) s.failed = true;
    return r;
}

bool GetPosition(Session& s, int index, double* position) {
    const bool ok = s.driver.ContinuousGetPosition(s.handle, index, position) == 1;
    if (!ok) s.failed = true;
    return ok;
}

std::string AxisLabel(int index, const ConfigView& config) {
    const int axis = index == 0 ? config.axisX : config.axisY;
    std::string label = std::string("axis ") + AxisName(index) + " (index " + std::to_string(index);
    if (axis != 0) label += ", controller axis " + std::to_string(axis);
    return label + ")";
}

std::string RangeText(const Range& r) {
    return r.ok ? Num(r.lower) + " .. " + Num(r.upper)
                : "not available (ContinuousGetRange failed)";
}

double DriverTarget(double target, const Range& r) {
    if (r.ok) {
        if (target < r.lower) {
            target = r.lower;
        } else if (target > r.upper) {
            target = r.upper;
        }
    }
    return std::trunc(target);
}

int Finish(Session& s, bool interruptIsEnd) {
    Close(s);
    if (Interrupted()) {
        Say("interrupted (Ctrl+C)");
        if (!interruptIsEnd) s.failed = true;
    }
    if (s.failed) {
        Say("result: an operation failed");
        return kExitFailed;
    }
    Say("result: ok");
    return kExitOk;
}

int NotOpened(Session&) {
    ShowConfig();
    Say("result: the driver did not open");
    return kExitNotOpened;
}

}  // namespace stagecheck
