// The window: the driver's path with Browse, the tabs with one pane each, and a status bar
// that says what the worker is doing. It owns the worker and hands each result to the
// panes.
#pragma once

#include <memory>
#include <string>

#include "hostkit/win.h"
#include "stagesetup/layout.h"
#include "stagesetup/pane.h"
#include "stagesetup/session_log.h"
#include "stagesetup/worker.h"

namespace stagesetup {

class MainWindow : public PaneHost {
  public:
    MainWindow();
    // Creates and shows the window; false when it could not be created.
    bool Create(int show);
    HWND Handle() const { return window_; }
    // The frame's own keys, before the dialog keyboard: Ctrl+Tab and Ctrl+Shift+Tab between
    // the tabs, Tab out of a multi-line edit, Enter in Go to's fields; true when `msg` was
    // such a key.
    bool FrameKey(const MSG& msg);

    // PaneHost
    void ShowPane(int index) override;
    void Press(int controlId) override;
    AppState& State() override { return state_; }
    void StateChanged() override;
    const Metrics& Fonts() const override { return metrics_; }

  private:
    static const Control<MainWindow> kFrame[];
    void OnBrowse(int code);
    // The shown pane's controls to their places; the window grows when they need it.
    void ArrangeShown();
    void KeepFocus();
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void OnCreate();
    // The frame's and the panes' places; with `fonts`, also what else follows the font.
    void Layout(bool fonts);
    // The window's size at its opening (and its least): the client area in dialog units.
    SIZE FirstSize() const;
    void OnResult(const Result& r);

    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    HWND status_ = nullptr;
    HWND lastFocus_ = nullptr;  // the control that had the keyboard when the window was left
    Metrics metrics_;
    DriverWorker worker_;
    AppState state_;
    SessionLog session_{&state_.session};  // notes the session for the report
    std::unique_ptr<Pane> panes_[kPaneCount];
    HWND paneWindows_[kPaneCount] = {};
};

}  // namespace stagesetup
