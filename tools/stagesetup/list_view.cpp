#include "stagesetup/list_view.h"

#include <commctrl.h>

namespace stagesetup {

void SetColumns(HWND list, const std::vector<Column>& columns, const Metrics& m) {
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    // Columns already there are updated, the others inserted. With 0 present and 3 wanted, all
    // three are inserted; on the next call all three only get their text and width anew.
    const int have =
        header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t*>(columns[i].name);
        column.cx = DluX(m, columns[i].width);
        column.iSubItem = i;
        SendMessageW(list, i < have ? LVM_SETCOLUMNW : LVM_INSERTCOLUMNW, i,
                     reinterpret_cast<LPARAM>(&column));
    }
}

void FitColumns(HWND list, int first, int count) {
    for (int column = first; column < first + count; ++column) {
        const auto before = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
        SendMessageW(list, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE);
        const auto fitted = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
        if (fitted < before) SendMessageW(list, LVM_SETCOLUMNWIDTH, column, before);
    }
}

void SetRows(HWND list, const std::vector<std::vector<std::wstring>>& rows) {
    // Redrawing is off while the rows are replaced, which avoids flicker and a repaint per cell.
    // It must be turned on again below, followed by an invalidation, or the list would keep its
    // old picture.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        for (int column = 0; column < static_cast<int>(rows[row].size()); ++column) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = const_cast<wchar_t*>(rows[row][column].c_str());
            // The first cell creates the item and the later ones fill its subitems, so column 0
            // must come first and each row needs at least one cell.
            SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0,
                         reinterpret_cast<LPARAM>(&item));
        }
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

}  // namespace stagesetup
