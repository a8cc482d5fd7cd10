/*
 * Shows the debug output of programs in a list while a trace runs, and copies, saves or reports
 * it. Start hands the trace a callback that only appends to pending_ under lock_; a timer then has
 * Drain move those lines into the list box and lines_, which stay in step item by item. Pausing
 * stops the draining, not the collecting. A non-null trace_ means that a collection is running,
 * and the buttons, the timer and the state text go by it. After Stop the lines and the saved
 * counts remain for Copy, Save as and the report section.
 */
#include "stagesetup/driver_log_pane.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/hostkit.h"
#include "stagesetup/ids.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

// The window property that holds the pane's pointer: a timer procedure receives only the window
// handle and finds its object through it.
constexpr wchar_t kSelf[] = L"OndakDriverLogPane";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kRefreshMs = 100;
// The list keeps the newest lines; older ones stay in Copy and Save as... only while shown.
constexpr LRESULT kMostLines = 20000;

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kText = SS_LEFT | SS_NOPREFIX;

std::wstring Wide(const std::string& utf8) {
    return hostkit::Widen(utf8);
}

// Lines as a text file or the clipboard take them: CRLF after each (UTF-8).
std::string Joined(const std::vector<setupkit::TraceLine>& lines) {
    // Each line ends with CRLF, the last one too; no lines give an empty string.
    std::string all;
    for (const setupkit::TraceLine& l : lines) all += setupkit::FormatTraceLine(l) + "\r\n";
    return all;
}

}  // namespace

// In tab order: each control with its place and the function that takes its notifications.
const Control<DriverLogPane> DriverLogPane::kControls[] = {
    {{id::kLogIntro, WC_STATICW, text::kLogIntro, kText, NewLine(kFill, kAuto)}, nullptr},
    {{id::kLogStart, WC_BUTTONW, text::kLogStart, kButton, NewLine(50, 14)},
     &DriverLogPane::OnStartStop},
    {{id::kLogPause, WC_BUTTONW, text::kLogPause, kButton | WS_DISABLED, Next(50, 14)},
     &DriverLogPane::OnPause},
    {{id::kLogClear, WC_BUTTONW, text::kLogClear, kButton, Next(50, 14)}, &DriverLogPane::OnClear},
    {{id::kLogCopy, WC_BUTTONW, text::kLogCopy, kButton, Next(50, 14)}, &DriverLogPane::OnCopy},
    {{id::kLogSaveAs, WC_BUTTONW, text::kLogSaveAs, kButton, Next(60, 14)},
     &DriverLogPane::OnSaveAs},
    {{id::kLogAll, WC_BUTTONW, text::kLogAll, BS_AUTOCHECKBOX | WS_TABSTOP, Next(96, 10)}, nullptr},
    {{id::kLogLines, WC_LISTBOXW, L"",
      LBS_NOINTEGRALHEIGHT | LBS_EXTENDEDSEL | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER |
          WS_TABSTOP,
      NewLine(kFill, kFill)},
     nullptr},
    {{id::kLogPrograms, WC_STATICW, L"", kText | SS_ENDELLIPSIS, NewLine(kFill, 9)}, nullptr},
    {{id::kLogState, WC_STATICW, L"", kText, NewLine(kFill, 18)}, nullptr},
};

DriverLogPane::DriverLogPane(DriverWorker& worker, PaneHost& host) : PaneBase(worker, host) {
    InitializeCriticalSection(&lock_);
}

// The trace goes before the lock, because its callback enters lock_.
DriverLogPane::~DriverLogPane() {
    trace_.reset();
    DeleteCriticalSection(&lock_);
}

HWND DriverLogPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    SetPropW(pane_, kSelf, this);
    // The stored function captures this, so it may be called only while the pane exists.
    host_.State().driverLog = [this](setupkit::ReportSection* out) { return Section(out); };
    ShowState();
    return pane_;
}

int DriverLogPane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

void DriverLogPane::Layout(const Metrics& m) {
    Arrange(m);
    // A list box does not work out its horizontal scroll width from its items, so a fixed width of
    // 1200 dialog units is set again at each layout, in the pixels of the current metrics.
    SendDlgItemMessageW(pane_, id::kLogLines, LB_SETHORIZONTALEXTENT, DluX(m, 1200), 0);
}

bool DriverLogPane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void DriverLogPane::OnStartStop(int code) {
    if (code != BN_CLICKED) return;
    if (trace_) {
        Stop();
    } else {
        Start();
    }
}

