#include "setupkit/stop.h"

namespace setupkit {
namespace {

const char* Name(int index) {
    return index == 0 ? "X" : "Y";
}

}  // namespace

StopPlan PlanStop(const bool read[2], const double position[2], const Travel travel[2]) {
    StopPlan plan;
    for (int i = 0; i < 2; ++i) {
        StopAxis& a = plan.axes[i];
        a.read = read[i];
        a.position = position[i];
        if (!a.read) continue;
        a.sent = PredictTarget(position[i], travel[i].known, travel[i].lower, travel[i].upper);
        plan.anything = plan.anything || a.sent.sends;
    }
    return plan;
}

const StopWords& StopText() {
    static const StopWords words = {
        "Stop",
        "Stop sends each axis a move to the position it reads now, through the driver: the "
        "driver has no stop command.",
        "It cannot promise that the stage stops at once or exactly there: the stage moves on "
        "while its position is read, so it comes back to that position at its own speed; an "
        "axis whose position cannot be read, a controller that does not answer and a parked "
        "stage are not stopped this way; a move that another program sends meanwhile goes on.",
    };
    return words;
}

std::string StopOutcome(const StopPlan& plan, const bool accepted[2]) {
    std::string sent;
    std::string missed;
    for (int i = 0; i < 2; ++i) {
        const StopAxis& a = plan.axes[i];
        std::string& into = a.read && a.sent.sends && accepted[i] ? sent : missed;
        if (!into.empty()) into += "; ";
        if (!a.read || !a.sent.sends) {
            into += std::string(Name(i)) + " not stopped: its position could not be read";
        } else if (!accepted[i]) {
            into += std::string(Name(i)) + " not stopped: the driver refused the move to " +
                    std::to_string(a.sent.value);
        } else {
            into += std::string(Name(i)) + " sent to " + std::to_string(a.sent.value);
        }
    }
    if (sent.empty()) return missed;
    return missed.empty() ? "stopped: " + sent : "stopped: " + sent + "; " + missed;
}

}  // namespace setupkit
