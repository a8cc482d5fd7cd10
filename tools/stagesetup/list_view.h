// The report-style list views of the panes: columns sized in dialog units, rows of texts.
#pragma once

#include <string>
#include <vector>

#include "hostkit/win.h"
// After windows.h.
#include <commctrl.h>

#include "stagesetup/layout.h"

namespace stagesetup {

struct Column {
    const wchar_t* name;
    int width;  // dialog units
};

// The style of such a list view, for its ControlSpec.
inline constexpr DWORD kListStyle =
    LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;

void SetColumns(HWND list, const std::vector<Column>& columns, const Metrics& m);
void SetRows(HWND list, const std::vector<std::vector<std::wstring>>& rows);
// Columns first .. first+count-1 made as wide as their longest text (never narrower than
// they are), so that no text is cut: the list scrolls sideways when they are wider than it.
void FitColumns(HWND list, int first, int count);

}  // namespace stagesetup
