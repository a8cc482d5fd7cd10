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

}  // namespace stagesetup
