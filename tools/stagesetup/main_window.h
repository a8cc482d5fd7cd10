// The window: the driver's path with Browse, the tabs with one pane each, and a status bar
// that says what the worker is doing. It owns the worker and hands each result to the
// panes.
#pragma once

#include <string>

#include "hostkit/win.h"
#include "stagesetup/layout.h"
#include "stagesetup/stage_pane.h"
#include "stagesetup/worker.h"

namespace stagesetup {

class MainWindow {
  public:
    MainWindow() : stage_(worker_) {}
    // Creates and shows the window; false when it could not be created.
    bool Create(int show);
    HWND Handle() const { return window_; }
    // Ctrl+Tab and Ctrl+Shift+Tab between the tabs; true when `msg` was such a key.
    bool TabKey(const MSG& msg);

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void OnCreate();
    void Layout();
    void ShowPane(int index);
    void OnResult(const Result& r);
    void Browse();

    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    HWND status_ = nullptr;
    HWND panes_[5] = {};
    Metrics metrics_;
    DriverWorker worker_;
    StagePane stage_;
    std::wstring driverPath_;
};

}  // namespace stagesetup
