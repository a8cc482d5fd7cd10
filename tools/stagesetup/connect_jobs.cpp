// The worker's jobs around the open: the engine's homing rule before it (with the look at
// the line that "if necessary" needs), the open itself, and the engine's diagnosis when it
// fails.
#include <utility>

#include "common/texts.h"
#include "config/rules.h"
#include "hostkit/text.h"
#include "stagesetup/texts.h"
#include "stagesetup/worker.h"

namespace stagesetup {
namespace {

const ondak::KeyJudgement& Key(const Result& r, ondak::SettingKey key) {
    return r.judged.keys[static_cast<int>(key)];
}

// "home on startup" as the driver will take it.
setupkit::HomeSetting HomeOf(const Result& r) {
    const ondak::KeyJudgement& j = Key(r, ondak::SettingKey::HomeOnStartup);
    ondak::HomeMode mode = ondak::HomeMode::IfNecessary;
    if (j.problem != nullptr || !ondak::ParseHomeMode(j.text, &mode)) {
        return setupkit::HomeSetting::Invalid;
    }
    return mode == ondak::HomeMode::Always        ? setupkit::HomeSetting::Always
           : mode == ondak::HomeMode::IfNecessary ? setupkit::HomeSetting::IfNecessary
                                                  : setupkit::HomeSetting::Never;
}

// The port, rate and device number the driver's open takes.
struct OpenLine {
    std::wstring port;
    std::int32_t baud = 0;
    std::int32_t device = 0;
};

OpenLine LineOf(const Result& r) {
    OpenLine line;
    line.port = hostkit::W(Key(r, ondak::SettingKey::PortName).text);
    line.baud = Key(r, ondak::SettingKey::BaudRate).number;
    line.device = Key(r, ondak::SettingKey::DeviceNumber).number;
    return line;
}

setupkit::LineCheck Look(const OpenLine& line) {
    return setupkit::CheckLine(line.port, static_cast<std::uint32_t>(line.baud), line.device);
}

}  // namespace

void DriverWorker::PrepareConnect() {
    Post([this](DriverContext& c) {
        if (!c.loaded || c.Open()) return;
        Result r;
        r.kind = ResultKind::HomingQuestion;
        JudgeSettingsFile(&r);
        const setupkit::HomeSetting home = HomeOf(r);
        c.look = setupkit::LineCheck{};
        r.homing = setupkit::BeforeAnything(home);
        if (!r.homing.asks && home == setupkit::HomeSetting::IfNecessary && r.judged.Loads()) {
            Busy(text::kCheckingLine);
            c.look = Look(LineOf(r));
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
            JudgeSettingsFile(&d);
            const OpenLine line = LineOf(d);
            setupkit::LineFacts facts;
            facts.port = hostkit::Utf8(hostkit::U16(line.port));
            facts.baud = line.baud;
            facts.device = line.device;
            const setupkit::OpenFacts open = setupkit::OpenFactsOf(c.record);
            setupkit::LineCheck look = c.look;
            if (setupkit::OpenNeedsFreshLook(open, setupkit::LookOf(look))) look = Look(line);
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
