// Sizes from the system font: the window's controls are laid out in dialog units, which are
// turned into pixels from the message font at the window's DPI, and around their texts as
// measured in that font, so the layout is right at every scaling. Each pane is a table of
// controls, each row with its place in the pane's flow (flow_layout.h).
#pragma once

#include <cstddef>
#include <vector>

#include "hostkit/win.h"
#include "stagesetup/flow_layout.h"

namespace stagesetup {

struct Metrics {
    HFONT font = nullptr;      // the message font at `dpi`; owned by the Metrics
    HFONT boldFont = nullptr;  // the same, bold
    UINT dpi = 96;
    int baseX = 6;  // dialog base units: the font's average character width and height
    int baseY = 13;
};

// The message font and its base units at `dpi`. FreeMetrics deletes the fonts.
Metrics MakeMetrics(UINT dpi);
void FreeMetrics(Metrics* m);

// The DPI of a window (its monitor's under per-monitor awareness), 96 when unknown.
UINT WindowDpi(HWND window);

inline int DluX(const Metrics& m, int du) {
    return MulDiv(du, m.baseX, 4);
}
inline int DluY(const Metrics& m, int du) {
    return MulDiv(du, m.baseY, 8);
}

// One row of a pane's table: a control and its place in the flow of its box (flow_layout.h),
// or, with no class, a column of the layout that holds the rows placed in it. Controls are
// created in table order, which is the tab order.
struct ControlSpec {
    int id;
    const wchar_t* cls;  // a window class: WC_BUTTON, WC_STATIC, ...; nullptr: a column
    const wchar_t* text;
    DWORD style;  // WS_CHILD | WS_VISIBLE are added
    Place place;
    bool bold = false;
};

// A control and what it does: its row of a pane's table and the pane's function that takes
// its notifications (WM_COMMAND's code), so that one control is one row and one function.
template <class Pane>
struct Control : ControlSpec {
    void (Pane::*on)(int code) = nullptr;  // nullptr: the control notifies nothing
};

void CreateControl(HWND parent, const ControlSpec& row);
// Gives the rows' controls their fonts, measures their texts as they are now and moves each
// to its place in `area` of `parent` (flow_layout.h: labels, buttons and values at least as
// large as their texts, wrapping texts as high as theirs at their width). Returns the height
// the rows need (more than the area's when they do not fit).
int ArrangeControls(HWND parent, const std::vector<const ControlSpec*>& rows, const Metrics& m,
                    const RECT& area);

// A table of Control<Pane> rows.
template <class Row, std::size_t N>
void CreateControls(HWND parent, const Row (&rows)[N]) {
    for (const Row& row : rows) CreateControl(parent, row);
}
template <class Row, std::size_t N>
int ArrangeControls(HWND parent, const Row (&rows)[N], const Metrics& m, const RECT& area) {
    std::vector<const ControlSpec*> specs;
    for (const Row& row : rows) specs.push_back(&row);
    return ArrangeControls(parent, specs, m, area);
}
// In the whole of `parent`'s client area.
template <class Row, std::size_t N>
int ArrangeControls(HWND parent, const Row (&rows)[N], const Metrics& m) {
    RECT client{};
    GetClientRect(parent, &client);
    return ArrangeControls(parent, rows, m, client);
}

// Hands control `id`'s notification to its row's function; true when the table has it.
template <class Pane, std::size_t N>
bool Notify(Pane& pane, const Control<Pane> (&rows)[N], int id, int code) {
    for (const Control<Pane>& row : rows) {
        if (row.id != id) continue;
        if (row.on != nullptr) (pane.*row.on)(code);
        return true;
    }
    return false;
}

// A pane: a plain child window that holds one tab's controls, passes their notifications
// to its parent and lets the dialog keyboard (Tab, mnemonics) into them.
HWND CreatePane(HWND parent);

}  // namespace stagesetup
