#include "stagesetup/find_pane.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "setupkit/describe.h"
#include "setupkit/found_settings.h"
#include "stagesetup/ids.h"
#include "stagesetup/list_view.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr int kProgressSteps = 1000;

const ControlSpec kControls[] = {
    {id::kFindIntro, WC_STATICW, text::kFindIntro, SS_LEFT | SS_NOPREFIX, 6, 6, 380, 18},
    {id::kFind, WC_BUTTONW, text::kFind, kButton, 6, 28, 80, 14},
    {id::kFindCancel, WC_BUTTONW, text::kCancel, kButton, 90, 28, 50, 14},
    {id::kFindProgress, PROGRESS_CLASSW, L"", 0, 146, 30, 240, 10},
    {id::kFindStatus, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 6, 46, 380, 9},
    {id::kVerdictList, WC_LISTVIEWW, L"", kListStyle, 6, 58, 380, 130},
    {id::kFoundLabel, WC_STATICW, text::kFoundLabel, SS_LEFT, 6, 194, 30, 9},
    {id::kFoundSettings, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 38, 194, 348, 18},
    {id::kSave, WC_BUTTONW, text::kSave, kButton, 6, 216, 60, 14},
    {id::kSaveAllUsers, WC_BUTTONW, text::kSaveAllUsers, kButton, 70, 216, 120, 14},
    {id::kSaveResult, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 6, 234, 380, 18},
};

std::wstring FoundText(const setupkit::Controller& c) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, text::kFoundSettings, c.port.c_str(), c.rate, c.device, c.axisX,
                  c.axisY);
    return buffer;
}

}  // namespace

HWND FindPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    SendDlgItemMessageW(pane_, id::kFindProgress, PBM_SETRANGE32, 0, kProgressSteps);
    Update();
    return pane_;
}

void FindPane::Layout(const Metrics& m) {
    PlaceControls(pane_, kControls, m);
    SetColumns(GetDlgItem(pane_, id::kVerdictList),
               {{text::kColumnPort, 50}, {text::kColumnVerdict, 320}}, m);
}

void FindPane::Update() {
    const AppState& s = host_.State();
    EnableWindow(GetDlgItem(pane_, id::kFind), !searching_ && !s.connected);
    EnableWindow(GetDlgItem(pane_, id::kFindCancel), searching_);
    const bool canSave = !searching_ && !found_.empty();
    EnableWindow(GetDlgItem(pane_, id::kSave), canSave);
    EnableWindow(GetDlgItem(pane_, id::kSaveAllUsers), canSave);
}

void FindPane::OnStateChanged() {
    if (!searching_ && host_.State().connected) {
        SetDlgItemTextW(pane_, id::kFindStatus, text::kFindNotWhileConnected);
    }
    Update();
}

bool FindPane::OnCommand(int id, int code) {
    switch (id) {
        case id::kFind:
            if (code != BN_CLICKED || searching_ || host_.State().connected) return true;
            searching_ = true;
            host_.State().busy = true;
            found_.clear();
            SetRows(GetDlgItem(pane_, id::kVerdictList), {});
            SetDlgItemTextW(pane_, id::kFoundSettings, L"");
            SendDlgItemMessageW(pane_, id::kFindProgress, PBM_SETPOS, 0, 0);
            worker_.Find();
            host_.StateChanged();
            return true;
        case id::kFindCancel:
            if (code == BN_CLICKED && searching_) worker_.Cancel();
            return true;
        case id::kSave:
        case id::kSaveAllUsers:
            if (code == BN_CLICKED && !searching_ && !found_.empty()) {
                SetDlgItemTextW(pane_, id::kSaveResult, L"");
                worker_.SaveSettings(setupkit::FoundSettings(found_.front()),
                                     id == id::kSaveAllUsers, kFindPane);
            }
            return true;
        default:
            return false;
    }
}

void FindPane::On(const result::SettingsSaved& r) {
    std::wstring all;
    for (const auto* lines : {&r.outcome.lines, &r.outcome.errors}) {
        for (const std::string& line : *lines) {
            all += (all.empty() ? L"" : L"\n") + hostkit::Widen(line);
        }
    }
    SetDlgItemTextW(pane_, id::kSaveResult, all.c_str());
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
    SetDlgItemTextW(pane_, id::kFindStatus, status);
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
    found_ = r.found;
    host_.State().lastSearch = r.results;
    SetDlgItemTextW(pane_, id::kFindStatus,
                    r.ok ? (found_.empty() ? text::kNothingFound : L"") : text::kSearchCancelled);
    SetDlgItemTextW(pane_, id::kFoundSettings,
                    found_.empty() ? L"" : FoundText(found_.front()).c_str());
    Update();
    host_.StateChanged();
}

}  // namespace stagesetup
