// What every pane of the window offers its frame, and what the frame offers the panes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostkit/win.h"
#include "setupkit/report.h"
#include "setupkit/session_record.h"
#include "stagesetup/layout.h"
#include "stagesetup/worker.h"

namespace stagesetup {

// The tabs, in their order.
enum PaneIndex {
    kPortsPane,
    kFindPane,
    kSettingsPane,
    kStagePane,
    kReportPane,
    kDriverLogPane,
    kPaneCount
};

// What the panes share: the driver's state as the results told it.
struct AppState {
    bool loaded = false;                           // Ondak.dll is loaded and has every export
    bool connected = false;                        // the driver is open
    bool busy = false;                             // a search or an open is under way
    std::wstring driverPath;                       // the Ondak.dll loaded (or being loaded)
    std::vector<setupkit::PortResult> lastSearch;  // the verdicts of the last search
    std::vector<std::string> selfTest;             // the last self-test's lines, for the report
    // The Driver log's lines so far as a report section (none before its first Start).
    std::function<bool(setupkit::ReportSection*)> driverLog;
    setupkit::SessionRecord session;  // what this session did, for the report
};

class PaneHost {
  public:
    virtual ~PaneHost() = default;
    virtual void ShowPane(int index) = 0;
    // A click on a button of another pane, as if the user had made it.
    virtual void Press(int controlId) = 0;
    virtual AppState& State() = 0;
    // Tells every pane that the state changed.
    virtual void StateChanged() = 0;
    // The font and its sizes at the window's DPI, for the panes' layout.
    virtual const Metrics& Fonts() const = 0;
};

// A pane takes the results it shows by overriding ResultSink's On for their kinds.
class Pane : public ResultSink {
  public:
    virtual ~Pane() = default;
    virtual HWND Create(HWND parent) = 0;
    // The controls to their places in the pane as it is now: its size, the font and the
    // texts (ArrangeControls of its table). Returns the height its controls need.
    virtual int Arrange(const Metrics& m) const = 0;
    // The font changed (the first layout, a new DPI): the places, and what else depends on
    // the font (a list's columns). A new size of the pane only arranges it.
    virtual void Layout(const Metrics& m) { Arrange(m); }
    // A control's notification; true when it was this pane's (Notify of its table).
    virtual bool OnCommand(int id, int code) = 0;
    virtual bool OnNotify(const NMHDR*) { return false; }
    virtual void OnStateChanged() {}
    // Esc, wherever the focus is.
    virtual void OnEscape() {}
    // Before the window closes: false keeps it open (the user said No to a question).
    virtual bool MayClose() { return true; }
};

// What the panes have in common: the worker they give their jobs, the frame, and the pane
// window that holds their controls.
class PaneBase : public Pane {
  public:
    PaneBase(DriverWorker& worker, PaneHost& host) : worker_(worker), host_(host) {}

  protected:
    // Shows `text` in control `id`, and the controls get their places for it (a longer
    // text, more room).
    void SetText(int id, const std::wstring& text) const {
        SetDlgItemTextW(pane_, id, text.c_str());
        Arrange(host_.Fonts());
    }

    DriverWorker& worker_;
    PaneHost& host_;
    HWND pane_ = nullptr;
};

}  // namespace stagesetup
