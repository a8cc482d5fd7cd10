#include "stagesetup/layout.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace stagesetup {
namespace {

// Dialog units: the room around a button's text, beside a check box's, around a group's
// caption; the height of a combo box's list.
constexpr int kButtonPadX = 10;
constexpr int kButtonPadY = 5;
constexpr int kCheckBox = 14;
constexpr int kCaptionPad = 12;
constexpr int kComboList = 60;

bool GroupBox(const ControlSpec& s) {
    return s.cls != nullptr && lstrcmpiW(s.cls, WC_BUTTONW) == 0 &&
           (s.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// A control's text as drawn: its words, font and DrawText's flags.
struct Text {
    std::wstring words;
    HFONT font = nullptr;
    UINT flags = DT_SINGLELINE;
};

SIZE TextSize(HDC dc, const Text& t, int width) {
    RECT r = {0, 0, width, 0};
    const std::wstring words = t.words.empty() ? L" " : t.words;  // one line, when empty
    DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &r, t.flags | DT_CALCRECT);
    return {r.right - r.left, r.bottom - r.top};
}

// How a control's text sizes it (flow_layout.h), with what the flow needs to know of it.
Text Measure(HDC dc, HWND control, const ControlSpec& s, HFONT font, const Metrics& m,
             FlowItem* item) {
    Text t;
    t.font = font;
    const int length = GetWindowTextLengthW(control);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    GetWindowTextW(control, buffer.data(), length + 1);
    t.words = buffer.data();
    const bool button = lstrcmpiW(s.cls, WC_BUTTONW) == 0;
    const bool label = lstrcmpiW(s.cls, WC_STATICW) == 0;
    if (!button && !label) return t;
    if (label) {
        t.flags = DT_EXPANDTABS | ((s.style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
        if ((s.style & SS_ELLIPSISMASK) != 0) {
            // Cut short with "...", on one line: as high as a line, as wide as its place.
            t.flags |= DT_SINGLELINE;
            item->fit = FlowFit::kWrap;
            return t;
        }
        if (s.place.w == kFill) {
            // Wrapped to the rest of the line.
            t.flags |= DT_WORDBREAK;
            item->fit = FlowFit::kWrap;
            return t;
        }
    }
    SelectObject(dc, font);
    const SIZE size = TextSize(dc, t, 0);
    item->fit = FlowFit::kText;
    item->textWidth = size.cx;
    item->textHeight = size.cy;
    if (button) {
        switch (s.style & BS_TYPEMASK) {
            case BS_GROUPBOX:
                item->textWidth += DluX(m, kCaptionPad);
                item->fit = FlowFit::kPlace;
                break;
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
            case BS_3STATE:
            case BS_AUTO3STATE:
                item->textWidth += DluX(m, kCheckBox);
                break;
            default:
                item->textWidth += DluX(m, kButtonPadX);
                item->textHeight += DluY(m, kButtonPadY);
                break;
        }
    }
    return t;
}

constexpr wchar_t kPaneClass[] = L"OndakStageSetupPane";

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// A function of user32 that older Windows lack, or null.
template <typename Fn>
Fn User32(const char* name) {
    // GetModuleHandleW adds no reference to user32, so there is nothing to free. A null result is
    // the normal answer on a Windows without the function, and callers must test for it.
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The panes' background and that of the texts on them: the face colour, as a dialog's.
HBRUSH PaneBrush() {
    // Made once and kept for the life of the process; PaneProc hands it out for every paint, so
    // nobody may delete it.
    static const HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return brush;
}

LRESULT CALLBACK PaneProc(HWND pane, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(pane, &r);
            // The pane's class has no background brush, so this fill is what clears it. Returning
            // 1 tells Windows that the erasing is done.
            FillRect(reinterpret_cast<HDC>(wp), &r, PaneBrush());
            return 1;
        }
        // Read-only and disabled edits ask for their colours with WM_CTLCOLORSTATIC too, so they
        // also get the face colour.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(PaneBrush());
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
            // Controls notify their direct parent, which is the pane. Passing the message on
            // unchanged lets the frame's window procedure see the control's own id and handle, and
            // its answer goes back to the control.
            return SendMessageW(GetParent(pane), msg, wp, lp);
        default:
            return DefWindowProcW(pane, msg, wp, lp);
    }
}

}  // namespace

// Asks for the window's own DPI first and falls back to that of the screen. A null window skips
// the first step, which is how MakeMetrics gets the system DPI.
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
        // For example, a height of -12 at a system DPI of 96 becomes -18 for a window at 144. The
        // sign is kept; a negative height means character height without internal leading.
        ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, system);
    }
    m.font = CreateFontIndirectW(&ncm.lfMessageFont);
    LOGFONTW bold = ncm.lfMessageFont;
    bold.lfWeight = FW_BOLD;
    m.boldFont = CreateFontIndirectW(&bold);

    // The base units as Windows computes them for a dialog: the average width of the
    // alphabet in both cases, and the font's height.
    HDC dc = GetDC(nullptr);
    // The text is measured with the font selected in the DC, and the old object is put back before
    // the DC is released, so that the font can be deleted later.
    HGDIOBJ old = SelectObject(dc, m.font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Halves the width per letter pair, rounding up: 312 pixels give 312 / 26 = 12 and (12 + 1) /
    // 2 = 6, while 338 give 13 and then 7. If measuring fails, 6 and 13 stand in, so no size
    // collapses to zero.
    m.baseX = size.cx > 0 ? (size.cx / 26 + 1) / 2 : 6;
    m.baseY = tm.tmHeight > 0 ? tm.tmHeight : 13;
    return m;
}

