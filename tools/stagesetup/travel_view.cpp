/*
 * Draws the travel area with a cross at the target and a dot at the stage, and reports arrow keys
 * to the parent as WM_COMMAND codes. Each window owns one View, kept in its extra bytes from
 * WM_NCCREATE to WM_NCDESTROY; SetTravelState copies a new state into it and requests the repaint
 * that shows it. RegisterTravelView has to run before the first window of the class is created.
 */
#include "stagesetup/travel_view.h"

#include <algorithm>

namespace stagesetup {
namespace {

struct View {
    TravelState state;
};

View* Of(HWND w) {
    return reinterpret_cast<View*>(GetWindowLongPtrW(w, 0));
}

// Where a stage coordinate falls in the drawing: X to the right, Y upwards.
int Place(double value, double lower, double upper, int from, int to) {
    // A travel of zero length would divide by zero, so the value goes to the middle.
    if (upper == lower) return (from + to) / 2;
    double f = (value - lower) / (upper - lower);
    // A value outside the travel is drawn at the edge. With 0 to 1000 drawn from pixel 1 to 201,
    // 250 falls on 51 and 1500 on 201.
    f = std::min(1.0, std::max(0.0, f));
    return from + static_cast<int>(f * (to - from) + 0.5);
}

void Paint(HWND w, HDC dc) {
    const View* v = Of(w);
    RECT client;
    GetClientRect(w, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const int margin = std::max(4, static_cast<int>(client.bottom / 20));
    RECT area = {client.left + margin, client.top + margin, client.right - margin,
                 client.bottom - margin};
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(DC_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCPenColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetDCBrushColor(dc, GetSysColor(COLOR_BTNFACE));
    Rectangle(dc, area.left, area.top, area.right, area.bottom);
    const TravelState& s = v != nullptr ? v->state : TravelState{};
    const bool known = s.rangeKnown[0] && s.rangeKnown[1];
    // The limits lie just inside the border. Y runs from the bottom to the top, so larger values
    // are drawn higher.
    auto at = [&](const double* p, int* x, int* y) {
        *x = Place(p[0], s.lower[0], s.upper[0], area.left + 1, area.right - 2);
        *y = Place(p[1], s.lower[1], s.upper[1], area.bottom - 2, area.top + 1);
    };
    const int r = std::max(3, margin);
    // A place needs the range of both axes. The cross is drawn first, so the dot covers it where
    // they meet.
    if (known && s.targetKnown) {
        int x = 0;
        int y = 0;
        at(s.target, &x, &y);
        SetDCPenColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        MoveToEx(dc, x - r, y, nullptr);
        // LineTo leaves out its end point; the extra pixel makes both arms equally long.
        LineTo(dc, x + r + 1, y);
        MoveToEx(dc, x, y - r, nullptr);
        LineTo(dc, x, y + r + 1);
    }
    if (known && s.positionKnown) {
        int x = 0;
        int y = 0;
        at(s.position, &x, &y);
        SetDCPenColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetDCBrushColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (GetFocus() == w) {
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }
}

// Zero means the key is no step, and ViewProc then leaves it to the default handling.
WORD StepCode(WPARAM key) {
    switch (key) {
        case VK_LEFT:
            return kStepLeft;
        case VK_RIGHT:
            return kStepRight;
        case VK_DOWN:
            return kStepDown;
        case VK_UP:
            return kStepUp;
        default:
            return 0;
    }
}

LRESULT CALLBACK ViewProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE:
            // Goes on to DefWindowProcW, whose result lets the creation continue.
            SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(new View));
            break;
        case WM_NCDESTROY:
            delete Of(w);
            SetWindowLongPtrW(w, 0, 0);
            break;
        case WM_GETDLGCODE:
            // Otherwise dialog keyboard handling would use the arrows to move the focus.
            return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The focus frame is part of Paint, so a change of focus needs a repaint.
            InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(w);
            return 0;
        case WM_KEYDOWN:
            if (const WORD code = StepCode(wp)) {
                SendMessageW(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), code),
                             reinterpret_cast<LPARAM>(w));
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            // Paint fills the whole client area; erasing first would only flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            Paint(w, dc);
            EndPaint(w, &ps);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

void RegisterTravelView() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ViewProc;
    // Room for the pointer that Of reads at offset 0.
    wc.cbWndExtra = sizeof(View*);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kTravelViewClass;
    RegisterClassW(&wc);
}

void SetTravelState(HWND view, const TravelState& state) {
    if (View* v = Of(view)) {
        v->state = state;
        InvalidateRect(view, nullptr, FALSE);
    }
}

}  // namespace stagesetup
