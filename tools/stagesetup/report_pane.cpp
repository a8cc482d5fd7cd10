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
namespace {

const ControlSpec kControls[] = {
    {id::kReportIntro, WC_STATICW, text::kReportIntro, SS_LEFT | SS_NOPREFIX, 6, 6, 380, 28},
    {id::kSaveReport, WC_BUTTONW, text::kSaveReport, BS_PUSHBUTTON | WS_TABSTOP, 6, 38, 100, 14},
    {id::kReportResult, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 6, 58, 380, 9},
    // The engine's warning when ordinary users can change the driver's folder or files.
    {id::kInstallAccess, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 6, 74, 380, 36},
};

}  // namespace

HWND ReportPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    return pane_;
}

void ReportPane::Layout(const Metrics& m) {
    PlaceControls(pane_, kControls, m);
}

bool ReportPane::OnCommand(int id, int code) {
    if (id != id::kSaveReport) return false;
    if (code != BN_CLICKED) return true;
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
    if (!GetSaveFileNameW(&ofn)) return true;
    const AppState& s = host_.State();
    std::vector<setupkit::ReportSection> more(1);
    if (!s.driverLog || !s.driverLog(&more[0])) more.clear();
    if (!s.selfTest.empty()) more.push_back({setupkit::kSelfTestSection, s.selfTest});
    worker_.WriteReport(path, s.driverPath, s.lastSearch, s.session, more);
    return true;
}

void ReportPane::On(const result::Loaded&) {
    // The driver chosen: the engine's warning when its folder or files are open to ordinary
    // users (nothing otherwise; the report always has the finding).
    const setupkit::InstallAccess access = setupkit::CheckInstallAccess(host_.State().driverPath);
    const bool warn = access.state == setupkit::InstallAccessState::Changeable;
    SetDlgItemTextW(pane_, id::kInstallAccess, warn ? hostkit::Widen(access.line).c_str() : L"");
}

void ReportPane::On(const result::ReportWritten& r) {
    SetDlgItemTextW(pane_, id::kReportResult,
                    ((r.ok ? text::kReportSaved : text::kReportFailed) + r.text).c_str());
}

}  // namespace stagesetup
