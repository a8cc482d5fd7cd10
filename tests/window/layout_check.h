// The layout of a window as its user sees it, checked from outside: every visible control of
// the window and of its pane shown (a child with WS_EX_CONTROLPARENT, such as a tab's pane)
// has the room for its text, measured with the message font at the window's DPI (the font
// that the window gives its controls, normal or bold: GDI fonts cannot be read across
// processes), lies
// inside its pane and overlaps none of its siblings (a group box may hold controls, below
// its caption), and the window fits on its screen. Nothing is read from pixels.
#pragma once

#include <string>
#include <vector>

#include "hostkit/win.h"

namespace robot {

struct Finding {
    int id = 0;           // the control's id (0: the window or a pane itself)
    std::wstring cls;     // its window class
    std::string what;     // width, height, column, header, tabs, outside-right, overlap, ...
    long need = 0;        // pixels the text or the control needs ...
    long have = 0;        // ... and the pixels it has
    std::wstring detail;  // the text measured, the column, or the other control
};

struct LayoutReport {
    UINT dpi = 96;
    RECT window{};  // the window on the screen
    RECT work{};    // the work area of its monitor
    int controls = 0;
    std::vector<Finding> findings;
};

// `screenWidth` x `screenHeight` (0: none): a screen, besides the monitor's own work area,
// that the whole window must fit in. `bold`: the ids of the controls drawn in the bold
// font, for where a control's font cannot be asked for (Wine answers WM_GETFONT from
// another process with 0).
LayoutReport CheckLayout(HWND window, DWORD pid, int screenWidth, int screenHeight,
                         const std::vector<int>& bold);

// Makes this process see other processes' windows in physical pixels (per-monitor DPI
// awareness), as the window's own code does; before any window is looked at.
void BecomeDpiAware();

}  // namespace robot
