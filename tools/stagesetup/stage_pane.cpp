/*
 * Connects to the stage, moves it and shows what came of it. The handlers of the buttons give jobs
 * to worker_ and return; the answers reach the On overloads, which keep the shared members:
 * travel_ with positions, ranges and marker, steps_ with the summed presses, and flags such as
 * connecting_, selfTesting_ and parked_. Update derives from these and from the host's state which
 * buttons are enabled and what the picture shows. Connecting has a fixed order: PrepareConnect,
 * the homing question, Connect, Opened, and then the ranges and the polling.
 */
#include "stagesetup/stage_pane.h"

#include <commctrl.h>

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "setupkit/call_judge.h"
#include "setupkit/homing_rule.h"
#include "setupkit/selftest.h"
#include "setupkit/steps.h"
#include "setupkit/stop.h"
#include "setupkit/target.h"
#include "stagesetup/ids.h"
#include "stagesetup/numbers.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

constexpr DWORD kTab = WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | kTab;
constexpr DWORD kLabel = SS_LEFT;
constexpr DWORD kValue = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | kTab;
// The stage counts as moving this long after a move was sent or a position changed: Stop,
// Disconnect and closing ask while it does.
constexpr DWORD kMovingMs = 800;

}  // namespace

// The columns of the layout: the positions with the picture of the travel below them on the
// left, Move and What happened on the right.
constexpr int kLeftColumn = 1;
// Both numbers stand in kControls as ids of entries without a window class, and other entries name
// them as the box they lie in. They must therefore differ from the ids of the real controls.
constexpr int kRightColumn = 2;

// In tab order: each control with its place and the function that takes its notifications.
const Control<StagePane> StagePane::kControls[] = {
    {{id::kConnect, WC_BUTTONW, text::kConnect, kButton, NewLine(60, 14)}, &StagePane::OnConnect},
    {{id::kDisconnect, WC_BUTTONW, text::kDisconnect, kButton, Next(60, 14)},
     &StagePane::OnDisconnect},
    {{id::kStop, WC_BUTTONW, L"", kButton, Next(46, 14)}, &StagePane::OnStop},
    {{id::kSelfTest, WC_BUTTONW, text::kSelfTest, kButton, Next(62, 14)}, &StagePane::OnSelfTest},
    // The state wraps rather than being cut: "connection lost on COM12" must be read whole.
    {{id::kConnectionState, WC_STATICW, text::kNotConnected, kValue, Next(kFill, 9)}, nullptr},
    {{kLeftColumn, nullptr, nullptr, 0, NewLine(180, kFill)}, nullptr},
    {{kRightColumn, nullptr, nullptr, 0, Next(kFill, kFill)}, nullptr},
    {{id::kPositionGroup, WC_BUTTONW, text::kPositionGroup, BS_GROUPBOX,
      NewLine(kFill, kAuto, kLeftColumn)},
     nullptr},
    {{id::kLabelX, WC_STATICW, text::kAxisX, kLabel, NewLine(12, 9, id::kPositionGroup)}, nullptr},
    {{id::kPositionX, WC_STATICW, text::kNoValue, kValue, Next(56, 9, id::kPositionGroup), true},
     nullptr},
    {{id::kRangeX, WC_STATICW, L"", kValue, Next(kFill, 9, id::kPositionGroup)}, nullptr},
    {{id::kLabelY, WC_STATICW, text::kAxisY, kLabel, NewLine(12, 9, id::kPositionGroup)}, nullptr},
    {{id::kPositionY, WC_STATICW, text::kNoValue, kValue, Next(56, 9, id::kPositionGroup), true},
     nullptr},
    {{id::kRangeY, WC_STATICW, L"", kValue, Next(kFill, 9, id::kPositionGroup)}, nullptr},
    {{id::kMoveGroup, WC_BUTTONW, text::kMoveGroup, BS_GROUPBOX,
      NewLine(kFill, kAuto, kRightColumn)},
     nullptr},
    {{id::kGoToXLabel, WC_STATICW, text::kGoToX, kLabel, NewLine(36, 9, id::kMoveGroup)}, nullptr},
    {{id::kGoToX, WC_EDITW, L"", kEdit, Next(54, 12, id::kMoveGroup)}, &StagePane::OnTargetEdited},
    {{id::kGoToYLabel, WC_STATICW, text::kGoToY, kLabel, Next(10, 9, id::kMoveGroup)}, nullptr},
    {{id::kGoToY, WC_EDITW, L"", kEdit, Next(54, 12, id::kMoveGroup)}, &StagePane::OnTargetEdited},
    {{id::kGoTo, WC_BUTTONW, text::kGoTo, kButton, NewLine(50, 14, id::kMoveGroup)},
     &StagePane::OnGoTo},
    {{id::kGoToTarget, WC_STATICW, text::kTargetNone, kValue, Next(kFill, 18, id::kMoveGroup)},
     nullptr},
    {{id::kStepLabel, WC_STATICW, text::kStepSize, kLabel, NewLine(40, 9, id::kMoveGroup)},
     nullptr},
    {{id::kStepSize, WC_COMBOBOXW, text::kDefaultStep, CBS_DROPDOWN | WS_VSCROLL | kTab,
      Next(50, 12, id::kMoveGroup)},
     nullptr},
    {{id::kStepUnits, WC_STATICW, L"", kValue, Next(kFill, 18, id::kMoveGroup)}, nullptr},
    {{id::kStepMinusX, WC_BUTTONW, text::kStepMinusX, kButton, NewLine(32, 14, id::kMoveGroup)},
     &StagePane::OnStepMinusX},
    {{id::kStepPlusX, WC_BUTTONW, text::kStepPlusX, kButton, Next(32, 14, id::kMoveGroup)},
     &StagePane::OnStepPlusX},
    {{id::kStepMinusY, WC_BUTTONW, text::kStepMinusY, kButton, Next(32, 14, id::kMoveGroup)},
     &StagePane::OnStepMinusY},
    {{id::kStepPlusY, WC_BUTTONW, text::kStepPlusY, kButton, Next(32, 14, id::kMoveGroup)},
     &StagePane::OnStepPlusY},
    {{id::kTravelPicture, kTravelViewClass, text::kPictureName, WS_BORDER | kTab,
      NewLine(kFill, kFill, kLeftColumn)},
     &StagePane::OnPictureKey},
    {{id::kDiagnosisGroup, WC_BUTTONW, text::kDiagnosisGroup, BS_GROUPBOX,
      NewLine(kFill, kFill, kRightColumn)},
     nullptr},
    {{id::kDiagnosisHeadline, WC_STATICW, L"", kValue, NewLine(kFill, 18, id::kDiagnosisGroup),
      true},
     nullptr},
    {{id::kDiagnosisDetail, WC_STATICW, L"", kValue, NewLine(kFill, kFill, id::kDiagnosisGroup)},
     nullptr},
    {{id::kDiagnosisFix, WC_BUTTONW, L"", kButton, NewLine(90, 14, id::kDiagnosisGroup)},
     &StagePane::OnFix},
    {{id::kDriverBoxes, WC_EDITW, L"",
      ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | kTab,
      NewLine(kFill, 30)},
     nullptr},
};

