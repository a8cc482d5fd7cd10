/*
 * Turns the record of each driver call into diagnoses, at once where the record is enough and
 * later where the port is needed. Told reports faults and parking straight away, while Called only
 * latches a lost line or a bad axis in members. Closed spends those latches: it queries the line
 * through probes_, so the driver must have given up the port before it runs. FailedOpen covers the
 * open that gave no handle and keeps no state.
 */
#include "setupkit/call_judge.h"

#include <cmath>

#include "common/texts.h"
#include "config/rules.h"

namespace setupkit {
namespace {

bool Has(const std::string& warnings, const char* code) {
    return warnings.find(code) != std::string::npos;
}

// The axis the driver takes for component `index` when the file names none.
int DefaultAxis(int index) {
    return ondak::InfoOf(index == 0 ? ondak::SettingKey::AxisX : ondak::SettingKey::AxisY)
        .defaultNumber;
}

}  // namespace

// The tapped answers win as a whole: once one of them names a fault, the codes in `warnings` are
// not consulted, even for the other fault.
FaultKinds FaultCodes(const DriverRecord& record, const std::string& warnings) {
    using ondak::text::kTemperatureFault;
    using ondak::text::kVoltageFault;
    FaultKinds tapped;
    for (const std::string& answer : record.faultAnswers) {
        std::string data;
        if (!ReplyData(answer, &data)) continue;
        tapped.voltage = tapped.voltage || Has(data, kVoltageFault);
        tapped.temperature = tapped.temperature || Has(data, kTemperatureFault);
    }
    if (tapped.voltage || tapped.temperature) return tapped;
    FaultKinds looked;
    looked.voltage = Has(warnings, kVoltageFault);
    looked.temperature = Has(warnings, kTemperatureFault);
    return looked;
}

// With limits 0 and 100 a step of 25 still goes and 25.1 is big, as only more than a quarter asks.
// fabs lets the limits come in either order.
StepCheck CheckStep(double step, bool travelKnown, double lower, double upper) {
    if (!travelKnown) return StepCheck::UnknownTravel;
    return step > std::fabs(upper - lower) / 4 ? StepCheck::Big : StepCheck::Goes;
}

CallJudge::CallJudge(const TakenSettings& line, const LineLook& before, LineProbes* probes)
    : line_(line), facts_(FactsOf(line)), before_(before), probes_(probes) {}

// Only the once-a-request messages are rearmed; a lost line or a bad axis stays latched for
// Closed.
void CallJudge::NewRequest() {
    parkedTold_ = false;
    faultTold_ = false;
}

Diagnosis CallJudge::OrAnsweringDevice(Diagnosis d) {
    // Silence from the configured device: another device number that answers there names
    // the mistake better than the list of causes.
    if (d.mistake != Mistake::NoAnswer) return d;
    const int other = probes_->AnsweringDevice();
    return other != 0 ? DiagnoseOtherDevice(facts_, other) : d;
}

std::vector<Diagnosis> CallJudge::FailedOpen(const DriverRecord& record) {
    const OpenFacts open = OpenFactsOf(record);
    const LineLook look = OpenNeedsFreshLook(open, before_) ? probes_->Look() : before_;
    bool known = false;
    const Diagnosis d = ChooseOpenDiagnosis(open, facts_, look, &known);
    // A diagnosis that names nothing (the driver's own box said why) asks no device.
    return {known ? OrAnsweringDevice(d) : d};
}

std::vector<Diagnosis> CallJudge::Told(const DriverRecord& record) {
    std::vector<Diagnosis> out;
    if (record.faultWarning && !faultTold_) {
        faultTold_ = true;
        out.push_back(DiagnoseFaultWarning(FaultCodes(record, before_.warnings)));
    }
    if (record.parked && !parkedTold_) {
        parkedTold_ = true;
        out.push_back(DiagnoseParked());
    }
    return out;
}

std::vector<Diagnosis> CallJudge::Opened(const DriverRecord& record) {
    opened_ = true;
    // Index -1 keeps a bad axis in the open's record from being latched, since Called latches one
    // only for a component index of 0 or more.
    std::vector<Diagnosis> out = Called(record, -1, true, "open");
    answered_ = false;  // the open's own exchanges are not an answer after the open
    if (!lost_ && line_.home == HomeSetting::Never && before_.answered &&
        Has(before_.warnings, ondak::text::kNeedsHoming)) {
        out.push_back(DiagnoseUnhomed());
    }
    return out;
}

std::vector<Diagnosis> CallJudge::Called(const DriverRecord& record, int index, bool ok,
                                         const std::string& during) {
    std::vector<Diagnosis> out = Told(record);
    // The first bad axis holds until Closed reports it; a later one on the other component does
    // not replace it.
    if (record.badAxis != 0 && badAxisIndex_ < 0 && index >= 0) {
        badAxisIndex_ = index;
        badAxis_ = record.badAxis;
    }
    // The details belong to the call that lost the line; later failures leave them alone until
    // AskAgain clears lost_.
    if (!lost_ && LineErrors(record)) {
        lost_ = true;
        lostDecoding_ = record.errorDecoding != 0;
        lostDuring_ = during;
    }
    if (ok && !lost_) answered_ = true;
    return out;
}

std::vector<Diagnosis> CallJudge::Refreshed(const DriverRecord& record, int index, bool ok,
                                            const std::string& during) {
    // Clearing lost_ first makes it reflect this read alone, so the count below grows only on
    // failures in a row. The first and second failure are cleared again afterwards; the third
    // leaves lost_ set, and NeedsPort then tells the face to close the driver.
    AskAgain();
    std::vector<Diagnosis> out = Called(record, index, ok, during);
    refreshFails_ = lost_ ? refreshFails_ + 1 : 0;
    if (refreshFails_ < kFailedReadsToStop) AskAgain();
    return out;
}

std::vector<Diagnosis> CallJudge::Closed() {
    std::vector<Diagnosis> out;
    if (lost_ && !lostTold_) {
        lostTold_ = true;
        // A line that answered after the open is looked at afresh: what it does now says
        // whether it was pulled.
        const bool fresh = answered_ || !LookStillTells(before_);
        const LineLook look = fresh ? probes_->Look() : before_;
        // A line that had answered since the open was lost on the way; one that never did is
        // diagnosed like a silent line, where another device number may be the cause.
        if (answered_) {
            out.push_back(ChooseLostLineDiagnosis(facts_, look, lostDecoding_, lostDuring_));
        } else {
            out.push_back(OrAnsweringDevice(ChooseLineDiagnosis(facts_, look, lostDecoding_)));
        }
    }
    if (badAxisIndex_ >= 0) {
        std::vector<int> axes;
        const bool known = probes_->ListAxes(&axes);
        // The other component's axis goes along with the diagnosis, and 0 means the settings name
        // none, so the driver's default stands in. 1 - badAxisIndex_ swaps 0 and 1.
        const int other = badAxisIndex_ == 0 ? line_.axisY : line_.axisX;
        out.push_back(DiagnoseBadAxis(badAxisIndex_, badAxis_, axes, known,
                                      other != 0 ? other : DefaultAxis(1 - badAxisIndex_)));
        // Frees the latch, so a second Closed does not repeat the diagnosis.
        badAxisIndex_ = -1;
    }
    return out;
}

}  // namespace setupkit
