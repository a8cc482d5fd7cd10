// layout_fixture: a window with known faults of layout, for the test of the robot's layout
// check (each fault is found, nothing else is): its controls in the message font at the
// window's DPI, placed in pixels of 96 DPI scaled to it. Closes on WM_CLOSE.
//
// Faults (by control id): 11 a wrapping text one line too low; 13 a button too narrow for
// its text; 14 and 15 two buttons that overlap; 17 a check box too narrow; 18 a text that
// crosses the group box 16's frame; 19 a button beyond the window's right edge; 20 a text
// with an end ellipsis cut; 23 a text in the group box over its caption. Sound: 10 a text that
// fits, 12 a button that fits, 21 a check box in the group box below its caption, 22 a path
// shortened by its ellipsis.
#include "hostkit/win.h"

namespace {

using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);

template <typename Fn>
Fn User32(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

constexpr wchar_t kLong[] =
    L"A text that wraps over three lines in the width it has, given the room of two.";

struct Row {
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    DWORD style;
    int x, y, w, h;  // pixels at 96 DPI; heights in lines of the font where `lines` is set
    int lines;
};

const Row kRows[] = {
    {10, L"Static", L"Fits.", SS_LEFT, 10, 10, 200, 0, 1},
    {11, L"Static", kLong, SS_LEFT, 10, 40, 170, 0, 2},
    {12, L"Button", L"&OK", BS_PUSHBUTTON, 10, 110, 90, 26, 0},
    {13, L"Button", L"A button with a long text", BS_PUSHBUTTON, 110, 110, 60, 26, 0},
    {14, L"Button", L"One", BS_PUSHBUTTON, 10, 150, 90, 26, 0},
    {15, L"Button", L"Two", BS_PUSHBUTTON, 80, 160, 90, 26, 0},
    {16, L"Button", L"Group", BS_GROUPBOX, 200, 100, 180, 120, 0},
    {17, L"Button", L"A check box with a long text", BS_AUTOCHECKBOX, 210, 180, 60, 20, 0},
    {18, L"Static", L"Across", SS_LEFT, 330, 150, 60, 0, 1},
    {19, L"Button", L"Out", BS_PUSHBUTTON, 500, 10, 90, 26, 0},
    {20, L"Static", L"This text is cut short by its end ellipsis", SS_LEFT | SS_ENDELLIPSIS, 10,
     200, 90, 0, 1},
    {21, L"Button", L"Box", BS_AUTOCHECKBOX, 210, 130, 100, 20, 0},
    {22, L"Static", L"C:\\a\\very\\long\\path\\to\\some\\file.ini", SS_LEFT | SS_PATHELLIPSIS, 10,
     230, 90, 0, 1},
    {23, L"Static", L"Hi", SS_LEFT, 300, 102, 40, 0, 1},
};

HFONT g_font = nullptr;

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    if (auto aware = User32<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext")) {
        aware(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"OndakLayoutFixture";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Layout fixture", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, instance, nullptr);
    const auto forWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    const int dpi = forWindow != nullptr ? static_cast<int>(forWindow(window)) : 96;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    const auto forDpi = User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi == nullptr ||
        !forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, static_cast<UINT>(dpi))) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    }
    g_font = CreateFontIndirectW(&ncm.lfMessageFont);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, g_font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    // The client area: 400 x 260 at 96 DPI.
    RECT r = {0, 0, MulDiv(400, dpi, 96), MulDiv(260, dpi, 96)};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    for (const Row& row : kRows) {
        const int h = row.lines > 0 ? row.lines * tm.tmHeight : MulDiv(row.h, dpi, 96);
        HWND c = CreateWindowExW(
            row.style == BS_GROUPBOX ? WS_EX_TRANSPARENT : 0, row.cls, row.text,
            WS_CHILD | WS_VISIBLE | row.style, MulDiv(row.x, dpi, 96), MulDiv(row.y, dpi, 96),
            MulDiv(row.w, dpi, 96), h, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
    }
    ShowWindow(window, show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(g_font);
    return 0;
}