namespace {

// The first index is the axis, 0 for X and 1 for Y, as in travel_, steps_ and the calls of Move;
// the second is minus, then plus.
const int kStepButtons[2][2] = {{id::kStepMinusX, id::kStepPlusX},
                                {id::kStepMinusY, id::kStepPlusY}};

const wchar_t* AxisName(int index) {
    return index == 0 ? L"X" : L"Y";
}

// The buffer holds the whole format, all the arguments and the closing zero, which is enough as
// long as the format uses each argument at most once. A format of 10 characters with "X" and "500"
// gets 10 + 1 + 3 + 0 + 1 = 15 places. Arguments the format does not name are ignored, so callers
// with a single value pass an empty second one.
std::wstring Format(const wchar_t* format, const wchar_t* a, const std::wstring& b,
                    const std::wstring& c = L"") {
    std::vector<wchar_t> buffer(std::wcslen(format) + std::wcslen(a) + b.size() + c.size() + 1);
    std::swprintf(buffer.data(), buffer.size(), format, a, b.c_str(), c.c_str());
    return buffer.data();
}

}  // namespace

HWND StagePane::Create(HWND parent) {
    // The window class of the picture has to exist before CreateControls makes a window of it from
    // the table.
    RegisterTravelView();
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    ShowWindow(GetDlgItem(pane_, id::kDiagnosisFix), SW_HIDE);
    // The ampersand makes the first letter of the label the button's access key.
    SetText(id::kStop, L"&" + hostkit::Widen(setupkit::StopText().label));
    HWND presets = GetDlgItem(pane_, id::kStepSize);
    for (const std::int32_t preset : setupkit::kStepPresets) {
        // The combo box copies the text, so the temporary string may end with this statement.
        SendMessageW(presets, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(FormatNumber(preset).c_str()));
    }
    SetWindowTextW(presets, text::kDefaultStep);
    // The box's own edit field takes the typing, so it counts as a tab stop of the pane.
    if (HWND typed = FindWindowExW(presets, nullptr, WC_EDITW, nullptr)) {
        SetWindowLongPtrW(typed, GWL_STYLE, GetWindowLongPtrW(typed, GWL_STYLE) | WS_TABSTOP);
    }
    wchar_t hint[64] = L"";
    std::swprintf(hint, 64, text::kCoarseHint, static_cast<int>(setupkit::kCoarseFactor));
    SetText(id::kStepUnits, hostkit::Widen(setupkit::kUnitsText) + L"\n" + hint);
    Update();
    return pane_;
}

