// The Report pane: "Save support report..." writes the engine's support report (versions,
// Windows, the settings file as stored, the ports, the last search's verdicts) to a file
// the user chooses.
#pragma once

#include "stagesetup/pane.h"

namespace stagesetup {

class ReportPane : public PaneBase {
  public:
    using PaneBase::PaneBase;
    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    bool OnCommand(int id, int code) override;
    void On(const result::Loaded&) override;
    void On(const result::ReportWritten& r) override;

  private:
    static const Control<ReportPane> kControls[];
    void OnSaveReport(int code);
};

}  // namespace stagesetup
