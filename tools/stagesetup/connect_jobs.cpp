// The worker's jobs around the open: the engine's homing rule before it (with the look at
// the line that "if necessary" needs), the open itself, and the engine's diagnosis when it
// fails.
#include <utility>

#include "common/texts.h"
#include "hostkit/text.h"
#include "setupkit/taken.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {
void DriverWorker::PrepareConnect() {
    Post([this](DriverContext& c) {
        if (!c.loaded || c.Open()) return;
        Result r;
        r.kind = ResultKind::HomingQuestion;
        JudgeSettingsFile(&r);
        const setupkit::TakenSettings taken = setupkit::TakenFrom(r.stored);
        const setupkit::HomeSetting home = taken.home;
        c.look = setupkit::LineCheck{};
        r.homing = setupkit::BeforeAnything(home);
        if (!r.homing.asks && home == setupkit::HomeSetting::IfNecessary && r.judged.Loads()) {
            Busy(text::kCheckingLine);
            c.look = setupkit::CheckLine(taken);
            r.homing = setupkit::AfterLineLook(
                home, c.look.answered,
                setupkit::HasWarning(c.look.warnings, ondak::text::kNeedsHoming));
            Busy(L"");
        }
        r.ok = true;
        Send(std::move(r));
    });
}

void DriverWorker::Connect() {
    Post([this](DriverContext& c) {
        if (!c.loaded || c.Open()) return;
        Busy(text::kConnecting);
        c.record = setupkit::DriverRecord{};
        std::int32_t handle = kNoHandle;
        c.driver.OpenDriver(&handle);
        c.handle = handle;
        Result r;
        r.kind = ResultKind::Opened;
        r.ok = c.Open();
        r.handle = handle;
        Send(std::move(r));
        if (!c.Open()) {
            // The driver has closed the port: a look at the line tells silence from
            // garbage, and a port that is not free from one that is.
            Busy(text::kCheckingLine);
            Result d;
            d.kind = ResultKind::Diagnosis;
            const setupkit::TakenSettings line =
                setupkit::TakenFrom(setupkit::ReadStoredSettings());
            const setupkit::LineFacts facts = setupkit::FactsOf(line);
            const setupkit::OpenFacts open = setupkit::OpenFactsOf(c.record);
            setupkit::LineCheck look = c.look;
            if (setupkit::OpenNeedsFreshLook(open, setupkit::LookOf(look)))
                look = setupkit::CheckLine(line);
            bool known = false;
            d.diagnosis =
                setupkit::ChooseOpenDiagnosis(open, facts, setupkit::LookOf(look), &known);
            d.ok = known;
            if (known) Send(std::move(d));
        }
        Busy(L"");
    });
}

}  // namespace stagesetup
