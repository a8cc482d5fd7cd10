/*
 * Shows the serial ports the worker reports as rows of a list, with their count beside the Refresh
 * button. Creating the pane and clicking Refresh both ask the worker for the ports, and the answer
 * arrives later in On, which replaces the rows and the count.
 */
#include "stagesetup/ports_pane.h"

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "stagesetup/ids.h"
#include "stagesetup/list_view.h"
#include "stagesetup/texts.h"

namespace stagesetup {

// In tab order: each control with its place and the function that takes its notifications.
const Control<PortsPane> PortsPane::kControls[] = {
    {{id::kPortsIntro, WC_STATICW, text::kPortsIntro, SS_LEFT | SS_NOPREFIX, NewLine(kFill, kAuto)},
     nullptr},
    {{id::kPortList, WC_LISTVIEWW, L"", kListStyle, NewLine(kFill, kFill)}, nullptr},
    {{id::kPortsRefresh, WC_BUTTONW, text::kRefresh, BS_PUSHBUTTON | WS_TABSTOP, NewLine(60, 14)},
     &PortsPane::OnRefresh},
    {{id::kPortsSummary, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, Next(kFill, 9)}, nullptr},
};

HWND PortsPane::Create(HWND parent) {
    pane_ = CreatePane(parent);
    CreateControls(pane_, kControls);
    worker_.ListPorts();
    return pane_;
}

int PortsPane::Arrange(const Metrics& m) const {
    return ArrangeControls(pane_, kControls, m);
}

// The column widths depend on the font, so they are set here and not in Arrange, which also runs
// for a mere change of size or text.
void PortsPane::Layout(const Metrics& m) {
    Arrange(m);
    SetColumns(GetDlgItem(pane_, id::kPortList),
               {{text::kColumnPort, 50},
                {text::kColumnState, 110},
                {text::kColumnName, 120},
                {text::kColumnDevice, 90}},
               m);
}

bool PortsPane::OnCommand(int id, int code) {
    return Notify(*this, kControls, id, code);
}

void PortsPane::OnRefresh(int code) {
    if (code != BN_CLICKED) return;
    // Stays disabled until the ports arrive in On, so further clicks can't ask again meanwhile.
    EnableWindow(GetDlgItem(pane_, id::kPortsRefresh), FALSE);
    worker_.ListPorts();
}

void PortsPane::On(const result::Ports& r) {
    std::vector<std::vector<std::wstring>> rows;
    for (const setupkit::PortEntry& e : r.ports) {
        // The cells follow the order of the columns in Layout: port, state, name, device.
        rows.push_back(
            {e.name, hostkit::Widen(setupkit::PortStateText(e.state)), e.friendly, e.registry});
    }
    HWND list = GetDlgItem(pane_, id::kPortList);
    SetRows(list, rows);
    if (!rows.empty()) FitColumns(list, 1, 3);
    wchar_t summary[128];
    std::swprintf(summary, 128, text::kPortsCount, static_cast<int>(rows.size()));
    // The formatted count serves two rows or more; none and one have texts of their own.
    SetText(id::kPortsSummary, rows.empty()       ? text::kNoPorts
                               : rows.size() == 1 ? text::kPortsCountOne
                                                  : summary);
    EnableWindow(GetDlgItem(pane_, id::kPortsRefresh), TRUE);
}

}  // namespace stagesetup
