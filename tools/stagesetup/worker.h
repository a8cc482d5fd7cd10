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
#include <string>
#include <vector>

#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "setupkit/diagnosis.h"
#include "setupkit/driver_record.h"
#include "setupkit/homing_rule.h"
#include "setupkit/line_look.h"
#include "setupkit/ports.h"
#include "setupkit/report.h"
#include "setupkit/search.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"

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
    Diagnosis,        // diagnosis: what a failed open means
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

// What a job works with, on the worker thread.
struct DriverContext {
    hostkit::Driver driver;
    bool loaded = false;
    std::int32_t handle = kNoHandle;
    setupkit::DriverRecord record;  // what the driver showed and wrote in the present call
    setupkit::LineCheck look;       // the look at the line before the open, if one was made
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
    void Busy(const std::wstring& what) const;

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
    // The support report, with the last search's verdicts and the sections given (the
    // Driver log's lines).
    void WriteReport(const std::wstring& path, const std::wstring& dllPath,
                     const std::vector<setupkit::PortResult>& lastSearch,
                     const std::vector<setupkit::ReportSection>& more = {});

  private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Poll();

    HWND window_ = nullptr;
    HANDLE thread_ = nullptr;
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool polling_ = false;
    DWORD nextPoll_ = 0;
    std::atomic<bool> cancel_{false};
    DriverContext context_;  // the worker thread's alone
};

}  // namespace stagesetup
