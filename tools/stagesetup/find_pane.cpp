#include "stagesetup/find_pane.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "setupkit/describe.h"
#include "setupkit/found_choice.h"
#include "setupkit/found_settings.h"
#include "stagesetup/ids.h"
#include "stagesetup/list_view.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kText = SS_LEFT | SS_NOPREFIX;
// The bar's full range; a search a quarter through its time bound stands at 250.
constexpr int kProgressSteps = 1000;

std::wstring FoundText(const setupkit::Controller& c) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, text::kFoundSettings, c.port.c_str(), c.rate, c.device, c.axisX,
                  c.axisY);
    return buffer;
}

}  // namespace

// In tab order: each control with its place and the function that takes its notifications.
const Control<FindPane> FindPane::kControls[] = {
    {{id::kFindIntro, WC_STATICW, text::kFindIntro, kText, NewLine(kFill, kAuto)}, nullptr},
    {{id::kFind, WC_BUTTONW, text::kFind, kButton, NewLine(80, 14)}, &FindPane::OnFind},
    {{id::kFindCancel, WC_BUTTONW, text::kCancel, kButton, Next(50, 14)}, &FindPane::OnCancel},
    {{id::kFindProgress, PROGRESS_CLASSW, L"", 0, Next(kFill, 10)}, nullptr},
    {{id::kFindStatus, WC_STATICW, L"", kText, NewLine(kFill, 18)}, nullptr},
    {{id::kVerdictList, WC_LISTVIEWW, L"", kListStyle, NewLine(kFill, kFill)}, nullptr},
    {{id::kFoundLabel, WC_STATICW, text::kFoundLabel, SS_LEFT, NewLine(kFill, kAuto)}, nullptr},
    {{id::kFoundList, WC_LISTVIEWW, L"", kListStyle, NewLine(kFill, 40)}, nullptr},
    {{id::kFoundSettings, WC_STATICW, L"", kText, NewLine(kFill, 9)}, nullptr},
    {{id::kSave, WC_BUTTONW, text::kSave, kButton, NewLine(60, 14)}, &FindPane::OnSave},
    {{id::kSaveAllUsers, WC_BUTTONW, text::kSaveAllUsers, kButton, Next(120, 14)},
     &FindPane::OnSaveAllUsers},
    {{id::kSaveResult, WC_STATICW, L"", kText, NewLine(kFill, 28)}, nullptr},
};

HWND FindPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    SendDlgItemMessageW(pane_, id::kFindProgress, PBM_SETRANGE32, 0, kProgressSteps);
    Update();
    return pane_;
}

int FindPane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

void FindPane::Layout(const Metrics& m) {
    Arrange(m);
    SetColumns(GetDlgItem(pane_, id::kVerdictList),
               {{text::kColumnPort, 50}, {text::kColumnVerdict, 320}}, m);
    SetColumns(GetDlgItem(pane_, id::kFoundList),
               {{text::kColumnPort, 50}, {text::kColumnController, 320}}, m);
}

