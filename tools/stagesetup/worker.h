// The driver's thread. One worker thread owns the loaded Ondak.dll and its handle and makes
// every driver call and every probe, one after another, as the host would; the window never
// waits on the line. The window hands the worker jobs; the worker answers with results,
// posted to the window as kResultMessage (lParam: a Result the window takes over).
//
// While the driver is open and polling is on, the worker reads both positions about ten
// times a second between jobs (one "get pos" exchange per axis each time).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "setupkit/call_judge.h"
#include "setupkit/diagnosis.h"
#include "setupkit/driver_record.h"
#include "setupkit/homing_rule.h"
#include "setupkit/line_look.h"
#include "setupkit/line_probes.h"
#include "setupkit/ports.h"
#include "setupkit/report.h"
#include "setupkit/search.h"
#include "setupkit/selftest.h"
#include "setupkit/session_record.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"
#include "setupkit/steps.h"
#include "setupkit/stop.h"
#include "setupkit/taken.h"

namespace stagesetup {

inline constexpr UINT kResultMessage = WM_APP + 1;
inline constexpr std::int32_t kNoHandle = -1;
inline constexpr std::int32_t kStageKind = 1;
// The time from one position refresh to the next: a little under 100 ms, so that ten
// refreshes fit in every second.
inline constexpr DWORD kPollPeriodMs = 95;
// Every this many refreshes (about once a second) the refresh reads X's travel as well,
// the driver's call that tells the controller's supply/temperature warnings.
inline constexpr int kWarningPolls = 10;
// After a lost line: the time from one look at it to the next.
inline constexpr DWORD kLookPeriodMs = 1000;
// A self-test move still going after this long counts as timed out.
inline constexpr double kSelfTestMoveSeconds = 60;
// The self-test's reads while a move goes on, this far apart.
inline constexpr DWORD kSelfTestSampleMs = 50;
// How far A's two readings may lie apart in the window's self-test (controller units).
inline constexpr double kSelfTestTolerance = 0;

// The results, one small struct a kind; a Result is one of them. A pane takes the kinds it
// shows by overriding ResultSink's method for each (pane.h); the frame hands every result to
// every pane, except SettingsSaved, which goes back to the pane that asked.
namespace result {
struct Loaded {
    bool ok = false;
    std::wstring text;  // the path, or why it did not load
};
struct Opened {
    bool ok = false;  // a handle was handed out
    std::int32_t handle = kNoHandle;
};
struct Closed {
    bool lost = false;  // the controller stopped answering: the worker let the port go
    std::wstring port;  // the port of the connection
};
struct LineBack {  // after a lost line: the controller answers on its port again
    std::wstring port;
};
struct SelfTestDone {  // the stage self-test's verdict (setupkit/selftest.h)
    setupkit::SelfTestVerdict verdict;
    std::vector<std::string> lines;  // its table, findings and summary
};
struct Stopped {  // a Stop's moves (setupkit/stop.h)
    setupkit::StopPlan plan;
    bool accepted[2] = {false, false};
    std::string outcome;
};
struct Ranges {
    bool ok[2] = {false, false};
    double lower[2] = {0, 0};
    double upper[2] = {0, 0};
};
struct Positions {
    bool ok[2] = {false, false};
    double value[2] = {0, 0};
};
struct Moved {
    int index = 0;  // the component (0 X, 1 Y)
    bool ok = false;
    double target = 0;  // as asked
};
struct DriverBox {  // a box the driver showed
    std::wstring text;
    std::wstring caption;
    bool shown = true;  // false: held back (the same event's box was shown already)
};
struct Busy {
    std::wstring text;  // what the worker is doing now; empty: idle
};
struct Ports {
    std::vector<setupkit::PortEntry> ports;
};
struct SearchProgress {
    setupkit::SearchProgress progress;
    double bound = 0;
    std::size_t portCount = 0;
};
struct ControllerFound {  // one controller answered during the search, its axes read
    setupkit::Controller controller;
};
struct SearchDone {
    bool ok = false;  // ran to its end (not cancelled)
    SearchProgress last;
    std::vector<setupkit::PortResult> results;
    std::vector<setupkit::Controller> found;
};
struct Settings {  // the settings file as stored and as the driver reads it
    setupkit::StoredSettings stored;
    ondak::SettingsJudgement judged;
    std::string machineNote;  // the engine's line on the machine settings, or ""
};
struct SettingsChecked {  // the writer's check of one value
    ondak::SettingKey key = ondak::SettingKey::PortName;
    std::wstring value;
    bool ok = false;
    setupkit::SetOutcome outcome;
};
struct SettingsSaved {
    bool ok = false;  // written
    int origin = 0;   // the pane that asked (PaneIndex)
    setupkit::SetOutcome outcome;
};
struct HomingQuestion {  // whether the open would home the stage (ask first)
    setupkit::HomingQuestion homing;
};
struct ReportWritten {
    bool ok = false;
    std::wstring text;  // the report's path, or why it was not written
};
struct Diagnosis {  // one of the engine's diagnoses of a driver call, in order
    setupkit::Diagnosis diagnosis;
};
}  // namespace result

using Result =
    std::variant<result::Loaded, result::Opened, result::Closed, result::Ranges, result::Positions,
                 result::Moved, result::DriverBox, result::Busy, result::Ports,
                 result::SearchProgress, result::SearchDone, result::Settings,
                 result::SettingsChecked, result::SettingsSaved, result::HomingQuestion,
                 result::ReportWritten, result::Diagnosis, result::ControllerFound,
                 result::LineBack, result::Stopped, result::SelfTestDone>;

// Takes results by kind: one method each, doing nothing unless overridden.
class ResultSink {
  public:
    virtual ~ResultSink() = default;
    virtual void On(const result::Loaded&) {}
    virtual void On(const result::Opened&) {}
    virtual void On(const result::Closed&) {}
    virtual void On(const result::Ranges&) {}
    virtual void On(const result::Positions&) {}
    virtual void On(const result::Moved&) {}
    virtual void On(const result::DriverBox&) {}
    virtual void On(const result::Busy&) {}
    virtual void On(const result::Ports&) {}
    virtual void On(const result::SearchProgress&) {}
    virtual void On(const result::SearchDone&) {}
    virtual void On(const result::Settings&) {}
    virtual void On(const result::SettingsChecked&) {}
    virtual void On(const result::SettingsSaved&) {}
    virtual void On(const result::HomingQuestion&) {}
    virtual void On(const result::ReportWritten&) {}
    virtual void On(const result::Diagnosis&) {}
    virtual void On(const result::ControllerFound&) {}
    virtual void On(const result::LineBack&) {}
    virtual void On(const result::Stopped&) {}
    virtual void On(const result::SelfTestDone&) {}
};

class DriverWorker;

// The engine's looks at the line (setupkit/line_probes.h), each shown as busy while it runs.
class WindowProbes : public setupkit::PortProbes {
  public:
    WindowProbes(const setupkit::TakenSettings& line, const DriverWorker& worker)
        : PortProbes(line), worker_(worker) {}
    setupkit::LineLook Look() override;
    int AnsweringDevice() override;
    bool ListAxes(std::vector<int>* axes) override;