void DriverLogPane::OnPause(int code) {
    if (code != BN_CLICKED) return;
    paused_ = !paused_;
    SetText(id::kLogPause, paused_ ? text::kLogResume : text::kLogPause);
    // Lines that arrived during the pause have been waiting in pending_; they are shown at once
    // and not at the next tick.
    if (!paused_) Drain();
    ShowState();
}

void DriverLogPane::OnClear(int code) {
    if (code != BN_CLICKED) return;
    // Cleared together with the list box, since Copy uses list positions as indexes into lines_.
    // Lines still waiting in pending_ are untouched and appear with the next Drain.
    lines_.clear();
    SendDlgItemMessageW(pane_, id::kLogLines, LB_RESETCONTENT, 0, 0);
}

void DriverLogPane::OnCopy(int code) {
    if (code == BN_CLICKED) Copy();
}

void DriverLogPane::OnSaveAs(int code) {
    if (code == BN_CLICKED) SaveAs();
}

void DriverLogPane::Start() {
    const bool all = IsDlgButtonChecked(pane_, id::kLogAll) == BST_CHECKED;
    auto trace = std::make_unique<setupkit::DebugTrace>(all);
    // The callback touches no window and no other member: it queues a copy under the lock, and the
    // list is filled later from the timer.
    const setupkit::TraceStartResult r = trace->Start([this](const setupkit::TraceLine& l) {
        EnterCriticalSection(&lock_);
        pending_.push_back(l);
        LeaveCriticalSection(&lock_);
    });
    // On failure the local trace is dropped and trace_ stays null, so the button still means start
    // and state_ keeps the reason.
    if (r.outcome != setupkit::TraceStart::Started) {
        state_ = text::kLogNotCollected + Wide(r.outcome == setupkit::TraceStart::Taken
                                                   ? std::string(setupkit::kTraceTaken)
                                                   : "Windows error " + std::to_string(r.error));
        ShowState();
        return;
    }
    trace_ = std::move(trace);
    // Never reset: from the first successful start on, Section has something to report, even after
    // Stop.
    started_ = true;
    all_ = all;
    state_.clear();
    SetText(id::kLogStart, text::kLogStop);
    EnableWindow(GetDlgItem(pane_, id::kLogPause), TRUE);
    // The choice is fixed for the whole run, so the box is locked until Stop; all_ keeps it for
    // the summary and the report after the trace is gone.
    EnableWindow(GetDlgItem(pane_, id::kLogAll), FALSE);
    SetTimer(pane_, kTimerId, kRefreshMs, OnTimer);
    ShowState();
}

// Needs a running trace. The order matters: the trace is stopped before the last Drain so that its
// final lines are included, and the counts are taken before the trace is destroyed.
void DriverLogPane::Stop() {
    KillTimer(pane_, kTimerId);
    trace_->Stop();
    paused_ = false;
    Drain();
    counts_ = trace_->Counts();
    trace_.reset();
    state_ = text::kLogStopped + Wide(setupkit::TraceSummary(counts_, all_));
    SetText(id::kLogStart, text::kLogStart);
    SetText(id::kLogPause, text::kLogPause);
    EnableWindow(GetDlgItem(pane_, id::kLogPause), FALSE);
    EnableWindow(GetDlgItem(pane_, id::kLogAll), TRUE);
    ShowState();
}

void CALLBACK DriverLogPane::OnTimer(HWND w, UINT, UINT_PTR, DWORD) {
    auto* self = static_cast<DriverLogPane*>(GetPropW(w, kSelf));
    // KillTimer does not remove a WM_TIMER already in the queue, so a tick can still arrive after
    // Stop; without this test ShowState would run for nothing.
    if (self == nullptr || !self->trace_) return;
    if (!self->paused_) self->Drain();
    self->ShowState();
}