int StagePane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

void StagePane::Update() {
    const AppState& s = host_.State();
    const bool connected = s.connected;
    // connecting_ stays set from the press of Connect through the homing question until Opened
    // arrives, so a second attempt cannot start in between.
    const bool canConnect = s.loaded && !s.connected && !connecting_ && !s.busy;
    EnableWindow(GetDlgItem(pane_, id::kConnect), canConnect);
    EnableWindow(GetDlgItem(pane_, id::kDisconnect), connected);
    EnableWindow(GetDlgItem(pane_, id::kStop), connected);
    EnableWindow(GetDlgItem(pane_, id::kSelfTest),
                 CanMove() && travel_.positionKnown && !selfTesting_);
    // Go to sends an absolute target and can do without a known position; the step buttons and the
    // self-test start from the present one, so they also need positionKnown.
    EnableWindow(GetDlgItem(pane_, id::kGoTo), CanMove());
    for (int index = 0; index < 2; ++index) {
        for (int button : kStepButtons[index]) {
            EnableWindow(GetDlgItem(pane_, button), CanMove() && travel_.positionKnown);
        }
    }
    // lost_ survives a failed attempt, so the button keeps offering to reconnect until a
    // connection opens.
    SetText(id::kConnect, lost_ ? text::kReconnect : text::kConnect);
    SetTravelState(GetDlgItem(pane_, id::kTravelPicture), travel_);
}

// Returns false only for text that is there but is not a number. An empty box is a valid answer:
// given becomes false and value keeps what the caller put in it, which OnGoTo uses to leave that
// axis at its present position.
bool StagePane::ReadTarget(int index, bool* given, double* value) const {
    wchar_t buffer[64] = L"";
    GetDlgItemTextW(pane_, index == 0 ? id::kGoToX : id::kGoToY, buffer, 64);
    *given = !IsBlank(buffer);
    return !*given || ParseTypedNumber(buffer, value);
}

void StagePane::ShowTarget() {
    std::wstring shown;
    bool any = false;
    for (int index = 0; index < 2; ++index) {
        bool given = false;
        double value = 0;
        const bool ok = ReadTarget(index, &given, &value);
        if (!given) continue;
        if (any) shown += L"\n";
        any = true;
        shown += text::kTargetSends;
        shown += AxisName(index);
        shown += L" ";
        if (!ok) {
            shown += text::kTargetNotNumber;
            continue;
        }
        const bool known = travel_.rangeKnown[index];
        // The prediction decides the wording only; nothing is sent from here. If 12000 is typed
        // for a travel of 0 to 10000 and the prediction clamps it to 10000, the line shows 10000
        // with 12000 in brackets as outside. An unknown travel is named before either remark, and
        // a value both clamped and truncated is shown as outside.
        const setupkit::TargetPrediction p =
            setupkit::PredictTarget(value, known, travel_.lower[index], travel_.upper[index]);
        if (!p.sends) {
            shown += std::wstring(L": ") + text::kTargetNotSent;
            continue;
        }
        shown += FormatNumber(p.value);
        if (!known) {
            shown += std::wstring(L" (") + text::kTargetUnknownTravel + L")";
        } else if (p.clamped) {
            shown += L" (" + FormatNumber(value) + text::kTargetOutside + L")";
        } else if (p.truncated) {
            shown += L" (" + FormatNumber(value) + text::kTargetTruncated + L")";
        }
    }
    SetText(id::kGoToTarget, any ? shown : text::kTargetNone);
}

// Leaves parked_ alone: clearing the text does not unpark the stage. That flag ends with the
// user's request in OnFix or with a new connection.
void StagePane::ClearDiagnosis() {
    SetText(id::kDiagnosisHeadline, L"");
    SetText(id::kDiagnosisDetail, L"");
    ShowWindow(GetDlgItem(pane_, id::kDiagnosisFix), SW_HIDE);
    fix_ = setupkit::Fix::None;
    diagnosed_ = false;
}