int FindPane::Picked() const {
    return static_cast<int>(SendDlgItemMessageW(pane_, id::kFoundList, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void FindPane::ShowFound(int pick) {
    std::vector<std::vector<std::wstring>> rows;
    for (const setupkit::Controller& c : found_) rows.push_back({c.port, FoundText(c)});
    HWND list = GetDlgItem(pane_, id::kFoundList);
    SetRows(list, rows);
    if (pick >= 0) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, pick, reinterpret_cast<LPARAM>(&item));
    }
    ShowPicked();
}

void FindPane::ShowPicked() {
    const setupkit::FoundChoice choice = setupkit::ChooseFoundToSave(found_.size(), Picked());
    SetText(id::kFoundSettings, choice.what == setupkit::SaveChoice::Save
                                    ? FoundText(found_[choice.index])
                                    : std::wstring());
}

bool FindPane::OnNotify(const NMHDR* header) {
    if (header->idFrom != static_cast<UINT_PTR>(id::kFoundList)) return false;
    if (header->code == LVN_ITEMCHANGED) ShowPicked();
    return true;
}

void FindPane::On(const result::ControllerFound& r) {
    const int picked = Picked();
    found_.push_back(r.controller);
    ShowFound(picked);
    Update();
}

void FindPane::Update() {
    const AppState& s = host_.State();
    EnableWindow(GetDlgItem(pane_, id::kFind), !searching_ && !s.connected);
    EnableWindow(GetDlgItem(pane_, id::kFindCancel), searching_);
    // Once a controller is found it can be saved at once: the search is then cancelled,
    // keeping what it found, and the save follows it.
    const bool canSave = !found_.empty();
    EnableWindow(GetDlgItem(pane_, id::kSave), canSave);
    EnableWindow(GetDlgItem(pane_, id::kSaveAllUsers), canSave);
}

void FindPane::OnStateChanged() {
    if (!searching_ && host_.State().connected) {
        SetText(id::kFindStatus, text::kFindNotWhileConnected);
    }
    Update();
}

bool FindPane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void FindPane::OnFind(int code) {
    if (code != BN_CLICKED || searching_ || host_.State().connected) return;
    searching_ = true;
    host_.State().busy = true;
    found_.clear();
    SetRows(GetDlgItem(pane_, id::kVerdictList), {});
    ShowFound(setupkit::kNonePicked);
    SendDlgItemMessageW(pane_, id::kFindProgress, PBM_SETPOS, 0, 0);
    worker_.Find();
    host_.StateChanged();
}

void FindPane::OnCancel(int code) {
    if (code == BN_CLICKED && searching_) worker_.Cancel();
}

void FindPane::OnSave(int code) {
    if (code == BN_CLICKED) Save(false);
}

void FindPane::OnSaveAllUsers(int code) {
    if (code == BN_CLICKED) Save(true);
}

void FindPane::Save(bool allUsers) {
    const setupkit::FoundChoice choice = setupkit::ChooseFoundToSave(found_.size(), Picked());
    if (choice.what == setupkit::SaveChoice::Nothing) return;
    if (choice.what == setupkit::SaveChoice::AskWhich) {
        MessageBoxW(GetAncestor(pane_, GA_ROOT), text::kFoundPick, text::kFoundPickCaption,
                    MB_OK | MB_ICONINFORMATION);
        SetFocus(GetDlgItem(pane_, id::kFoundList));
        return;
    }
    SetText(id::kSaveResult, L"");
    if (searching_) worker_.Cancel();  // the save runs once the search has ended
    worker_.SaveSettings(setupkit::FoundSettings(found_[choice.index]), allUsers, kFindPane);
}

void FindPane::On(const result::SettingsSaved& r) {
    std::wstring all;
    for (const auto* lines : {&r.outcome.lines, &r.outcome.errors}) {
        for (const std::string& line : *lines) {
            all += (all.empty() ? L"" : L"\n") + hostkit::Widen(line);
        }
    }
    SetText(id::kSaveResult, all);
}

void FindPane::ShowProgress(const result::SearchProgress& r, bool done) {
    const setupkit::SearchProgress& p = r.progress;
    const double share = r.bound > 0 ? std::min(1.0, p.elapsed / r.bound) : 1.0;
    SendDlgItemMessageW(pane_, id::kFindProgress, PBM_SETPOS,
                        done ? kProgressSteps : static_cast<int>(share * kProgressSteps), 0);
    if (done) return;
    wchar_t status[256];
    std::swprintf(status, 256, text::kSearchProgress, p.queries, static_cast<int>(p.portsDone),
                  static_cast<int>(r.portCount), static_cast<int>(p.found), p.elapsed, r.bound);
    SetText(id::kFindStatus, status);
}

void FindPane::On(const result::SearchProgress& r) {
    ShowProgress(r, false);
}

void FindPane::On(const result::SearchDone& r) {
    ShowProgress(r.last, true);
    searching_ = false;
    host_.State().busy = false;
    std::vector<std::vector<std::wstring>> rows;
    for (const setupkit::PortResult& port : r.results) {
        rows.push_back({port.port, hostkit::Widen(setupkit::DescribePort(port))});
    }
    SetRows(GetDlgItem(pane_, id::kVerdictList), rows);
    if (!rows.empty()) FitColumns(GetDlgItem(pane_, id::kVerdictList), 1, 1);
    // The search's own list, in the order of the ports; the row picked stays picked.
    const int picked = Picked();
    int pick = setupkit::kNonePicked;
    for (std::size_t i = 0; picked >= 0 && i < r.found.size(); ++i) {
        const setupkit::Controller& a = r.found[i];
        const setupkit::Controller& b = found_[static_cast<std::size_t>(picked)];
        if (a.port == b.port && a.rate == b.rate && a.device == b.device) {
            pick = static_cast<int>(i);
        }
    }
    found_ = r.found;
    if (pick == setupkit::kNonePicked && found_.size() == 1) pick = 0;
    ShowFound(pick);
    host_.State().lastSearch = r.results;
    std::size_t notDone = 0;
    for (const setupkit::PortResult& port : r.results) {
        if (port.verdict == setupkit::PortVerdict::NotSearched) ++notDone;
    }
    SetText(id::kFindStatus,
            r.ok ? std::wstring(found_.empty() ? text::kNothingFound : L"")
                 : hostkit::Widen(setupkit::CancelledSearchKeeps(found_.size(), notDone)));
    Update();
    host_.StateChanged();
}

}  // namespace stagesetup