void DriverLogPane::Drain() {
    std::vector<setupkit::TraceLine> taken;
    EnterCriticalSection(&lock_);
    // Swapping empties the queue in one short step, so the callback is not held up while the lines
    // are formatted and added to the list.
    taken.swap(pending_);
    LeaveCriticalSection(&lock_);
    if (taken.empty()) return;
    HWND list = GetDlgItem(pane_, id::kLogLines);
    // Redrawing is off while the lines go in, to avoid a repaint for each one; it must be turned
    // on again below, followed by an explicit invalidate.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (setupkit::TraceLine& l : taken) {
        const std::wstring shown = Wide(setupkit::FormatTraceLine(l));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        // Moved only after the text was formatted from it. The list box has no sort style, so the
        // new item and this element get the same index.
        lines_.push_back(std::move(l));
    }
    // Both sides lose their oldest entry together. With 20000 lines shown and 50 new ones the
    // count is 20050, and the loop runs 50 times.
    while (SendMessageW(list, LB_GETCOUNT, 0, 0) > kMostLines) {
        SendMessageW(list, LB_DELETESTRING, 0, 0);
        lines_.erase(lines_.begin());
    }
    // Scrolls to the newest line, so the view jumps to the end whenever lines arrive; pausing
    // holds it still.
    SendMessageW(list, LB_SETTOPINDEX, SendMessageW(list, LB_GETCOUNT, 0, 0) - 1, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void DriverLogPane::ShowState() {
    std::wstring seen;
    // While a trace runs, state_ is built anew from its counts; otherwise the text set last is
    // shown.
    if (trace_) {
        for (const setupkit::ProgramSeen& p : trace_->Programs()) {
            if (!seen.empty()) seen += L"; ";
            // A program without the driver shows its line count only when all programs are
            // collected; otherwise the left-out text stands in its place.
            seen += Wide(p.program) + L" (" + std::to_wstring(p.pid) + L"): " +
                    (p.hasDriver || trace_->All() ? std::to_wstring(p.lines) : text::kLogLeftOut);
        }
        if (seen.empty()) seen = text::kLogNoPrograms;
        SetText(id::kLogPrograms, text::kLogPrograms + seen);
        state_ = (paused_ ? text::kLogPaused : text::kLogCollecting) +
                 Wide(setupkit::TraceSummary(trace_->Counts(), trace_->All()));
    }
    SetText(id::kLogState, state_);
}

void DriverLogPane::Copy() {
    HWND list = GetDlgItem(pane_, id::kLogLines);
    std::vector<setupkit::TraceLine> chosen;
    // With nothing selected, the else branch copies every line shown.
    const LRESULT n = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    if (n > 0) {
        std::vector<int> at(static_cast<std::size_t>(n));
        SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(n),
                     reinterpret_cast<LPARAM>(at.data()));
        for (const int i : at) {
            if (i >= 0 && static_cast<std::size_t>(i) < lines_.size()) {
                chosen.push_back(lines_[static_cast<std::size_t>(i)]);
            }
        }
    } else {
        chosen = lines_;
    }
    const std::wstring textOut = Wide(Joined(chosen));
    if (!OpenClipboard(GetAncestor(pane_, GA_ROOT))) return;
    EmptyClipboard();
    // One more character for the terminating null that CF_UNICODETEXT needs: 10 characters take 22
    // bytes, as wchar_t has 2 bytes on Windows.
    const SIZE_T bytes = (textOut.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory, hence the lock and unlock around the copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        void* to = GlobalLock(memory);
        std::memcpy(to, textOut.c_str(), bytes);
        GlobalUnlock(memory);
        // After success the system owns the memory and it must not be freed here; only a refused
        // block is still ours.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

void DriverLogPane::SaveAs() {
    // Serves both ways: the suggested name going in, the chosen path coming out.
    wchar_t path[MAX_PATH] = L"ondak-driver-log.txt";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetAncestor(pane_, GA_ROOT);
    ofn.lpstrFilter = text::kReportFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"txt";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // False also when the user cancels, so nothing is written and the state text stays.
    if (!GetSaveFileNameW(&ofn)) return;
    // UTF-8 with a byte-order mark and CRLF, as the support report.
    const std::string bytes = "\xEF\xBB\xBF" + Joined(lines_);
    HANDLE f =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        f != INVALID_HANDLE_VALUE &&
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    // Taken before CloseHandle, which could change the last error.
    const DWORD error = GetLastError();
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    state_ = (ok ? text::kLogSaved : text::kLogNotSaved) + std::wstring(path) +
             (ok ? L"" : L" (Windows error " + std::to_wstring(error) + L")");
    ShowState();
}

bool DriverLogPane::Section(setupkit::ReportSection* out) const {
    if (!started_) return false;
    // A running trace gives live counts; after Stop the ones it saved are used.
    const setupkit::TraceCounts counts = trace_ ? trace_->Counts() : counts_;
    // The lines of a collection still running are those shown so far (a paused view's too).
    *out = setupkit::TraceSection(hostkit::Utf8(all_ ? text::kLogSectionAll : text::kLogSection),
                                  lines_, counts, all_);
    return true;
}

}  // namespace stagesetup
