#include "stagesetup/ports_pane.h"

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "stagesetup/ids.h"
#include "stagesetup/list_view.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

const ControlSpec kControls[] = {
    {id::kPortsIntro, WC_STATICW, text::kPortsIntro, SS_LEFT | SS_NOPREFIX, 6, 6, 380, 18},
    {id::kPortList, WC_LISTVIEWW, L"", kListStyle, 6, 28, 380, 200},
    {id::kPortsRefresh, WC_BUTTONW, text::kRefresh, BS_PUSHBUTTON | WS_TABSTOP, 6, 234, 60, 14},
    {id::kPortsSummary, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 72, 237, 300, 9},
};

}  // namespace

HWND PortsPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    worker_.ListPorts();
    return pane_;
}

void PortsPane::Layout(const Metrics& m) {
    PlaceControls(pane_, kControls, m);
    SetColumns(GetDlgItem(pane_, id::kPortList),
               {{text::kColumnPort, 50},
                {text::kColumnState, 110},
                {text::kColumnName, 120},
                {text::kColumnDevice, 90}},
               m);
}

bool PortsPane::OnCommand(int id, int code) {
    if (id != id::kPortsRefresh) return false;
    if (code == BN_CLICKED) {
        EnableWindow(GetDlgItem(pane_, id::kPortsRefresh), FALSE);
        worker_.ListPorts();
    }
    return true;
}

void PortsPane::On(const result::Ports& r) {
    std::vector<std::vector<std::wstring>> rows;
    for (const setupkit::PortEntry& e : r.ports) {
        rows.push_back(
            {e.name, hostkit::Widen(setupkit::PortStateText(e.state)), e.friendly, e.registry});
    }
    HWND list = GetDlgItem(pane_, id::kPortList);
    SetRows(list, rows);
    if (!rows.empty()) FitColumns(list, 1, 3);
    wchar_t summary[128];
    std::swprintf(summary, 128, text::kPortsCount, static_cast<int>(rows.size()));
    SetDlgItemTextW(pane_, id::kPortsSummary,
                    rows.empty()       ? text::kNoPorts
                    : rows.size() == 1 ? text::kPortsCountOne
                                       : summary);
    EnableWindow(GetDlgItem(pane_, id::kPortsRefresh), TRUE);
}

}  // namespace stagesetup
