// The Find controller pane: the engine's search of every port at once, with a progress bar
// and Cancel, the verdict of each port in a table, the settings found, and Save.
#pragma once

#include <vector>

#include "setupkit/search.h"
#include "stagesetup/pane.h"

namespace stagesetup {

class FindPane : public PaneBase {
  public:
    using PaneBase::PaneBase;
    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;
    void On(const result::SearchProgress& r) override;
    void On(const result::SearchDone& r) override;
    void On(const result::ControllerFound& r) override;
    bool OnNotify(const NMHDR* header) override;
    void On(const result::SettingsSaved& r) override;
    void OnStateChanged() override;

  private:
    static const Control<FindPane> kControls[];
    void OnFind(int code);
    void OnCancel(int code);
    void OnSave(int code);
    void OnSaveAllUsers(int code);

    void Update();
    // The row picked in the Found list, or setupkit::kNonePicked.
    int Picked() const;
    void ShowFound(int pick);
    void ShowPicked();
    void Save(bool allUsers);
    void ShowProgress(const result::SearchProgress& p, bool done);

    bool searching_ = false;
    std::vector<setupkit::Controller> found_;
};

}  // namespace stagesetup
