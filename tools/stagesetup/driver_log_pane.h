// The Driver log pane: the engine's debug trace (setupkit/debug_trace.h) as a live list:
// every debug line of Ondak.dll in any program of the session (MetaMorph, this window's own
// driver calls), or with "Every program" every program's. Start/Stop, Pause/Resume (lines
// that come meanwhile are kept and shown on Resume), Clear, Copy (the chosen lines, or all),
// Save as..., the programs seen and the counts. It collects only between Start and Stop: while
// it does, no other program of the session can (the engine refuses a second collector, and so
// does this pane when another one collects).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "setupkit/debug_trace.h"
#include "stagesetup/pane.h"

namespace stagesetup {

class DriverLogPane : public PaneBase {
  public:
    DriverLogPane(DriverWorker& worker, PaneHost& host);
    ~DriverLogPane() override;
    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;

  private:
    static const Control<DriverLogPane> kControls[];
    void OnStartStop(int code);
    void OnPause(int code);
    void OnClear(int code);
    void OnCopy(int code);
    void OnSaveAs(int code);

    static void CALLBACK OnTimer(HWND w, UINT, UINT_PTR, DWORD);
    void Start();
    void Stop();
    void Drain();
    void ShowState();
    void Copy();
    void SaveAs();
    // The lines shown so far, with the counts, as a section of the support report; false
    // before the first Start.
    bool Section(setupkit::ReportSection* out) const;

    CRITICAL_SECTION lock_;
    std::vector<setupkit::TraceLine> pending_;  // from the trace's thread, under lock_
    std::vector<setupkit::TraceLine> lines_;    // shown in the list
    bool paused_ = false;
    bool started_ = false;          // collected at least once
    bool all_ = false;              // the last collection took every program's lines
    setupkit::TraceCounts counts_;  // of the last collection, once stopped
    std::wstring state_;            // why it does not collect, or what was saved
    // Last: ended (its threads joined) before the lines it hands over.
    std::unique_ptr<setupkit::DebugTrace> trace_;
};

}  // namespace stagesetup
