#include "stagesetup/layout.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace stagesetup {
namespace {

// A table row whose right edge (dialog units) reaches this stretches with the pane's
// width; one whose bottom reaches kTableBottom, with its height.
constexpr int kTableRight = 380;
constexpr int kTableEdge = 386;  // the right edge of the tables' widest rows
constexpr int kTableBottom = 240;

constexpr wchar_t kPaneClass[] = L"OndakStageSetupPane";

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// A function of user32 that older Windows lack, or null.
template <typename Fn>
Fn User32(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The panes' background and that of the texts on them: the face colour, as a dialog's.
HBRUSH PaneBrush() {
    static const HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return brush;
}

LRESULT CALLBACK PaneProc(HWND pane, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(pane, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, PaneBrush());
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(PaneBrush());
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
            return SendMessageW(GetParent(pane), msg, wp, lp);
        default:
            return DefWindowProcW(pane, msg, wp, lp);
    }
}

}  // namespace

UINT WindowDpi(HWND window) {
    static const auto forWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow != nullptr && window != nullptr) {
        const UINT dpi = forWindow(window);
        if (dpi != 0) return dpi;
    }
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

Metrics MakeMetrics(UINT dpi) {
    Metrics m;
    m.dpi = dpi;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    static const auto forDpi = User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    bool scaled = false;
    if (forDpi != nullptr) {
        scaled = forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi) != FALSE;
    }
    if (!scaled) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        // The font is given at the system DPI: scale it to the window's.
        const UINT system = WindowDpi(nullptr);
        ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, system);
    }
    m.font = CreateFontIndirectW(&ncm.lfMessageFont);
    LOGFONTW bold = ncm.lfMessageFont;
    bold.lfWeight = FW_BOLD;
    m.boldFont = CreateFontIndirectW(&bold);

    // The base units as Windows computes them for a dialog: the average width of the
    // alphabet in both cases, and the font's height.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, m.font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    m.baseX = size.cx > 0 ? (size.cx / 26 + 1) / 2 : 6;
    m.baseY = tm.tmHeight > 0 ? tm.tmHeight : 13;
    return m;
}

void FreeMetrics(Metrics* m) {
    if (m->font != nullptr) DeleteObject(m->font);
    if (m->boldFont != nullptr) DeleteObject(m->boldFont);
    m->font = nullptr;
    m->boldFont = nullptr;
}

void CreateControl(HWND parent, const ControlSpec& s) {
    // A group box is a frame behind the controls in it: drawn transparent, it leaves the
    // pane's background to show through.
    const bool group = s.cls == std::wstring(WC_BUTTONW) && (s.style & BS_TYPEMASK) == BS_GROUPBOX;
    CreateWindowExW(group ? WS_EX_TRANSPARENT : 0, s.cls, s.text, WS_CHILD | WS_VISIBLE | s.style,
                    0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)),
                    GetModuleHandleW(nullptr), nullptr);
}

void PlaceControl(HWND parent, const ControlSpec& s, const Metrics& m) {
    HWND control = GetDlgItem(parent, s.id);
    if (control == nullptr) return;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(s.bold ? m.boldFont : m.font),
                 FALSE);
    // The controls that reach the right edge of the table grow with the pane, and so do
    // the ones that reach its bottom: a wider window gives the texts and lists the room.
    RECT client{};
    GetClientRect(parent, &client);
    const int x = DluX(m, s.x);
    const int y = DluY(m, s.y);
    int w = DluX(m, s.w);
    int h = DluY(m, s.h);
    // (A push button keeps its size; a group box grows with what it holds.) Each keeps its
    // distance from the right edge of the table, which is 6 units from the pane's edge.
    const bool button = lstrcmpiW(s.cls, WC_BUTTONW) == 0 && (s.style & BS_TYPEMASK) != BS_GROUPBOX;
    if (!button && s.x + s.w >= kTableRight) {
        const int gap = std::max(4, kTableEdge + 6 - (s.x + s.w));
        w = std::max(w, static_cast<int>(client.right) - x - DluX(m, gap));
    }
    if (!button && s.y + s.h >= kTableBottom) {
        h = std::max(h, static_cast<int>(client.bottom) - y - DluY(m, 4));
    }
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CreatePane(HWND parent) {
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PaneProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kPaneClass;
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, L"",
                           WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                           nullptr, instance, nullptr);
}

}  // namespace stagesetup