void StagePane::ShowDiagnosis(const setupkit::Diagnosis& d) {
    std::wstring headline = hostkit::Widen(d.text);
    // An empty text has no first character to raise, hence the test.
    if (!headline.empty()) headline[0] = static_cast<wchar_t>(std::towupper(headline[0]));
    SetText(id::kDiagnosisHeadline, headline);
    std::wstring detail;
    if (!d.causes.empty()) {
        detail = text::kLikelyCauses;
        for (const std::string& cause : d.causes) {
            detail += std::wstring(L"\n") + text::kCauseBullet + hostkit::Widen(cause);
        }
        detail += L"\n";
    }
    detail += hostkit::Widen(d.remedy.In(setupkit::Face::Window));
    SetText(id::kDiagnosisDetail, detail);
    fix_ = d.fix;
    diagnosed_ = true;
    // Parked: the controller refuses every move, so none is sent (and no box comes) until
    // the user has unparked it and asks for moves again.
    if (d.mistake == setupkit::Mistake::Parked) {
        parked_ = true;
        for (setupkit::StepSum& steps : steps_) steps.Forget();
    }
    // A fix named by the diagnosis wins over the offer to try moves again, and OnFix decides in
    // the same order. With neither, the label is null and the button is hidden, so that no text of
    // an earlier diagnosis stays on it.
    const wchar_t* label = d.fix == setupkit::Fix::FindController ? text::kFixFind
                           : d.fix == setupkit::Fix::OpenSettings ? text::kFixSettings
                           : d.fix == setupkit::Fix::ListPorts    ? text::kFixPorts
                           : parked_                              ? text::kTryMoveAgain
                                                                  : nullptr;
    HWND button = GetDlgItem(pane_, id::kDiagnosisFix);
    if (label != nullptr) SetWindowTextW(button, label);
    ShowWindow(button, label != nullptr ? SW_SHOW : SW_HIDE);
}

