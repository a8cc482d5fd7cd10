// The Report pane: "Save support report..." writes the engine's support report (versions,
// Windows, the settings file as stored, the ports, the last search's verdicts) to a file
// the user chooses.
#pragma once

#include "stagesetup/pane.h"

namespace stagesetup {

class ReportPane : public Pane {
  public:
    ReportPane(DriverWorker& worker, PaneHost& host) : worker_(worker), host_(host) {}
    HWND Create(HWND parent) override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;
    void OnResult(const Result& r) override;

  private:
    DriverWorker& worker_;
    PaneHost& host_;
    HWND pane_ = nullptr;
};

}  // namespace stagesetup
