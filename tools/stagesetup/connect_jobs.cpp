// The worker's jobs around the open: the engine's homing rule before it (with the look at
// the line that the rule and the diagnoses need), the open itself, the engine's reading of
// it, and the close when a diagnosis needs the port.
#include <utility>

#include "common/texts.h"
#include "hostkit/text.h"
#include "setupkit/taken.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {

setupkit::LineLook WindowProbes::Look() {
    const BusyScope busy(worker_, text::kCheckingLine);
    return PortProbes::Look();
}

int WindowProbes::AnsweringDevice() {
    const BusyScope busy(worker_, text::kAskingDevices);
    return PortProbes::AnsweringDevice();
}

bool WindowProbes::ListAxes(std::vector<int>* axes) {
    const BusyScope busy(worker_, text::kListingAxes);
    return PortProbes::ListAxes(axes);
}

void DriverWorker::PrepareConnect() {
    Post([this](DriverContext& c) {
        c.watchLine = false;  // the look before the open takes the line
        if (!c.loaded || c.Open()) return;
        const result::Settings settings = JudgeSettingsFile();
        const setupkit::TakenSettings taken = setupkit::TakenFrom(settings.stored);
        const setupkit::HomeSetting home = taken.home;
        c.look = setupkit::LineCheck{};
        result::HomingQuestion r;
        r.homing = setupkit::BeforeAnything(home);
        // Nothing is sent before an answer to "always"; otherwise the line is looked at
        // first, as stagecheck does: "if necessary" asks from it, and the engine's reading
        // of the open takes it (an unhomed stage, the warning codes).
        if (!r.homing.asks && settings.judged.Loads()) {
            const BusyScope busy(*this, text::kCheckingLine);
            c.look = setupkit::CheckLine(taken);
            r.homing = setupkit::AfterLineLook(
                home, c.look.answered,
                setupkit::HasWarning(c.look.warnings, ondak::text::kNeedsHoming));
        }
        Send(std::move(r));
    });
}

void DriverWorker::Connect() {
    Post([this](DriverContext& c) {
        c.watchLine = false;
        if (!c.loaded || c.Open()) return;
        const BusyScope busy(*this, text::kConnecting);
        const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
        const setupkit::TakenSettings line = setupkit::TakenFrom(stored);
        if (!c.look.done && setupkit::JudgeStored(stored).Loads()) {
            // "always", confirmed: the look that the question could not wait for.
            const BusyScope looking(*this, text::kCheckingLine);
            c.look = setupkit::CheckLine(line);
        }
        c.probes = std::make_unique<WindowProbes>(line, *this);
        c.judge =
            std::make_unique<setupkit::CallJudge>(line, setupkit::LookOf(c.look), c.probes.get());
        c.look = setupkit::LineCheck{};
        c.line = line;
        c.eventBoxes.clear();
        c.watchLine = false;
        c.polls = 0;
        c.record = setupkit::DriverRecord{};
        std::int32_t handle = kNoHandle;
        c.driver.OpenDriver(&handle);
        c.handle = handle;
        Send(result::Opened{c.Open(), handle});
        // A failed open: the driver has closed the port, and the engine may look at it.
        SendDiagnoses(c.Open() ? c.judge->Opened(c.record) : c.judge->FailedOpen(c.record));
    });
}

void DriverWorker::CloseIfNeeded(DriverContext& c) {
    if (!c.Open() || !c.judge->NeedsPort()) return;
    c.driver.CloseDriver(c.handle);
    c.handle = kNoHandle;
    const bool lost = c.judge->Lost();
    Send(result::Closed{lost, c.line.port});
    SendDiagnoses(c.judge->Closed());
    // The boxes of the lost line's event stay held until the next open; the line is looked
    // at about once a second until the controller answers again.
    c.watchLine = lost;
    c.nextLook = GetTickCount() + kLookPeriodMs;
}

}  // namespace stagesetup