void StagePane::Step(int index, int direction) {
    // The picture's arrow keys come here without passing a button, so the conditions that disable
    // the step buttons are tested again.
    if (!CanMove() || !travel_.positionKnown) return;
    wchar_t buffer[64] = L"";
    GetDlgItemTextW(pane_, id::kStepSize, buffer, 64);
    double preset = 0;
    // Written as !(preset >= 1) so that a NaN is refused as well. The limit of 1e9 keeps the cast
    // below within 32 bits, whose largest value is 2147483647; the cast drops a fraction, so 2.7
    // becomes 2.
    if (!ParseTypedNumber(buffer, &preset) || !(preset >= 1) || preset > 1e9) {
        SetText(id::kDiagnosisHeadline, text::kStepNotNumber);
        return;
    }
    // GetKeyState is negative while the key is held down, so Shift together with a press asks for
    // the coarse step.
    const std::int32_t size =
        setupkit::StepSize(static_cast<std::int32_t>(preset), GetKeyState(VK_SHIFT) < 0);
    std::wstring question;
    // Only a step over an unknown travel or one judged big fills the question; an empty question
    // means the step goes without asking. No is the default button, so a hasty Enter does not
    // start a large move.
    switch (setupkit::CheckStep(size, travel_.rangeKnown[index], travel_.lower[index],
                                travel_.upper[index])) {
        case setupkit::StepCheck::UnknownTravel:
            question = Format(text::kUnknownStepQuestion, AxisName(index), FormatNumber(size));
            break;
        case setupkit::StepCheck::Big:
            question = Format(text::kBigStepQuestion, AxisName(index), FormatNumber(size),
                              FormatNumber(std::fabs(travel_.upper[index] - travel_.lower[index])));
            break;
        case setupkit::StepCheck::Goes:
            break;
    }
    if (!question.empty() &&
        MessageBoxW(GetAncestor(pane_, GA_ROOT), question.c_str(), text::kBigStepCaption,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    if (diagnosed_) ClearDiagnosis();
    // Counted from the last target: presses made while a move is on its way add up.
    steps_[index].Press(direction, size, travel_.position[index]);
    travel_.targetKnown = true;
    travel_.target[index] = steps_[index].Target();
    // targetKnown covers both axes, so the marker needs two coordinates. An axis without a target
    // of its own is marked at its present position.
    if (!steps_[1 - index].HasTarget()) travel_.target[1 - index] = travel_.position[1 - index];
    SendStep(index);
    Update();
}

// Lets one step move per axis be under way and leaves later presses in steps_. With the stage at
// 1000 and a size of 100, the first press sends 1100; two more presses during that move raise the
// target to 1300, which goes out when Moved calls this again.
void StagePane::SendStep(int index) {
    std::int32_t target = 0;
    // TakeMove stands last so that it is called only when the move can really go out. CanMove is
    // asked again because Step may have shown a question, and messages are still handled while it
    // is open.
    if (inFlight_[index] || !CanMove() || !steps_[index].TakeMove(&target)) return;
    inFlight_[index] = true;
    lastActivity_ = GetTickCount();
    worker_.Move(index, target);
}

bool StagePane::Moving() const {
    // The difference is unsigned, so it stays right when the tick counter wraps: from 0xFFFFFF00
    // to 0x00000100 it gives 512, which is below 800 and still counts as moving.
    return Connected() && (selfTesting_ || inFlight_[0] || inFlight_[1] ||
                           GetTickCount() - lastActivity_ < kMovingMs);
}

bool StagePane::AskWhileMoving(const wchar_t* question) const {
    // A stage at rest gives true without a box. Otherwise only Yes does, and No is the default.
    return !Moving() || MessageBoxW(GetAncestor(pane_, GA_ROOT), question, text::kMovingCaption,
                                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void StagePane::OnStop(int code) {
    // Needs a connection but not CanMove, and asks no question, so that a stop goes out at once
    // and also during a self-test.
    if (code != BN_CLICKED || !Connected()) return;
    if (selfTesting_) worker_.Cancel();  // the test stops the stage itself
    // The ranges go along with their known flags, so that the values of an axis whose travel was
    // not read are not taken for limits. Forgetting the steps matters as much as the stop itself:
    // the next Moved calls SendStep, and a press still waiting there would set the stage going
    // again.
    setupkit::Travel travel[2];
    for (int index = 0; index < 2; ++index) {
        travel[index] = {travel_.rangeKnown[index], travel_.lower[index], travel_.upper[index]};
        // The steps not sent yet are dropped: the Stop's target is the next count's start.
        steps_[index].Forget();
    }
    worker_.StopMoves(travel);
}

void StagePane::OnSelfTest(int code) {
    if (code != BN_CLICKED || !CanMove() || !travel_.positionKnown || selfTesting_) return;
    setupkit::SelfTestRequest request;
    for (int index = 0; index < 2; ++index) {
        request.travel[index] = {travel_.rangeKnown[index], travel_.lower[index],
                                 travel_.upper[index]};
        request.start[index] = travel_.position[index];
    }
    const setupkit::SelfTestPlan plan = setupkit::PlanSelfTest(request);
    if (!plan.ok) {
        // Judging an empty record turns the refused plan into a readable reason. Only the headline
        // changes, and no move is made.
        const setupkit::SelfTestVerdict none =
            setupkit::JudgeSelfTest(plan, setupkit::SelfTestRecord{}, kSelfTestTolerance);
        std::wstring headline = hostkit::Widen(none.summary);
        if (!headline.empty()) headline[0] = static_cast<wchar_t>(std::towupper(headline[0]));
        SetText(id::kDiagnosisHeadline, headline);
        return;
    }
    std::wstring warning = hostkit::Widen(setupkit::SelfTestWarning(plan));
    if (!warning.empty()) warning[0] = static_cast<wchar_t>(std::towupper(warning[0]));
    const std::wstring question = Format(text::kSelfTestQuestion, warning.c_str(), L"");
    if (MessageBoxW(GetAncestor(pane_, GA_ROOT), question.c_str(), text::kSelfTestCaption,
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    ClearDiagnosis();
    // Presses still waiting would otherwise be sent between the moves of the test. selfTesting_
    // then holds off a second test and makes Moving true until SelfTestDone or Closed clears it.
    for (setupkit::StepSum& steps : steps_) steps.Forget();
    selfTesting_ = true;
    lastActivity_ = GetTickCount();
    worker_.SelfTest(plan, request);
    Update();
}

void StagePane::AppendLog(std::wstring line) {
    HWND log = GetDlgItem(pane_, id::kDriverBoxes);
    // A multiline edit control breaks lines only at a carriage return with a line feed. Stepping
    // on by two passes the pair just written: in "a\nb" the break is found at 1 and the search
    // goes on at 3. A smaller step would find the same line feed again without end.
    for (std::size_t at = 0; (at = line.find(L'\n', at)) != std::wstring::npos; at += 2) {
        line.replace(at, 1, L"\r\n");
    }
    const int length = GetWindowTextLengthW(log);
    // An empty selection at the end makes the replacement below an append, so what the log already
    // holds stays.
    SendMessageW(log, EM_SETSEL, length, length);
    // The break comes before the new text and only when the log has some, so there is no blank row
    // at either end.
    if (length > 0) line = L"\r\n" + line;
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

void StagePane::On(const result::SelfTestDone& r) {
    selfTesting_ = false;
    // Kept in the host's state as well, where it outlives the texts of this pane.
    host_.State().selfTest = r.lines;
    std::wstring table;
    for (const std::string& line : r.lines) {
        if (!table.empty()) table += L"\n";
        table += hostkit::Widen(line);
    }
    AppendLog(hostkit::Widen(setupkit::kSelfTestSection) + L":\n" + table);
    std::wstring headline = hostkit::Widen(r.verdict.summary);
    if (!headline.empty()) headline[0] = static_cast<wchar_t>(std::towupper(headline[0]));
    SetText(id::kDiagnosisHeadline, headline);
    std::wstring detail;
    for (const setupkit::SelfTestFinding& f : r.verdict.findings) {
        if (!detail.empty()) detail += L"\n";
        detail += hostkit::Widen(f.text);
    }
    SetText(id::kDiagnosisDetail, detail);
    // The test ends with the stage at rest (each move was followed until it came to rest).
    lastActivity_ = 0;
    Update();
}

void StagePane::OnEscape() {
    // Passing BN_CLICKED gives the key the same conditions and effects as the Stop button.
    OnStop(BN_CLICKED);
}

bool StagePane::MayClose() {
    return AskWhileMoving(text::kCloseWhileMoving);
}

bool StagePane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void StagePane::OnConnect(int code) {
    if (code != BN_CLICKED) return;
    connecting_ = true;
    // busy is shared through the host and stays set over the whole attempt; Opened clears it, or
    // HomingQuestion when the user declines.
    host_.State().busy = true;
    host_.StateChanged();
    SetText(id::kConnectionState, text::kConnectingState);
    ClearDiagnosis();
    // The engine's homing rule first: nothing is sent before the answer.
    worker_.PrepareConnect();
    Update();
}

void StagePane::OnDisconnect(int code) {
    if (code == BN_CLICKED && AskWhileMoving(text::kDisconnectWhileMoving)) worker_.Disconnect();
}

void StagePane::OnTargetEdited(int code) {
    if (code == EN_CHANGE) ShowTarget();
}

void StagePane::OnGoTo(int code) {
    if (code != BN_CLICKED || !CanMove()) return;
    // The ranges may have arrived since the last edit, so the text is brought up to date before
    // anything is sent. It also tells which axis is not a number if the loop below gives up.
    ShowTarget();
    double target[2] = {travel_.position[0], travel_.position[1]};
    bool given[2] = {false, false};
    for (int index = 0; index < 2; ++index) {
        // Both boxes are read before either axis moves, so a mistyped Y also keeps X where it is.
        if (!ReadTarget(index, &given[index], &target[index])) return;
    }
    ClearDiagnosis();
    for (int index = 0; index < 2; ++index) {
        if (!given[index]) continue;
        // The typed value itself goes to the worker. The prediction only sets where the next step
        // counts from and where the marker stands.
        worker_.Move(index, target[index]);
        lastActivity_ = GetTickCount();
        const setupkit::TargetPrediction p = setupkit::PredictTarget(
            target[index], travel_.rangeKnown[index], travel_.lower[index], travel_.upper[index]);
        // The next step counts from where the driver sends this axis.
        if (p.sends) {
            steps_[index].Aim(p.value);
        } else {
            steps_[index].Forget();
        }
    }
    // With both boxes empty nothing was sent, so the marker stays as it was.
    if (!given[0] && !given[1]) return;
    // The marker shows where the driver sends the stage.
    travel_.targetKnown = true;
    for (int index = 0; index < 2; ++index) {
        // Runs for both axes: one that was not given still has its present position in target,
        // which gives the marker its second coordinate.
        const setupkit::TargetPrediction p = setupkit::PredictTarget(
            target[index], travel_.rangeKnown[index], travel_.lower[index], travel_.upper[index]);
        travel_.target[index] = p.sends ? p.value : target[index];
    }
    Update();
}

void StagePane::OnStepMinusX(int code) {
    if (code == BN_CLICKED) Step(0, -1);
}

void StagePane::OnStepPlusX(int code) {
    if (code == BN_CLICKED) Step(0, 1);
}

void StagePane::OnStepMinusY(int code) {
    if (code == BN_CLICKED) Step(1, -1);
}

void StagePane::OnStepPlusY(int code) {
    if (code == BN_CLICKED) Step(1, 1);
}

void StagePane::OnFix(int code) {
    if (code != BN_CLICKED) return;
    // The button has two roles. With no fix to carry out, it is the user's word that the stage has
    // been unparked, and moves are allowed again; nothing is sent until the next press.
    if (parked_ && fix_ == setupkit::Fix::None) {
        parked_ = false;
        ClearDiagnosis();
        Update();
        return;
    }
    if (fix_ == setupkit::Fix::FindController) host_.Press(id::kFind);
    if (fix_ == setupkit::Fix::OpenSettings) host_.ShowPane(kSettingsPane);
    if (fix_ == setupkit::Fix::ListPorts) host_.Press(id::kPortsRefresh);
}

void StagePane::OnPictureKey(int code) {
    // Right and up count as plus, left and down as minus. Step does the rest, with the same checks
    // and questions as for the buttons.
    if (code == kStepLeft || code == kStepRight) Step(0, code == kStepRight ? 1 : -1);
    if (code == kStepDown || code == kStepUp) Step(1, code == kStepUp ? 1 : -1);
}

void StagePane::On(const result::HomingQuestion& r) {
    // An answer that no attempt of this pane is waiting for is dropped, so it cannot open a
    // connection.
    if (!connecting_) return;
    bool yes = false;
    if (r.homing.asks) {
        std::wstring warning = hostkit::Widen(r.homing.warning);
        if (!warning.empty()) warning[0] = static_cast<wchar_t>(std::towupper(warning[0]));
        const std::wstring question = Format(text::kHomingQuestion, warning.c_str(), L"");
        yes = MessageBoxW(GetAncestor(pane_, GA_ROOT), question.c_str(), text::kHomingCaption,
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    }
    // Without a question the connection goes ahead directly; with one, the box's answer has to
    // pass the engine's own rule. connecting_ and busy stay set here, since Opened ends the
    // attempt.
    if (!r.homing.asks || setupkit::Confirmed(setupkit::Decide(false, true, yes))) {
        worker_.Connect();
        return;
    }
    // Declining has to undo both marks that OnConnect set, or Connect would stay disabled.
    connecting_ = false;
    host_.State().busy = false;
    SetText(id::kConnectionState, text::kNotConfirmed);
    host_.StateChanged();
}

void StagePane::On(const result::Opened& r) {
    connecting_ = false;
    if (r.ok) {
        // Only a successful opening wipes what the earlier connection left behind. After a failure
        // lost_ and parked_ keep their values.
        lost_ = false;
        parked_ = false;
        for (int index = 0; index < 2; ++index) {
            steps_[index].Forget();
            inFlight_[index] = false;
        }
    }
    host_.State().connected = r.ok;
    host_.State().busy = false;
    SetText(id::kConnectionState, r.ok ? text::kConnectedTo : text::kConnectFailed);
    if (r.ok) {
        // The ranges are asked for before polling starts, since step checks and target predictions
        // depend on them.
        worker_.ReadRanges();
        worker_.SetPolling(true);
    }
    host_.StateChanged();
}

void StagePane::On(const result::Closed& r) {
    host_.State().connected = false;
    worker_.SetPolling(false);
    travel_.positionKnown = false;
    travel_.targetKnown = false;
    lost_ = r.lost;
    port_ = r.port;
    // The first read of the next connection must not be compared with a position from this one, or
    // a stage moved by hand in the meantime would count as moving.
    haveRead_[0] = haveRead_[1] = false;
    selfTesting_ = false;
    for (int index = 0; index < 2; ++index) {
        steps_[index].Forget();
        // An answer to a move under way may no longer come. A flag left set would make SendStep
        // hold back this axis for good.
        inFlight_[index] = false;
    }
    SetText(id::kConnectionState,
            r.lost ? Format(text::kConnectionLost, r.port.c_str(), L"") : text::kNotConnected);
    SetText(id::kPositionX, text::kNoValue);
    SetText(id::kPositionY, text::kNoValue);
    host_.StateChanged();
}

void StagePane::On(const result::Ranges& r) {
    for (int index = 0; index < 2; ++index) {
        // The limits are copied even when the read failed, so they may be used only together with
        // rangeKnown.
        travel_.rangeKnown[index] = r.ok[index];
        travel_.lower[index] = r.lower[index];
        travel_.upper[index] = r.upper[index];
        steps_[index].SetTravel({r.ok[index], r.lower[index], r.upper[index]});
        SetText(index == 0 ? id::kRangeX : id::kRangeY,
                std::wstring(text::kTravel) + L" " +
                    (r.ok[index] ? FormatNumber(r.lower[index]) + text::kRangeSeparator +
                                       FormatNumber(r.upper[index])
                                 : std::wstring(text::kNotRead)));
    }
    Update();
}

void StagePane::On(const result::Positions& r) {
    // A poll that was already under way can answer after the connection has closed; its values
    // would overwrite the empty position texts set by Closed.
    if (!Connected()) return;
    // One failed axis makes the position unknown for both, which disables the steps and the
    // self-test until a read succeeds on each. The last good value of the failed axis stays in
    // travel_.
    travel_.positionKnown = r.ok[0] && r.ok[1];
    for (int index = 0; index < 2; ++index) {
        // A position that changed since the last read of this connection: the stage moves.
        if (r.ok[index] && haveRead_[index] && r.value[index] != lastRead_[index]) {
            lastActivity_ = GetTickCount();
        }
        // Stored after the comparison above, which needs the previous value. If 1000 is followed
        // by 1003, the stage counts as moving for another 800 ms; haveRead_ keeps the first read
        // from being compared at all.
        if (r.ok[index]) lastRead_[index] = r.value[index];
        haveRead_[index] = haveRead_[index] || r.ok[index];
        if (r.ok[index]) travel_.position[index] = r.value[index];
        SetText(index == 0 ? id::kPositionX : id::kPositionY,
                r.ok[index] ? FormatNumber(r.value[index]) : text::kNotRead);
    }
    Update();
}

void StagePane::On(const result::Moved& r) {
    if (r.index < 0 || r.index > 1) return;
    // A diagnosis already on view says more than this general line, so it is left standing.
    if (!r.ok && !diagnosed_) {
        SetText(id::kDiagnosisHeadline, Format(text::kMoveRefused, AxisName(r.index), L""));
    }
    // Cleared before SendStep, which returns at once while the flag is set. After a refusal the
    // steps are forgotten first as well, so that presses summed during the refused move are not
    // sent after it.
    inFlight_[r.index] = false;
    // A refused move: the next press counts from the position read then.
    if (!r.ok) steps_[r.index].Forget();
    SendStep(r.index);
    Update();
}

void StagePane::On(const result::LineBack& r) {
    // Matters only between a lost connection and the next one. It changes the text and opens
    // nothing; connecting again is left to the user.
    if (!lost_ || Connected()) return;
    SetText(id::kConnectionState, Format(text::kAnswersAgain, r.port.c_str(), L""));
}

void StagePane::On(const result::Stopped& r) {
    for (int index = 0; index < 2; ++index) {
        const setupkit::StopAxis& axis = r.plan.axes[index];
        // For an axis that took the stop, the target sent becomes both the marker and the start
        // for the next step. For one that did not, the start is forgotten, and the next press
        // counts from the position read then.
        if (r.accepted[index]) {
            steps_[index].Aim(axis.sent.value);
            travel_.targetKnown = true;
            travel_.target[index] = axis.sent.value;
        } else {
            steps_[index].Forget();
        }
    }
    // The stage may still be slowing down after the stop was accepted, so it counts as moving for
    // the usual time longer.
    lastActivity_ = GetTickCount();
    std::wstring headline = hostkit::Widen(r.outcome);
    if (!headline.empty()) headline[0] = static_cast<wchar_t>(std::towupper(headline[0]));
    SetText(id::kDiagnosisHeadline, headline);
    SetText(id::kDiagnosisDetail, hostkit::Widen(setupkit::StopText().what) + L"\n" +
                                      hostkit::Widen(setupkit::StopText().cannotPromise));
    Update();
}

void StagePane::On(const result::Diagnosis& r) {
    ShowDiagnosis(r.diagnosis);
}

// A box goes into the log whether it was shown or held back; r.shown only chooses the words in
// front of its text.
void StagePane::On(const result::DriverBox& r) {
    // What the box means comes as the engine's diagnoses after the call.
    AppendLog(std::wstring(r.shown ? text::kDriverBox : text::kDriverBoxHeld) + r.text);
    Update();
}

}  // namespace stagesetup
