#include "stagesetup/report_pane.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "setupkit/install_access.h"
#include "setupkit/report.h"
#include "stagesetup/ids.h"
#include "stagesetup/texts.h"

namespace stagesetup {

// In tab order: each control with its place and the function that takes its notifications.
const Control<ReportPane> ReportPane::kControls[] = {
    {{id::kReportIntro, WC_STATICW, text::kReportIntro, SS_LEFT | SS_NOPREFIX,
      NewLine(kFill, kAuto)},
     nullptr},
    {{id::kSaveReport, WC_BUTTONW, text::kSaveReport, BS_PUSHBUTTON | WS_TABSTOP, NewLine(100, 14)},
     &ReportPane::OnSaveReport},
    {{id::kReportResult, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
      NewLine(kFill, 9)},
     nullptr},
    // The engine's warning when ordinary users can change the driver's folder or files.
    {{id::kInstallAccess, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, NewLine(kFill, kAuto)}, nullptr},
};

HWND ReportPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    return pane_;
}

int ReportPane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

bool ReportPane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void ReportPane::OnSaveReport(int code) {
    if (code != BN_CLICKED) return;
    std::wstring name = setupkit::DefaultReportName();
    wchar_t path[MAX_PATH] = L"";
    name.copy(path, MAX_PATH - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetAncestor(pane_, GA_ROOT);
    ofn.lpstrFilter = text::kReportFilter;
    ofn.lpstrFile = path;
    // In Documents, which a standard user can write (not the program's folder).
    const std::wstring folder = setupkit::DefaultReportFolder();
    if (!folder.empty()) ofn.lpstrInitialDir = folder.c_str();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"txt";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&ofn)) return;
    const AppState& s = host_.State();
    std::vector<setupkit::ReportSection> more(1);
    if (!s.driverLog || !s.driverLog(&more[0])) more.clear();
    if (!s.selfTest.empty()) more.push_back({setupkit::kSelfTestSection, s.selfTest});
    worker_.WriteReport(path, s.driverPath, s.lastSearch, s.session, more);
}

void ReportPane::On(const result::Loaded&) {
    // The driver chosen: the engine's warning when its folder or files are open to ordinary
    // users (nothing otherwise; the report always has the finding).
    const setupkit::InstallAccess access = setupkit::CheckInstallAccess(host_.State().driverPath);
    const bool warn = access.state == setupkit::InstallAccessState::Changeable;
    SetText(id::kInstallAccess, warn ? hostkit::Widen(access.line) : std::wstring());
}

void ReportPane::On(const result::ReportWritten& r) {
    SetText(id::kReportResult, (r.ok ? text::kReportSaved : text::kReportFailed) + r.text);
}

}  // namespace stagesetup
