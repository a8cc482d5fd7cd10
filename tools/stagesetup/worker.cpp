#include "stagesetup/worker.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "stagesetup/texts.h"

namespace stagesetup {

DriverWorker::DriverWorker() {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&wake_);
}

DriverWorker::~DriverWorker() {
    Stop();
    DeleteCriticalSection(&lock_);
}

bool DriverWorker::Start(HWND window) {
    // Set before the thread exists, so the thread never sees a null window.
    window_ = window;
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    return thread_ != nullptr;
}

void DriverWorker::Stop() {
    if (thread_ == nullptr) return;
    EnterCriticalSection(&lock_);
    // Run tests the stop flag before the queue, so the cancel flag raised here is not lowered
    // again by a next job, and a long job that looks at it can end early.
    jobs_.clear();
    stopping_ = true;
    cancel_ = true;
    LeaveCriticalSection(&lock_);
    WakeConditionVariable(&wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

void DriverWorker::Post(Job job) {
    EnterCriticalSection(&lock_);
    jobs_.push_back(std::move(job));
    LeaveCriticalSection(&lock_);
    WakeConditionVariable(&wake_);
}

void DriverWorker::Cancel() {
    cancel_ = true;
}

void DriverWorker::Send(Result result) const {
    auto* r = new Result(std::move(result));
    // Once posted, the object belongs to the window; if posting fails nobody else will free it.
    if (!PostMessageW(window_, kResultMessage, 0, reinterpret_cast<LPARAM>(r))) delete r;
}

void DriverWorker::SendDiagnoses(const std::vector<setupkit::Diagnosis>& diagnoses) const {
    for (const setupkit::Diagnosis& d : diagnoses) Send(result::Diagnosis{d});
}

BusyScope::BusyScope(const DriverWorker& worker, const wchar_t* what) : worker_(worker) {
    worker_.busy_.emplace_back(what);
    Show(what);
}

BusyScope::~BusyScope() {
    worker_.busy_.pop_back();
    Show(worker_.busy_.empty() ? std::wstring() : worker_.busy_.back());
}

void BusyScope::Show(const std::wstring& what) const {
    worker_.Send(result::Busy{what});
}

void DriverWorker::SetPolling(bool on) {
    EnterCriticalSection(&lock_);
    polling_ = on;
    // Makes the first refresh due at once instead of a period after some old deadline.
    nextPoll_ = GetTickCount();
    LeaveCriticalSection(&lock_);
    WakeConditionVariable(&wake_);
}

DWORD WINAPI DriverWorker::ThreadMain(void* self) {
    static_cast<DriverWorker*>(self)->Run();
    return 0;
}

void DriverWorker::Run() {
    for (;;) {
        Job job;
        bool poll = false;
        EnterCriticalSection(&lock_);
        for (;;) {
            if (stopping_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                cancel_ = false;
                break;
            }
            const bool due = (polling_ && context_.Open()) || context_.watchLine;
            if (due) {
                const DWORD now = GetTickCount();
                const auto wait = static_cast<std::int32_t>(nextPoll_ - now);
                if (wait <= 0) {
                    // Fixed rate: the next refresh is due one period after this one began.
                    nextPoll_ = wait < -static_cast<std::int32_t>(kPollPeriodMs)
                                    ? now + kPollPeriodMs
                                    : nextPoll_ + kPollPeriodMs;
                    poll = true;
                    break;
                }
                SleepConditionVariableCS(&wake_, &lock_, static_cast<DWORD>(wait));
            } else {
                SleepConditionVariableCS(&wake_, &lock_, INFINITE);
            }
        }
        const bool stop = stopping_ && !poll && !job;
        LeaveCriticalSection(&lock_);
        if (stop) break;
        if (job) {
            job(context_);
        } else if (poll) {
            if (context_.Open()) {
                Poll();
            } else {
                WatchLine();
            }
        }
    }
    if (context_.Open()) context_.driver.CloseDriver(context_.handle);
    context_.handle = kNoHandle;
    if (context_.loaded) hostkit::UnloadDriver(&context_.driver);
    context_.loaded = false;
}

void DriverWorker::AfterCall(DriverContext& c, bool ok) {
    if (ok || !setupkit::LineErrors(c.record)) c.eventBoxes.clear();
}

void DriverWorker::Poll() {
    DriverContext& c = context_;
    result::Positions r;
    for (int index = 0; index < 2; ++index) {
        double position = 0;
        c.record = setupkit::DriverRecord{};
        r.ok[index] = c.driver.ContinuousGetPosition(c.handle, index, &position) == 1;
        r.value[index] = position;
        AfterCall(c, r.ok[index]);
        // The refresh asks again after a read without an answer, as stagecheck watch does.
        SendDiagnoses(c.judge->Refreshed(c.record, index, r.ok[index], "watch"));
        if (c.judge->NeedsPort()) break;
    }
    Send(std::move(r));
    // About once a second while idle, X's travel: the driver's range query is the one that
    // clears the controller's warnings and shows its supply/temperature box, so a warning
    // that comes while nothing moves is told as it is polled, not at the next move.
    if (!c.judge->NeedsPort() && ++c.polls % kWarningPolls == 0) {
        c.judge->NewRequest();
        double lower = 0;
        double upper = 0;
        c.record = setupkit::DriverRecord{};
        const bool ok = c.driver.ContinuousGetRange(c.handle, 0, &lower, &upper) == 1;
        AfterCall(c, ok);
        SendDiagnoses(c.judge->Refreshed(c.record, 0, ok, "watch"));
    }
    CloseIfNeeded(c);
}

void DriverWorker::WatchLine() {
    DriverContext& c = context_;
    const DWORD now = GetTickCount();
    if (static_cast<std::int32_t>(now - c.nextLook) < 0) return;
    c.nextLook = now + kLookPeriodMs;
    const setupkit::LineCheck look = setupkit::CheckLine(c.line);
    if (!look.answered) return;
    c.watchLine = false;
    Send(result::LineBack{c.line.port});
}

void DriverWorker::Load(const std::wstring& path) {
    Post([this, path](DriverContext& c) {
        const BusyScope busy(*this, text::kLoading);
        if (c.Open()) c.driver.CloseDriver(c.handle);
        c.handle = kNoHandle;
        c.judge.reset();
        if (c.loaded) hostkit::UnloadDriver(&c.driver);
        c.loaded = false;
        result::Loaded r;
        std::string error;
        if (!hostkit::LoadDriver(path, &c.driver, &error)) {
            r.text = hostkit::Widen(error);
        } else if (!c.driver.missing.empty()) {
            for (const std::string& name : c.driver.missing) {
                if (!r.text.empty()) r.text += L", ";
                r.text += hostkit::Widen(name);
            }
            r.text = text::kDriverMissingExports + r.text;
            hostkit::UnloadDriver(&c.driver);
        } else {
            // The driver's boxes appear as they do in the host, and reach the window too.
            hostkit::Options options;
            options.showBoxes = true;
            // Its debug lines reach a collector of the session (the Driver log pane).
            options.passDebug = true;
            // The lines it exchanges tell which warning its fault box stands for.
            options.tapLine = true;
            hostkit::Intercept(
                c.driver.module,
                [this, &c](const hostkit::Event& e) {
                    setupkit::RecordDriverEvent(e, &c.record);
                    if (e.kind != hostkit::Event::Kind::Box) return;
                    const bool shown = std::find(c.eventBoxes.begin(), c.eventBoxes.end(),
                                                 e.text) == c.eventBoxes.end();
                    if (shown) c.eventBoxes.push_back(e.text);
                    hostkit::ShowBoxes(shown);
                    Send(result::DriverBox{e.text, e.caption, shown});
                },
                options);
            c.loaded = true;
            r.ok = true;
            r.text = path;
        }
        Send(std::move(r));
    });
}

void DriverWorker::Disconnect() {
    Post([this](DriverContext& c) {
        c.watchLine = false;
        if (!c.Open()) return;
        const BusyScope busy(*this, text::kDisconnecting);
        c.driver.CloseDriver(c.handle);
        c.handle = kNoHandle;
        Send(result::Closed{false, c.line.port});
    });
}

void DriverWorker::ReadRanges() {
    Post([this](DriverContext& c) {
        if (!c.Open()) return;
        const BusyScope busy(*this, text::kReadingRanges);
        c.judge->NewRequest();
        result::Ranges r;
        for (int index = 0; index < 2 && !c.judge->Lost(); ++index) {
            c.record = setupkit::DriverRecord{};
            r.ok[index] =
                c.driver.ContinuousGetRange(c.handle, index, &r.lower[index], &r.upper[index]) == 1;
            AfterCall(c, r.ok[index]);
            SendDiagnoses(c.judge->Called(c.record, index, r.ok[index], "open"));
        }
        Send(std::move(r));
        CloseIfNeeded(c);
    });
}

void DriverWorker::Move(int index, double target) {
    Post([this, index, target](DriverContext& c) {
        if (!c.Open()) return;
        const BusyScope busy(*this, text::kMoving);
        c.judge->NewRequest();
        result::Moved r;
        r.index = index;
        r.target = target;
        c.record = setupkit::DriverRecord{};
        r.ok = c.driver.ContinuousSetPosition(c.handle, index, target) == 1;
        AfterCall(c, r.ok);
        SendDiagnoses(c.judge->Called(c.record, index, r.ok, "move"));
        // The diagnoses come first: a refused move that they explain needs no words of its own.
        CloseIfNeeded(c);
        Send(std::move(r));
    });
}

void DriverWorker::StopMoves(const setupkit::Travel travel[2]) {
    const setupkit::Travel given[2] = {travel[0], travel[1]};
    Post([this, given](DriverContext& c) {
        if (!c.Open()) return;
        const BusyScope busy(*this, text::kStopping);
        c.judge->NewRequest();
        bool read[2] = {false, false};
        double position[2] = {0, 0};
        for (int index = 0; index < 2 && !c.judge->Lost(); ++index) {
            c.record = setupkit::DriverRecord{};
            read[index] = c.driver.ContinuousGetPosition(c.handle, index, &position[index]) == 1;
            AfterCall(c, read[index]);
            SendDiagnoses(c.judge->Called(c.record, index, read[index], "move"));
        }
        result::Stopped r;
        r.plan = setupkit::PlanStop(read, position, given);
        for (int index = 0; index < 2 && !c.judge->Lost(); ++index) {
            if (!r.plan.axes[index].sent.sends) continue;
            c.record = setupkit::DriverRecord{};
            r.accepted[index] =
                c.driver.ContinuousSetPosition(c.handle, index, r.plan.axes[index].position) == 1;
            AfterCall(c, r.accepted[index]);
            SendDiagnoses(c.judge->Called(c.record, index, r.accepted[index], "move"));
        }
        r.outcome = setupkit::StopOutcome(r.plan, r.accepted);
        CloseIfNeeded(c);
        Send(std::move(r));
    });
}

}  // namespace stagesetup
