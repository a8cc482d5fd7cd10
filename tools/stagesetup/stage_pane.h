// The Connect / Stage pane: Connect and Disconnect, the live positions and the travel
// ranges, the picture of the travel area, Go to X/Y and the step buttons, and what went
// wrong in plain words. Every driver call goes to the worker; the pane only shows results.
#pragma once

#include <string>

#include "hostkit/win.h"
#include "setupkit/diagnosis.h"
#include "setupkit/steps.h"
#include "stagesetup/pane.h"
#include "stagesetup/travel_view.h"

namespace stagesetup {

class StagePane : public PaneBase {
  public:
    using PaneBase::PaneBase;

    HWND Create(HWND parent) override;
    int Arrange(const Metrics& m) const override;
    bool OnCommand(int id, int code) override;
    void On(const result::HomingQuestion& r) override;
    void On(const result::Opened& r) override;
    void On(const result::Closed& r) override;
    void On(const result::Ranges& r) override;
    void On(const result::Positions& r) override;
    void On(const result::Moved& r) override;
    void On(const result::Diagnosis& r) override;
    void On(const result::DriverBox& r) override;
    void On(const result::LineBack& r) override;
    void On(const result::Stopped& r) override;
    void On(const result::SelfTestDone& r) override;
    void OnStateChanged() override { Update(); }
    void OnEscape() override;
    bool MayClose() override;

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
    void OnStop(int code);
    void OnSelfTest(int code);
    void AppendLog(std::wstring line);

    void Update();
    void ShowTarget();
    void Step(int index, int direction);
    // Sends the axis's step target when no move of it is on its way to the driver.
    void SendStep(int index);
    // The stage moves: a move went out lately, or the positions changed lately.
    bool Moving() const;
    bool AskWhileMoving(const wchar_t* question) const;
    bool CanMove() const { return Connected() && !parked_ && !selfTesting_; }
    bool ReadTarget(int index, bool* given, double* value) const;
    void ShowDiagnosis(const setupkit::Diagnosis& d);
    void ClearDiagnosis();

    bool Connected() const { return host_.State().connected; }

    bool connecting_ = false;
    TravelState travel_;
    setupkit::Fix fix_ = setupkit::Fix::None;
    bool diagnosed_ = false;  // a diagnosis is shown
    // The steps of X and Y, counted from the last target (setupkit/steps.h).
    setupkit::StepSum steps_[2];
    bool inFlight_[2] = {false, false};  // a move of the axis is with the worker
    bool parked_ = false;                // the engine said parked: no moves until asked
    bool lost_ = false;                  // the line was lost; Connect reconnects
    std::wstring port_;                  // the port of the connection
    unsigned long lastActivity_ = 0;     // GetTickCount of the last move sent or position change
    double lastRead_[2] = {0, 0};
    bool haveRead_[2] = {false, false};  // lastRead_ holds a read of this connection
    bool selfTesting_ = false;           // the self-test runs: Stop cancels it
};

}  // namespace stagesetup