// Clears the handles after deleting, so a second call does nothing.
void FreeMetrics(Metrics* m) {
    if (m->font != nullptr) DeleteObject(m->font);
    if (m->boldFont != nullptr) DeleteObject(m->boldFont);
    m->font = nullptr;
    m->boldFont = nullptr;
}

void CreateControl(HWND parent, const ControlSpec& s) {
    if (s.cls == nullptr) return;  // a column: nothing to show
    // A group box is a frame behind the controls in it: drawn transparent, it leaves the
    // pane's background to show through.
    CreateWindowExW(GroupBox(s) ? WS_EX_TRANSPARENT : 0, s.cls, s.text,
                    WS_CHILD | WS_VISIBLE | s.style, 0, 0, 0, 0, parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), GetModuleHandleW(nullptr),
                    nullptr);
}

int ArrangeControls(HWND parent, const std::vector<const ControlSpec*>& rows, const Metrics& m,
                    const RECT& area) {
    std::vector<FlowItem> items(rows.size());
    std::vector<Text> texts(rows.size());
    HDC dc = GetDC(parent);
    const HGDIOBJ old = SelectObject(dc, m.font);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ControlSpec& s = *rows[i];
        items[i].id = s.id;
        items[i].place = s.place;
        if (s.cls == nullptr) {
            items[i].box = FlowBox::kColumn;
            continue;
        }
        HWND control = GetDlgItem(parent, s.id);
        if (control == nullptr) continue;
        HFONT font = s.bold ? m.boldFont : m.font;
        if (reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) != font) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        if (GroupBox(s)) items[i].box = FlowBox::kGroup;
        texts[i] = Measure(dc, control, s, font, m, &items[i]);
    }
    // A wrapping text's height at a width, in its control's font.
    const WrapHeight wrap = [&](std::size_t i, int width) {
        SelectObject(dc, texts[i].font);
        return TextSize(dc, texts[i], width).cy;
    };
    const std::vector<FlowRect> rects =
        FlowLayout(items, area.right - area.left, area.bottom - area.top, {m.baseX, m.baseY}, wrap);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);

    bool moved = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        HWND control = rows[i]->cls != nullptr ? GetDlgItem(parent, rows[i]->id) : nullptr;
        if (control == nullptr) continue;
        const FlowRect& r = rects[i];
        RECT now{};
        GetWindowRect(control, &now);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
        // A combo box is given the height of its list too (it keeps its own for the field).
        const bool combo = lstrcmpiW(rows[i]->cls, WC_COMBOBOXW) == 0;
        const int x = area.left + r.x;
        const int y = area.top + r.y;
        if (now.left == x && now.top == y && now.right - now.left == r.w &&
            (combo || now.bottom - now.top == r.h)) {
            continue;
        }
        SetWindowPos(control, nullptr, x, y, r.w, combo ? r.h + DluY(m, kComboList) : r.h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        moved = true;
    }
    if (moved) RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return FlowHeight(rects, {m.baseX, m.baseY});
}

// The window class is registered on the first call only. The pane starts hidden and without size;
// the frame places it and shows it when its tab is chosen.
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
