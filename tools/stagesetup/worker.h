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
#include "setupkit/search.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"
#include "setupkit/taken.h"

namespace stagesetup {

inline constexpr UINT kResultMessage = WM_APP + 1;
inline constexpr std::int32_t kNoHandle = -1;
inline constexpr std::int32_t kStageKind = 1;
// The time from one position refresh to the next: a little under 100 ms, so that ten
// refreshes fit in every second.
inline constexpr DWORD kPollPeriodMs = 95;

enum class ResultKind {
    Loaded,           // ok; text: the path, or why it did not load
    Opened,           // ok: a handle was handed out; handle
    Closed,           //
    Ranges,           // ok[i], lower[i], upper[i]
    Positions,        // ok[i], value[i]
    Moved,            // index, ok, target (as asked)
    DriverBox,        // text, caption: a box the driver showed
    Busy,             // text: what the worker is doing now; empty: idle
    Ports,            // ports
    SearchProgress,   // progress, bound
    SearchDone,       // results, found; ok: ran to its end (not cancelled)
    Settings,         // stored, judged: the settings file as stored and as the driver reads it
    SettingsChecked,  // index: the key; text: the value; outcome: the writer's check
    SettingsSaved,    // outcome: what the writer did; ok: written; index: the pane that asked
    HomingQuestion,   // homing: whether the open would home the stage (ask first)
    ReportWritten,    // ok; text: the report's path, or why it was not written
    Diagnosis,        // diagnosis: one of the engine's diagnoses of a driver call, in order
};

struct Result {
    ResultKind kind = ResultKind::Busy;
    bool ok = false;
    int index = 0;
    std::int32_t handle = kNoHandle;
    bool axisOk[2] = {false, false};
    double value[2] = {0, 0};
    double lower[2] = {0, 0};
    double upper[2] = {0, 0};
    double target = 0;
    std::wstring text;
    std::wstring caption;
    std::vector<setupkit::PortEntry> ports;
    setupkit::SearchProgress progress;
    double bound = 0;
    std::size_t portCount = 0;
    std::vector<setupkit::PortResult> results;
    std::vector<setupkit::Controller> found;
    setupkit::StoredSettings stored;
    ondak::SettingsJudgement judged;
    setupkit::SetOutcome outcome;
    setupkit::HomingQuestion homing;
    setupkit::Diagnosis diagnosis;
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
    bool Open() const { return handle != kNoHandle; }
};

// The settings file as stored and as the driver's load will read them, into r->stored and
// r->judged (settings_jobs.cpp).
void JudgeSettingsFile(Result* r);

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
    // The set-up engine's jobs (setup_jobs.cpp).
    void ListPorts();
    void Find();
    void ReadSettings();
    // The writer's check of one value, or the write of several (for this user or all).
    void CheckSetting(ondak::SettingKey key, const std::wstring& value);
    // `origin`: the pane that asked (PaneIndex), handed back in the result's index.
    void SaveSettings(const std::vector<setupkit::KeyValue>& values, bool allUsers, int origin);
    // Before Connect: whether the open would home the stage, by the engine's rule (with a
    // look at the line for "if necessary"). Connect then opens the driver and, when the
    // open fails, sends the engine's diagnosis (connect_jobs.cpp).
    void PrepareConnect();
    // The support report, with the last search's verdicts.
    void WriteReport(const std::wstring& path, const std::wstring& dllPath,
                     const std::vector<setupkit::PortResult>& lastSearch);

  private:
    friend class BusyScope;
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Poll();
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
