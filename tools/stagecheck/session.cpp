/*
 * Takes one command through the driver, from reading the settings to the closing result line.
 * Prepare fills the session's line, check and replaced, which Open then uses to build the judge
 * and to tell what the load changed, so Prepare has to come first. The range and position calls
 * share one pattern: reset the call record, call the driver, let the judge read the record, then
 * mark a failure. Once the judge reports the line lost they return failure without calling. Finish
 * closes the handle before it asks for the last diagnoses, and turns the collected status into
 * words.
 */
#include "stagecheck/session.h"

#include "common/texts.h"
#include "config/rules.h"
#include "hostkit/text.h"
#include "setupkit/settings_file.h"
#include "setupkit/target.h"
#include "setupkit/verdicts.h"
#include "stagecheck/confirm.h"
#include "stagecheck/console.h"
#include "stagecheck/diagnosis.h"
#include "stagecheck/driver_events.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/interrupt.h"

namespace stagecheck {
namespace {

// Keeps the more serious of two outcomes: not reached, then failed, then ok.
void Note(Session& s, int status) {
    // A not-opened status is final, and an ok outcome never erases an earlier one. Any other
    // status replaces the one held, so among those the last one noted wins.
    if (s.status == kExitNotOpened || status == kExitOk) return;
    s.status = status;
}

// Prints each of the engine's diagnoses, keeping the most serious outcome.
void Show(Session& s, const std::vector<setupkit::Diagnosis>& diagnoses) {
    for (const setupkit::Diagnosis& d : diagnoses) Note(s, Print(d));
}

// The engine's reading of the call just made (told at once: warnings, parked; kept for
// the close: a bad axis, a lost line).
void Judge(Session& s, int index, bool ok) {
    Show(s, s.judge->Called(Watch().call, index, ok, s.command));
}

// Runs after Judge, which has already given this call to the judge, so Lost() takes this very call
// into account. A lost line is left unmarked here; its outcome comes from the diagnoses that
// Closed() makes in Finish.
void Failed(Session& s) {
    if (!s.Lost()) s.failed = true;
}

}  // namespace

const char* AxisName(int index) {
    return index == 0 ? "X" : "Y";
}

namespace {

// The stored texts that the load will replace with their defaults.
std::vector<std::string> Replacements() {
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    const ondak::SettingsJudgement judged = setupkit::JudgeStored(stored);
    std::vector<std::string> out;
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::KeyJudgement& j = judged.keys[i];
        // Keys behind the point where the load stops are skipped, as are missing ones that do not
        // read as zero.
        if (!j.reached || j.missing != ondak::Missing::ReadsAsZero) continue;
        out.push_back(setupkit::KeyLabel(j.key) + ": " + setupkit::ShortVerdict(j, stored.text[i]) +
                      " (it reads as 0, which counts as missing)");
    }
    for (const std::string& line :
         setupkit::WriteBackLines(judged, stored.exists, stored.rewrite)) {
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Returns -1 to go on, so a caller must test for that value and not for zero. Up to two questions
// can stop it: one from the home setting alone, one after the look at the line.
int Prepare(Session& s, bool yes) {
    s.line = ReadLineSettings();
    s.replaced = Replacements();
    // "always" is asked before anything is sent: the open homes whatever the controller says.
    const setupkit::HomingQuestion first = setupkit::BeforeAnything(s.line.home);
    if (first.asks && !ConfirmHoming(first, yes)) {
        Say("result: not confirmed: the driver was not opened");
        return kExitNotConfirmed;
    }
    // Without a settings path there is nothing to look at: check keeps its defaults and the
    // command goes on to the open.
    if (s.line.file.path.empty()) return -1;
    s.check = CheckLine(s.line);
    const setupkit::HomingQuestion then = setupkit::AfterLineLook(
        s.line.home, s.check.answered, HasWarning(s.check.warnings, ondak::text::kNeedsHoming));
    if (then.asks && !ConfirmHoming(then, yes)) {
        Say("result: not confirmed: the driver was not opened");
        return kExitNotConfirmed;
    }
    return -1;
}

bool Open(Session& s) {
    Say("opening the driver...");
    // The judge is given a raw pointer to the probes, so they are made first and must outlive it.
    // Session declares probes before judge, which makes the judge go first on destruction.
    s.probes = std::make_unique<SayingProbes>(s.line);
    s.judge = std::make_unique<setupkit::CallJudge>(s.line, LookOf(s.check), s.probes.get());
    DriverWatch& w = Watch();
    // Cleared before the call, so that finding it true afterwards means a homing began during this
    // open.
    w.homing = false;
    ResetCall();
    const auto start = Clock::now();
    std::int32_t handle = kNoHandle;
    // The returned number is only traced. Whether the open succeeded is decided by the handle,
    // which stays kNoHandle when none was handed out.
    const std::int32_t result = s.driver.OpenDriver(&handle);
    const double took = Since(start);
    if (w.homing) {
        const std::string what =
            handle != kNoHandle ? "homing finished after " : "homing failed after ";
        EndProgress(what + Seconds(Since(w.homingStart)) + ", " + std::to_string(w.polls) +
                    " status polls");
        w.homing = false;
    }
    Trace("[call] OpenDriver returned " + std::to_string(result) + " with handle " +
          std::to_string(handle));
    for (const std::string& r : s.replaced) Err("note: the settings file was changed: " + r);
    // s.line.file was read before the open and ReadConfig reads afresh, so the note appears only
    // when the file was absent then and exists now.
    if (!s.line.file.exists && !s.line.file.path.empty() && ReadConfig().exists) {
        Print(setupkit::NoteNewSettingsFile(hostkit::Utf8(s.line.file.path)));
    }
    const CallRecord& call = w.call;
    if (handle == kNoHandle) {
        Say("the driver did not open (" + Seconds(took) + ")");
        ShowConfig();
        Show(s, s.judge->FailedOpen(call));
        // Comes after the diagnoses, so that not opened becomes the final status whatever they
        // noted.
        Note(s, kExitNotOpened);
        return false;
    }
    s.handle = handle;
    s.opened = true;
    Say("driver open (" + Seconds(took) + ")");
    Show(s, s.judge->Opened(call));
    return true;
}

// Clearing the handle makes a second call do nothing, so Finish can call this whether or not the
// session is open.
void Close(Session& s) {
    if (s.handle == kNoHandle) return;
    s.driver.CloseDriver(s.handle);
    Trace("[call] CloseDriver(" + std::to_string(s.handle) + ")");
    s.handle = kNoHandle;
    Say("driver closed");
}

// The result starts with ok false, so a lost line gives an unread range. The limits count only
// when ok is true.
Range GetRange(Session& s, int index) {
    Range r;
    if (s.Lost()) return r;
    ResetCall();
    r.ok = s.driver.ContinuousGetRange(s.handle, index, &r.lower, &r.upper) == 1;
    Trace("[call] ContinuousGetRange(index " + std::to_string(index) + ") returned " +
          (r.ok ? "1: " + Num(r.lower) + " .. " + Num(r.upper) : std::string("0")));
    Judge(s, index, r.ok);
    if (!r.ok) Failed(s);
    return r;
}

bool GetPosition(Session& s, int index, double* position) {
    if (s.Lost()) return false;
    ResetCall();
    const bool ok = s.driver.ContinuousGetPosition(s.handle, index, position) == 1;
    // The position is read for the trace only on success; after a failure the caller must not use
    // it either.
    Trace("[call] ContinuousGetPosition(index " + std::to_string(index) + ") returned " +
          (ok ? "1: " + Num(*position) : std::string("0")));
    Judge(s, index, ok);
    if (!ok) Failed(s);
    return ok;
}

bool SetPosition(Session& s, int index, double target) {
    if (s.Lost()) return false;
    ResetCall();
    // The target goes to the driver as given, with no clamping here; DriverTarget is the forecast
    // of what becomes of it.
    const bool ok = s.driver.ContinuousSetPosition(s.handle, index, target) == 1;
    Trace("[call] ContinuousSetPosition(index " + std::to_string(index) + ", " + Num(target) +
          ") returned " + (ok ? "1" : "0"));
    Judge(s, index, ok);
    if (!ok) Failed(s);
    return ok;
}

std::string AxisLabel(int index, const ConfigView& config) {
    const int axis = index == 0 ? config.axisX : config.axisY;
    std::string label = AxisName(index);
    // Axis 0 means not set, so index 1 with axisY 0 gives plain "Y".
    if (axis != 0) label += " (controller axis " + std::to_string(axis) + ")";
    return label;
}

std::string RangeText(const Range& r) {
    return r.ok ? Num(r.lower) + " .. " + Num(r.upper) : "not read";
}

setupkit::TargetPrediction DriverTarget(double target, const Range& r) {
    return setupkit::PredictTarget(target, r.ok, r.lower, r.upper);
}

int Finish(Session& s, bool interruptIsEnd) {
    Close(s);
    // The diagnoses that need the port: the driver has closed it.
    if (s.judge) Show(s, s.judge->Closed());
    if (Interrupted()) {
        Say("interrupted (Ctrl+C)");
        // Must precede the test of s.failed below. Ctrl+C in an ordinary command thus ends with
        // kExitFailed, unless the status is already not opened, while in watch it leaves the
        // status alone.
        if (!interruptIsEnd) s.failed = true;
    }
    if (s.failed) Note(s, kExitFailed);
    switch (s.status) {
        case kExitOk:
            Say("result: ok");
            break;
        case kExitNotOpened:
            // This status covers both an open that gave no handle and a controller that fell
            // silent later; s.opened tells them apart.
            Say(s.opened ? "result: the controller did not answer"
                         : "result: the driver did not open");
            break;
        default:
            Say(s.failed ? "result: an operation failed" : "result: the stage needs attention");
            break;
    }
    return s.status;
}

}  // namespace stagecheck
