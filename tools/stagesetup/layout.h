// Sizes from the system font: the window's controls are laid out in dialog units, which are
// turned into pixels from the message font at the window's DPI, so the layout is right at
// every scaling. Each pane is a table of controls, much like a dialog template.
#pragma once

#include <cstddef>

#include "hostkit/win.h"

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

// One control of a pane, its place in dialog units. Controls are created in table order,
// which is the tab order.
struct ControlSpec {
    int id;
    const wchar_t* cls;  // a window class: WC_BUTTON, WC_STATIC, ...
    const wchar_t* text;
    DWORD style;  // WS_CHILD | WS_VISIBLE are added
    short x, y, w, h;
    bool bold = false;
};

void CreateControls(HWND parent, const ControlSpec* specs, std::size_t count);
// Moves every control of the table to its place and gives it the font.
void PlaceControls(HWND parent, const ControlSpec* specs, std::size_t count, const Metrics& m);

template <std::size_t N>
void CreateControls(HWND parent, const ControlSpec (&specs)[N]) {
    CreateControls(parent, specs, N);
}
template <std::size_t N>
void PlaceControls(HWND parent, const ControlSpec (&specs)[N], const Metrics& m) {
    PlaceControls(parent, specs, N, m);
}

// A pane: a plain child window that holds one tab's controls, passes their notifications
// to its parent and lets the dialog keyboard (Tab, mnemonics) into them.
HWND CreatePane(HWND parent);

}  // namespace stagesetup