  private:
    const DriverWorker& worker_;
};

// What a job works with, on the worker thread.
struct DriverContext {
    hostkit::Driver driver;
    bool loaded = false;
    std::int32_t handle = kNoHandle;
    setupkit::DriverRecord record;  // what the driver showed and wrote in the present call
    setupkit::LineCheck look;       // the look at the line before the open, if one was made
    // The engine's reading of each call of the present connection, and its looks.
    std::unique_ptr<WindowProbes> probes;
    std::unique_ptr<setupkit::CallJudge> judge;
    setupkit::TakenSettings line;  // the settings of the present (or lost) connection
    // The boxes the driver showed since the last call that worked (or failed for another
    // reason than the line): while its calls keep losing the line, a box with the same
    // words is held back (recorded, not shown), so one event brings one box.
    std::vector<std::wstring> eventBoxes;
    bool watchLine = false;  // the line was lost: look for the controller answering again
    int polls = 0;           // refreshes since the open
    DWORD nextLook = 0;      // when the next look at a lost line is due
    bool Open() const { return handle != kNoHandle; }
};

// The settings file as stored and as the driver's load will read them (settings_jobs.cpp).
result::Settings JudgeSettingsFile();

class DriverWorker {
  public:
    using Job = std::function<void(DriverContext&)>;

