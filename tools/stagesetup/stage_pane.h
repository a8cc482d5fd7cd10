// The Connect / Stage pane: Connect and Disconnect, the live positions and the travel
// ranges, the picture of the travel area, Go to X/Y and the step buttons, and what went
// wrong in plain words. Every driver call goes to the worker; the pane only shows results.
#pragma once

#include <string>

#include "hostkit/win.h"
#include "setupkit/diagnosis.h"
#include "stagesetup/pane.h"
#include "stagesetup/travel_view.h"

namespace stagesetup {

class StagePane : public PaneBase {
  public:
    using PaneBase::PaneBase;

    HWND Create(HWND parent) override;
    void Layout(const Metrics& m) override;
    bool OnCommand(int id, int code) override;
    void On(const result::HomingQuestion& r) override;
    void On(const result::Opened& r) override;
    void On(const result::Closed& r) override;
    void On(const result::Ranges& r) override;
    void On(const result::Positions& r) override;
    void On(const result::Moved& r) override;
    void On(const result::Diagnosis& r) override;
    void On(const result::DriverBox& r) override;
    void OnStateChanged() override { Update(); }

  private:
    static const Control<StagePane> kControls[];
    // The controls' functions (one a control, named in kControls).
    void OnConnect(int code);
    void OnDisconnect(int code);
    void OnTargetEdited(int code);
    void OnGoTo(int code);
    void OnStepMinusX(int code);
    void OnStepPlusX(int code);
    void OnStepMinusY(int code);
    void OnStepPlusY(int code);
    void OnFix(int code);
    void OnPictureKey(int code);

    void Update();
    void ShowTarget();
    void Step(int index, int direction);
    bool ReadTarget(int index, bool* given, double* value) const;
    void SetText(int id, const std::wstring& text) const;
    void ShowDiagnosis(const setupkit::Diagnosis& d);
    void ClearDiagnosis();

    bool Connected() const { return host_.State().connected; }

    bool connecting_ = false;
    TravelState travel_;
    setupkit::Fix fix_ = setupkit::Fix::None;
    bool diagnosed_ = false;  // a diagnosis is shown
};

}  // namespace stagesetup
