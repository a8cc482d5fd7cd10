// The Connect / Stage pane: Connect and Disconnect, the live positions and the travel
// ranges, the picture of the travel area, Go to X/Y and the step buttons, and what went
// wrong in plain words. Every driver call goes to the worker; the pane only shows results.
#pragma once

#include <string>

#include "hostkit/win.h"
#include "stagesetup/layout.h"
#include "stagesetup/travel_view.h"
#include "stagesetup/worker.h"

namespace stagesetup {

class StagePane {
  public:
    explicit StagePane(DriverWorker& worker) : worker_(worker) {}

    HWND Create(HWND parent);
    void Layout(const Metrics& m);
    // A control's notification; true when it was this pane's.
    bool OnCommand(int id, int code);
    void OnResult(const Result& r);
    void SetDriverLoaded(bool loaded);

  private:
    void Update();
    void ShowTarget();
    void Step(int index, int direction);
    bool ReadTarget(int index, bool* given, double* value) const;
    void SetText(int id, const std::wstring& text) const;

    DriverWorker& worker_;
    HWND pane_ = nullptr;
    bool loaded_ = false;
    bool connecting_ = false;
    bool connected_ = false;
    TravelState travel_;
};

}  // namespace stagesetup