    DriverWorker();
    DriverWorker(const DriverWorker&) = delete;
    DriverWorker& operator=(const DriverWorker&) = delete;
    ~DriverWorker();

    // Starts the thread; results go to `window`.
    bool Start(HWND window);
    // Drops the jobs not yet begun, closes the driver if it is open, unloads it and ends
    // the thread (waiting for the job that runs, which ends within the driver's time-outs).
    void Stop();

    // Queues a job; jobs run in the order given.
    void Post(Job job);
    // Raises the cancel flag that long jobs (the search) look at; the next job lowers it
    // again. The jobs queued after it still run.
    void Cancel();
    bool Cancelled() const { return cancel_.load(); }

    // Sends a result to the window (any thread).
    void Send(Result result) const;
    // Sends each of the engine's diagnoses, in order.
    void SendDiagnoses(const std::vector<setupkit::Diagnosis>& diagnoses) const;

    void SetPolling(bool on);

    // The common jobs.
    void Load(const std::wstring& path);
    void Connect();
    void Disconnect();
    void ReadRanges();
    void Move(int index, double target);
    // Stop: both positions read now, and a move to them through the driver (setupkit's
    // PlanStop); a Stopped result.
    void StopMoves(const setupkit::Travel travel[2]);
    // The stage self-test along `plan` (asked first by the window): each move sent, both
    // positions read until it has come to rest, the record judged; Cancel (Stop) ends it and
    // stops the stage. A SelfTestDone result (selftest_job.cpp).
    void SelfTest(const setupkit::SelfTestPlan& plan, const setupkit::SelfTestRequest& request);
    // The set-up engine's jobs (setup_jobs.cpp).
    void ListPorts();
    void Find();
    void ReadSettings();
    // The writer's check of one value, or the write of several (for this user or all).
    void CheckSetting(ondak::SettingKey key, const std::wstring& value);
    // `origin`: the pane that asked (PaneIndex), handed back in the result's index.
    void SaveSettings(const std::vector<setupkit::KeyValue>& values, bool allUsers, int origin);
    // The machine settings of the PC into the user's own file (a SettingsSaved result).
    void TakeMachineSettings(int origin);
    // Before Connect: whether the open would home the stage, by the engine's rule (with a
    // look at the line for "if necessary"). Connect then opens the driver and, when the
    // open fails, sends the engine's diagnosis (connect_jobs.cpp).
    void PrepareConnect();
    // The support report: the session's record (its connection, positions, the driver's
    // boxes, the settings' verdicts and the time it was written), the last search's verdicts
    // and the sections given (the Driver log's lines).
    void WriteReport(const std::wstring& path, const std::wstring& dllPath,
                     const std::vector<setupkit::PortResult>& lastSearch,
                     const setupkit::SessionRecord& session,
                     const std::vector<setupkit::ReportSection>& more = {});

  private:
    friend class BusyScope;
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Poll();
    // While the line is lost: the harmless look at it, a LineBack once it answers.
    void WatchLine();
    // After a call: the boxes of the event are forgotten unless the call lost the line.
    static void AfterCall(DriverContext& c, bool ok);
    // After a call: when a diagnosis waits for the port (a lost line, a bad axis), closes
    // the driver and sends Closed and the engine's diagnoses (connect_jobs.cpp).
    void CloseIfNeeded(DriverContext& c);

    HWND window_ = nullptr;
    HANDLE thread_ = nullptr;
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool polling_ = false;
    DWORD nextPoll_ = 0;
    std::atomic<bool> cancel_{false};
    DriverContext context_;                   // the worker thread's alone
    mutable std::vector<std::wstring> busy_;  // the BusyScopes that are open, innermost last
};

// "Busy" for the life of a scope on the worker thread: the window shows `what` until the
// scope ends, then what the enclosing scope showed, or idle.
class BusyScope {
  public:
    BusyScope(const DriverWorker& worker, const wchar_t* what);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    void Show(const std::wstring& what) const;
    const DriverWorker& worker_;
};

}  // namespace stagesetup
