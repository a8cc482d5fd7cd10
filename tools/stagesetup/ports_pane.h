// The Ports pane: every serial port of this PC with its state and its adapter's name, and
// Refresh. The list comes from the set-up engine (setupkit::ListPorts), through the worker.
#pragma once

#include "stagesetup/pane.h"

namespace stagesetup {

class PortsPane : public PaneBase {
  public:
    using PaneBase::PaneBase;
    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;
    void On(const result::Ports& r) override;

  private:
    static const Control<PortsPane> kControls[];
    void OnRefresh(int code);
};

}  // namespace stagesetup
