/*
 * Checks a window of another process by asking its controls for their texts and rectangles and
 * measuring those texts here, with fonts this process makes for the same DPI. CheckLayout settles
 * the DPI and builds a Checker, whose Run compares the window with the screen, then walks the
 * window's direct controls and after them the children of its panes. For each such control its
 * rectangle, its text and its overlap with siblings are tested, and what does not fit is added to
 * one shared list of findings. Window messages go out with a timeout, and structures the system
 * does not carry across processes travel through Remote memory. Coordinates match the measured
 * pixels only if BecomeDpiAware ran first.
 */
#include "layout_check.h"

#include <algorithm>
#include <cwchar>

#include "remote.h"
// After windows.h.
#include <commctrl.h>

namespace robot {
namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwareFn = BOOL(WINAPI*)();

// Looks the function up at run time, so the program still starts on a Windows that lacks it; the
// result is then null, and callers must test it before the call.
template <typename Fn>
Fn User32(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The room the common controls (as drawn without a visual style) keep around a text, in
// pixels: a push button draws its label 2 inside its frame (3 for the default button); a
// check box its box (12 at 96 DPI, plus 1), half a digit's width, then the text with 1 on
// each side; a group box its caption 8 in from each side; a list view's column fits its
// texts as LVSCW_AUTOSIZE sizes it (the text and 12) and its header as
// LVSCW_AUTOSIZE_USEHEADER does (the text and 11).
constexpr int kPushInset = 2;
constexpr int kCaptionIndent = 8;
constexpr int kTextMargin = 1;
constexpr int kCellPadding = 12;
constexpr int kHeaderPadding = 11;
constexpr int kGroupFrame = 2;   // the etched frame of a group box
constexpr int kComboBorder = 2;  // a combo box's edge, on each side
// Characters in a list text with its terminator, so at most 1023 are read; also the length above
// which a combo box's item is skipped.
constexpr std::size_t kChars = 1024;

// The buffer starts as an empty string, so a failed call (the window is gone, say) gives an empty
// name that matches no class.
std::wstring ClassName(HWND w) {
    wchar_t name[128] = L"";
    GetClassNameW(w, name, 128);
    return name;
}

// Compares without regard to case, as Windows does with class names. The match is on the whole
// name: a control class registered under another name is not recognised, and Text leaves it alone.
bool Is(HWND w, const wchar_t* cls) {
    return lstrcmpiW(ClassName(w).c_str(), cls) == 0;
}

// Sends the messages itself because GetWindowText does not fetch a control's text from another
// process. The system copies WM_GETTEXT's buffer across, so a local one will do. For "OK" the
// length is 2, the buffer 4 characters, and the answer 2 cuts it back to "OK". Without a reply
// both counts stay 0 and the text is empty.
std::wstring TextOf(HWND w) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(length + 2, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, length + 2, reinterpret_cast<LPARAM>(&text[0]),
                        SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(std::min<std::size_t>(got, length + 1));
    return text;
}

// A window that hangs or does not reply within 5 seconds gives 0, which callers cannot tell from a
// real answer of 0. A pointer in `lp` may be a local one only for system messages such as
// CB_GETLBTEXT; control messages from WM_USER up need an address in the other process.
LRESULT Ask(HWND w, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

// A child's rectangle in its parent's client coordinates.
RECT RectIn(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // Passing both corners in one call lets the system keep left and right in order when the
    // parent is mirrored for right-to-left text.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// This style is what sets a pane apart from a control: Run checks its children as a container of
// their own, and Add reports it with id 0.
bool IsPane(HWND w) {
    return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

bool IsGroupBox(HWND w) {
    // The button type is a number in the low bits and not a flag, so it must be masked out and
    // compared whole.
    return Is(w, WC_BUTTONW) && (GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Shared edges count as contained, so a control flush with its group box goes to InGroup and is
// reported against the frame, not as an overlap.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Direct children only, in z-order from the top. IsWindowVisible also looks at the parents, so
// nothing inside a hidden pane is listed.
std::vector<HWND> VisibleChildren(HWND parent) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (IsWindowVisible(c)) children.push_back(c);
    }
    return children;
}

// The message font at a DPI, normal and bold, as the window makes it, and a DC to measure
// with.
class Fonts {
  public:
    explicit Fonts(UINT dpi) {
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        static const auto forDpi =
            User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
        if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi)) {
            // These metrics are for the system DPI, so the font height is scaled to the one
            // wanted: -12 at 96 becomes MulDiv(-12, 144, 96) = -18 at 144. The sign stays, as a
            // negative height means character height.
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
            HDC screen = GetDC(nullptr);
            const int system = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(nullptr, screen);
            ncm.lfMessageFont.lfHeight =
                MulDiv(ncm.lfMessageFont.lfHeight, static_cast<int>(dpi), system);
        }
        normal_ = CreateFontIndirectW(&ncm.lfMessageFont);
        LOGFONTW bold = ncm.lfMessageFont;
        bold.lfWeight = FW_BOLD;
        bold_ = CreateFontIndirectW(&bold);
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, normal_);
    }
    ~Fonts() {
        // The first font goes back in before the deletes, since a font must not be deleted while a
        // DC has it selected.
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(normal_);
        DeleteObject(bold_);
    }
    // A copy would delete the same fonts and DC a second time.
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // There is one DC for both weights, so the result holds the asked font only until the next
    // call with the other weight. The measuring methods therefore call this each time instead of
    // keeping the DC.
    HDC Dc(bool bold) const {
        SelectObject(dc_, bold ? bold_ : normal_);
        return dc_;
    }
    int LineHeight(bool bold) const {
        TEXTMETRICW tm{};
        GetTextMetricsW(Dc(bold), &tm);
        return tm.tmHeight;
    }
    int DigitWidth(bool bold) const {
        INT width = 0;
        GetCharWidth32W(Dc(bold), L'0', L'0', &width);
        return width;
    }
    // The size DrawText gives the text with `format` in `width` (0: as wide as it is).
    SIZE Measure(bool bold, const std::wstring& text, UINT format, int width) const {
        // DT_CALCRECT draws nothing and only adjusts the rectangle. With DT_WORDBREAK it grows
        // downwards, and its right edge moves past `width` only if a single word is wider than
        // that; this is how callers notice a word that cannot wrap. An & that marks a shortcut key
        // takes no width unless `format` has DT_NOPREFIX.
        RECT r = {0, 0, width, 0};
        DrawTextW(Dc(bold), text.c_str(), -1, &r, format | DT_CALCRECT);
        return {r.right - r.left, r.bottom - r.top};
    }

  private:
    HFONT normal_ = nullptr;
    HFONT bold_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Holds the state of one check. The constructor must find the window's own font before Run, since
// Bold and HasFont depend on it, and Run moves the findings out, so an object serves for one run.
class Checker {
  public:
    Checker(HWND window, DWORD pid, UINT dpi, const std::vector<int>& bold)
        : window_(window), pid_(pid), dpi_(dpi), fonts_(dpi), bold_(bold) {
        // The window's own font: the one its tab control has (the frame's), else the first
        // control's; another font than that one is its bold font. Where a control's font
        // cannot be asked for across processes (Wine answers 0), the ids given are bold.
        for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            const auto font = Ask(c, WM_GETFONT);
            // The first font found is kept until a tab control replaces it. The handle belongs to
            // the other process and is only compared, not used for drawing or measuring here.
            if (font != 0 && (normal_ == 0 || Is(c, WC_TABCONTROLW))) normal_ = font;
        }
    }

    LayoutReport Run(int screenWidth, int screenHeight) {
        LayoutReport report;
        report.dpi = dpi_;
        GetWindowRect(window_, &report.window);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
        report.work = info.rcWork;
        Screen(report.window, report.work, screenWidth, screenHeight);

        RECT client{};
        GetClientRect(window_, &client);
        std::vector<HWND> frame;
        std::vector<HWND> panes;
        // Panes are kept out of the frame's list because a pane lies over its tab control, which
        // would otherwise be reported as an overlap.
        for (HWND c : VisibleChildren(window_)) (IsPane(c) ? panes : frame).push_back(c);
        Container(window_, client, frame);
        for (HWND pane : panes) {
            Pane(pane, frame);
            RECT area{};
            GetClientRect(pane, &area);
            // The pane's children are measured in the pane's own client coordinates, so `area`
            // starts at 0,0 just as the window's client area does.
            Container(pane, area, VisibleChildren(pane));
        }
        report.controls = controls_;
        report.findings = std::move(findings_);
        return report;
    }

  private:
    // `need` is greater than `have` in each finding but an overlap, where `need` is 0 and `have`
    // is the shared area. For left and top sides that makes `need` the limit and `have` the
    // control's edge; for right and bottom it is the other way round.
    void Add(HWND w, const char* what, long need, long have, const std::wstring& detail = L"") {
        Finding f;
        f.id = w != nullptr && w != window_ && !IsPane(w) ? GetDlgCtrlID(w) : 0;
        f.cls = w != nullptr ? ClassName(w) : L"";
        f.what = what;
        f.need = need;
        f.have = have;
        f.detail = detail;
        findings_.push_back(f);
    }

    // The edges are compared with the work area in screen coordinates, the size with the given
    // screen wherever the window stands. A window whose bottom is at 1060 over a work area ending
    // at 1040 gives need 1060, have 1040. One window can give several findings.
    void Screen(const RECT& window, const RECT& work, int width, int height) {
        if (window.left < work.left) Add(window_, "screen-left", work.left, window.left);
        if (window.top < work.top) Add(window_, "screen-top", work.top, window.top);
        if (window.right > work.right) Add(window_, "screen-right", window.right, work.right);
        if (window.bottom > work.bottom) Add(window_, "screen-bottom", window.bottom, work.bottom);
        if (width > 0 && window.right - window.left > width) {
            Add(window_, "screen-width", window.right - window.left, width);
        }
        if (height > 0 && window.bottom - window.top > height) {
            Add(window_, "screen-height", window.bottom - window.top, height);
        }
    }

    // `r` within `area`, else one finding for each side it crosses.
    void Inside(HWND w, const RECT& r, const RECT& area) {
        // An edge exactly on the limit passes, as a rectangle's right and bottom lie just outside
        // its last pixel.
        if (r.left < area.left) Add(w, "outside-left", area.left, r.left);
        if (r.top < area.top) Add(w, "outside-top", area.top, r.top);
        if (r.right > area.right) Add(w, "outside-right", r.right, area.right);
        if (r.bottom > area.bottom) Add(w, "outside-bottom", r.bottom, area.bottom);
    }

    // A pane lies in the tab control's display area, or in the window's client area.
    void Pane(HWND pane, const std::vector<HWND>& frame) {
        const RECT r = RectIn(window_, pane);
        for (HWND c : frame) {
            if (!Is(c, WC_TABCONTROLW)) continue;
            // The tab control reads and writes the rectangle in its own process, so it has to lie
            // in memory there. If that memory cannot be had, the next tab control is tried, and in
            // the end the client area serves.
            Remote mem(pid_, sizeof(RECT));
            RECT display = RectIn(window_, c);
            if (!mem.Ok() || !mem.Write(0, &display, sizeof display)) continue;
            // FALSE turns the tab control's whole rectangle into its display area. What goes in is
            // in the window's client coordinates, so what comes out can be compared with the
            // pane's rectangle directly.
            Ask(c, TCM_ADJUSTRECT, FALSE, mem.Arg());
            mem.Read(0, &display, sizeof display);
            Inside(pane, r, display);
            return;
        }
        RECT client{};
        GetClientRect(window_, &client);
        Inside(pane, r, client);
    }

    // The first loop fills `rects` so that rects[i] belongs to controls[i]; the second relies on
    // that and takes each pair once. All rectangles are in the parent's client coordinates, as
    // `area` must be.
    void Container(HWND parent, const RECT& area, const std::vector<HWND>& controls) {
        std::vector<RECT> rects;
        for (HWND c : controls) {
            rects.push_back(RectIn(parent, c));
            ++controls_;
            Inside(c, rects.back(), area);
            Text(c);
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                RECT both{};
                // Rectangles that merely touch do not intersect, so controls may stand edge to
                // edge.
                if (!IntersectRect(&both, &rects[i], &rects[j])) continue;
                // Only a control wholly inside a group box is excused from the overlap. One from
                // 330 to 390 across a box that ends at 380 is contained by neither side and falls
                // through to the last branch.
                if (IsGroupBox(controls[i]) && Contains(rects[i], rects[j])) {
                    InGroup(controls[i], rects[i], controls[j], rects[j]);
                } else if (IsGroupBox(controls[j]) && Contains(rects[j], rects[i])) {
                    InGroup(controls[j], rects[j], controls[i], rects[i]);
                } else {
                    // Two buttons at 10..100 by 150..176 and 80..170 by 160..186 share 20 x 16
                    // pixels, so `have` is 320.
                    Add(controls[j], "overlap", 0,
                        (both.right - both.left) * (both.bottom - both.top),
                        L"with " + std::to_wstring(GetDlgCtrlID(controls[i])) + L" (" +
                            ClassName(controls[i]) + L")");
                }
            }
        }
    }

    // A control in a group box: below its caption, inside its frame.
    void InGroup(HWND group, const RECT& g, HWND c, const RECT& r) {
        const std::wstring with = L"in " + std::to_wstring(GetDlgCtrlID(group));
        // Without a caption only the frame must be kept clear. With one, a box at 100 and a line
        // of 15 need a control's top at 115 or lower; a text at 102 is reported with need 115,
        // have 102.
        const int caption = TextOf(group).empty() ? kGroupFrame : fonts_.LineHeight(Bold(group));
        if (r.top < g.top + caption) Add(c, "caption", g.top + caption, r.top, with);
        if (r.left < g.left + kGroupFrame) Add(c, "frame-left", g.left + kGroupFrame, r.left, with);
        if (r.right > g.right - kGroupFrame) {
            Add(c, "frame-right", r.right, g.right - kGroupFrame, with);
        }
        if (r.bottom > g.bottom - kGroupFrame) {
            Add(c, "frame-bottom", r.bottom, g.bottom - kGroupFrame, with);
        }
    }

    // With no font known for the window, the caller's list of ids decides. Otherwise a font handle
    // other than the window's own means bold, and a control without a font counts as normal.
    bool Bold(HWND w) const {
        if (normal_ == 0) {
            return std::find(bold_.begin(), bold_.end(), GetDlgCtrlID(w)) != bold_.end();
        }
        const auto font = Ask(w, WM_GETFONT);
        return font != 0 && font != normal_;
    }

    // Picks the check by window class; a control of another class is judged by its rectangle
    // alone. A client rectangle starts at 0,0, so in the checks below `client.right` is the width
    // and `client.bottom` the height.
    void Text(HWND w) {
        const LONG style = GetWindowLongW(w, GWL_STYLE);
        RECT client{};
        GetClientRect(w, &client);
        if (Is(w, WC_STATICW)) {
            Static(w, style, client);
        } else if (Is(w, WC_BUTTONW)) {
            Button(w, style, client);
        } else if (Is(w, WC_EDITW)) {
            Edit(w, style, client);
        } else if (Is(w, WC_COMBOBOXW)) {
            Combo(w, client);
        } else if (Is(w, WC_LISTVIEWW)) {
            List(w, style, client);
        } else if (Is(w, WC_TABCONTROLW)) {
            Tabs(w, client);
        } else if (Is(w, STATUSCLASSNAMEW)) {
            Status(w, style, client);
        }
    }

    // A control left with the system font (where fonts can be asked for at all).
    bool HasFont(HWND w) {
        // Callers stop on false: sizes measured with the window's font would say nothing about a
        // text drawn in the system font. The 1 and 0 in the finding are a mark, not pixels.
        if (normal_ == 0 || Ask(w, WM_GETFONT) != 0) return true;
        Add(w, "font", 1, 0, L"the control has no font of the window's");
        return false;
    }

    void Static(HWND w, LONG style, const RECT& client) {
        // The other types show an icon, a bitmap, a frame or something the program draws, so there
        // is no plain text to measure.
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE &&
            type != SS_LEFTNOWORDWRAP) {
            return;
        }
        const std::wstring text = TextOf(w);
        if (text.empty() || !HasFont(w)) return;
        const bool bold = Bold(w);
        // Follows the control's own reading of an ampersand: "&OK" is measured as "OK" unless
        // SS_NOPREFIX makes the sign part of the text.
        const UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        const LONG ellipsis = style & SS_ELLIPSISMASK;
        const int line = fonts_.LineHeight(bold);
        if (type == SS_SIMPLE || ellipsis != 0 || (style & SS_CENTERIMAGE)) {
            // One line; an end or word ellipsis cuts what does not fit (a path's ellipsis
            // keeps its ends: a long path may be shortened so).
            const SIZE s = fonts_.Measure(bold, text, format | DT_SINGLELINE, 0);
            if (ellipsis != SS_PATHELLIPSIS && s.cx > client.right) {
                Add(w, "width", s.cx, client.right, text);
            }
            if (line > client.bottom) Add(w, "height", line, client.bottom, text);
            return;
        }
        const bool wraps = type != SS_LEFTNOWORDWRAP;
        // A wrapping text is measured in the control's width, so mostly its height can fail: three
        // lines of 15 in a control of two give need 45, have 30. A text that does not wrap breaks
        // only at its own line ends, and its width counts.
        const SIZE s = fonts_.Measure(bold, text, format | (wraps ? DT_WORDBREAK : 0),
                                      wraps ? client.right : 0);
        if (s.cx > client.right) Add(w, "width", s.cx, client.right, text);
        if (s.cy > client.bottom) Add(w, "height", s.cy, client.bottom, text);
    }

    void Button(HWND w, LONG style, const RECT& client) {
        const LONG type = style & BS_TYPEMASK;
        const std::wstring text = TextOf(w);
        if (text.empty() || !HasFont(w)) return;
        const bool bold = Bold(w);
        const int line = fonts_.LineHeight(bold);
        const SIZE one = fonts_.Measure(bold, text, DT_SINGLELINE, 0);
        if (type == BS_GROUPBOX) {
            // A caption 50 wide needs 50 + 2 * 8 = 66.
            if (one.cx + 2 * kCaptionIndent > client.right) {
                Add(w, "width", one.cx + 2 * kCaptionIndent, client.right, text);
            }
            if (line > client.bottom) Add(w, "height", line, client.bottom, text);
            return;
        }
        // Must come before the check box branch: BS_PUSHLIKE makes a check box or radio button
        // look like a push button, with no box beside the label.
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE)) {
            const int inset = kPushInset + (type == BS_DEFPUSHBUTTON ? 1 : 0);
            SIZE s = one;
            if (style & BS_MULTILINE) {
                // The label wraps in what the insets leave free, and they are added back below
                // before the comparison with the whole client area.
                s = fonts_.Measure(bold, text, DT_WORDBREAK, client.right - 2 * inset);
            }
            if (s.cx + 2 * inset > client.right) {
                Add(w, "width", s.cx + 2 * inset, client.right, text);
            }
            if (s.cy + 2 * inset > client.bottom) {
                Add(w, "height", s.cy + 2 * inset, client.bottom, text);
            }
            return;
        }
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
            type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
            // At 144 DPI the box takes 18 + 1 = 19; with a digit 9 wide, `lead` is 19 + 4 + 2 = 25
            // pixels before and around the text.
            const int box = MulDiv(12, static_cast<int>(dpi_), 96) + 1;
            const int lead = box + fonts_.DigitWidth(bold) / 2 + 2 * kTextMargin;
            SIZE s = one;
            if (style & BS_MULTILINE) {
                s = fonts_.Measure(bold, text, DT_WORDBREAK, client.right - lead);
            }
            if (lead + s.cx > client.right) Add(w, "width", lead + s.cx, client.right, text);
            // The taller of text and box decides: a line of 15 needs 17, more than a box of 13 at
            // 96 DPI.
            const int high = std::max<int>(s.cy + 2 * kTextMargin, box);
            if (high > client.bottom) Add(w, "height", high, client.bottom, text);
        }
    }

    void Edit(HWND w, LONG style, const RECT& client) {
        if (!HasFont(w)) return;
        const int line = fonts_.LineHeight(Bold(w));
        // Only height is compared, so a text longer than the field is wide gives no finding.
        if (line > client.bottom) Add(w, "height", line, client.bottom, TextOf(w));
        // A multi-line edit that cannot scroll must show all of its text.
        if ((style & ES_MULTILINE) && !(style & (WS_VSCROLL | ES_AUTOVSCROLL))) {
            const std::wstring text = TextOf(w);
            // DT_EDITCONTROL makes DrawText break lines as a multi-line edit does, and DT_NOPREFIX
            // keeps each & as a character, as an edit shows it.
            const SIZE s = fonts_.Measure(
                Bold(w), text, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL, client.right);
            if (s.cy > client.bottom) Add(w, "height", s.cy, client.bottom, text);
        }
    }

    // A combo box's field holds its longest choice beside the drop-down button.
    void Combo(HWND w, const RECT& client) {
        if (!HasFont(w)) return;
        const bool bold = Bold(w);
        // The field's present text comes first, as it need not be among the items.
        std::vector<std::wstring> texts = {TextOf(w)};
        const auto count = static_cast<int>(Ask(w, CB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
            const auto length = Ask(w, CB_GETLBTEXTLEN, i);
            // Leaves out empty items and the negative CB_ERR, which would otherwise become a huge
            // buffer size below.
            if (length <= 0 || length > static_cast<LRESULT>(kChars)) continue;
            std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
            Ask(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0]));
            item.resize(static_cast<std::size_t>(length));
            texts.push_back(item);
        }
        // With a client width of 120 and a scroll bar of 17, the room is 120 - 17 - 4 - 2 = 97.
        const int room =
            client.right - GetSystemMetrics(SM_CXVSCROLL) - 2 * kComboBorder - 2 * kTextMargin;
        for (const std::wstring& text : texts) {
            const SIZE s = fonts_.Measure(bold, text, DT_SINGLELINE | DT_NOPREFIX, 0);
            if (s.cx > room) {
                // One finding per combo box, for the first text that is too wide, which need not
                // be the widest.
                Add(w, "width", s.cx, room, text);
                return;
            }
        }
    }

    // A report list: every column holds its header and its widest text; columns wider than
    // the list together need its horizontal scroll bar.
    void List(HWND w, LONG style, const RECT& client) {
        if ((style & LVS_TYPEMASK) != LVS_REPORT || !HasFont(w)) return;
        HWND header = reinterpret_cast<HWND>(Ask(w, LVM_GETHEADER));
        const int columns = header != nullptr ? static_cast<int>(Ask(header, HDM_GETITEMCOUNT)) : 0;
        const auto rows = static_cast<int>(Ask(w, LVM_GETITEMCOUNT));
        // One block in the other process serves all the calls below: the LVITEMW at 0, the HDITEMW
        // after it, and from `textAt` a text area shared by header names, cell texts and strings
        // to be measured.
        Remote mem(pid_, sizeof(LVITEMW) + sizeof(HDITEMW) + 2 * kChars * sizeof(wchar_t));
        if (!mem.Ok()) return;
        const std::size_t textAt = sizeof(LVITEMW) + sizeof(HDITEMW);
        // The list measures with its own font and without padding, which callers add. The string
        // overwrites the shared text area, so a cell or header text must have been copied out
        // before this is called.
        auto widthOf = [&](const std::wstring& text) {
            mem.Write(textAt, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            return static_cast<int>(Ask(w, LVM_GETSTRINGWIDTHW, 0, mem.Arg(textAt)));
        };
        auto read = [&](std::size_t got) {
            // The cap keeps the read within the text the list was allowed to write, whatever count
            // it returns; a count of 0 reads nothing.
            std::wstring text(std::min(got, kChars - 1), L'\0');
            if (!text.empty()) mem.Read(textAt, &text[0], text.size() * sizeof(wchar_t));
            return text;
        };
        int total = 0;
        for (int column = 0; column < columns; ++column) {
            const auto width = static_cast<int>(Ask(w, LVM_GETCOLUMNWIDTH, column));
            total += width;
            const std::wstring where = L"column " + std::to_wstring(column) + L": ";
            HDITEMW item{};
            item.mask = HDI_TEXT;
            // An address in the other process: the header control writes there, and it must not be
            // dereferenced here.
            item.pszText = reinterpret_cast<wchar_t*>(mem.At(textAt));
            item.cchTextMax = kChars;
            mem.Write(sizeof(LVITEMW), &item, sizeof item);
            // Clears the text first, so that a header that does not answer gives an empty name and
            // not the last text left by the column before.
            wchar_t none = 0;
            mem.Write(textAt, &none, sizeof none);
            Ask(header, HDM_GETITEMW, column, mem.Arg(sizeof(LVITEMW)));
            std::wstring name(kChars, L'\0');
            mem.Read(textAt, &name[0], kChars * sizeof(wchar_t));
            name.resize(std::wcslen(name.c_str()));
            // A name 50 wide needs 50 + 11 = 61; an empty one needs nothing.
            if (!name.empty() && widthOf(name) + kHeaderPadding > width) {
                Add(w, "header", widthOf(name) + kHeaderPadding, width, where + name);
            }
            int widest = 0;
            std::wstring widestText;
            for (int row = 0; row < rows; ++row) {
                LVITEMW cell{};
                // LVM_GETITEMTEXTW takes the row in wParam and the column from the structure.
                cell.iSubItem = column;
                cell.pszText = reinterpret_cast<wchar_t*>(mem.At(textAt));
                cell.cchTextMax = kChars;
                mem.Write(0, &cell, sizeof cell);
                const std::wstring text = read(static_cast<std::size_t>(
                    Ask(w, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), mem.Arg())));
                const int needed = text.empty() ? 0 : widthOf(text) + kCellPadding;
                // Only the widest cell is kept, so a column gives at most one finding for its
                // cells; of equally wide ones the first row wins.
                if (needed > widest) {
                    widest = needed;
                    widestText = text;
                }
            }
            if (widest > width) Add(w, "column", widest, width, where + widestText);
        }
        // Columns of 200 and 150 in a list 300 wide come to 350 and are reported, unless the list
        // has its scroll bar at this moment.
        if (total > client.right && !(GetWindowLongW(w, GWL_STYLE) & WS_HSCROLL)) {
            Add(w, "columns", total, client.right, L"wider than the list, which does not scroll");
        }
    }

    // Every tab is in the row, none behind the scroll arrows.
    void Tabs(HWND w, const RECT& client) {
        if (!HasFont(w)) return;
        const auto count = static_cast<int>(Ask(w, TCM_GETITEMCOUNT));
        Remote mem(pid_, sizeof(RECT));
        // With no tabs there is no last one, and `count - 1` would be -1.
        if (count == 0 || !mem.Ok()) return;
        RECT last{};
        if (!Ask(w, TCM_GETITEMRECT, static_cast<WPARAM>(count - 1), mem.Arg())) return;
        mem.Read(0, &last, sizeof last);
        // Tabs run from left to right, so the last one's right edge answers for the whole row.
        if (last.right > client.right) {
            Add(w, "tabs", last.right, client.right, L"the last of " + std::to_wstring(count));
        }
    }

    void Status(HWND w, LONG style, const RECT& client) {
        const std::wstring text = TextOf(w);
        if (text.empty() || !HasFont(w)) return;
        const SIZE s = fonts_.Measure(false, text, DT_SINGLELINE | DT_NOPREFIX, 0);
        // In a bar 400 wide with edges of 2, a scroll bar width of 17 set aside for the size grip
        // leaves 400 - 4 - 17 = 379.
        const int room = client.right - 2 * GetSystemMetrics(SM_CXEDGE) -
                         ((style & SBARS_SIZEGRIP) ? GetSystemMetrics(SM_CXVSCROLL) : 0);
        if (s.cx > room) Add(w, "width", s.cx, room, text);
        const int line = fonts_.LineHeight(false);
        if (line > client.bottom) Add(w, "height", line, client.bottom, text);
    }

    HWND window_;
    DWORD pid_;
    UINT dpi_;
    Fonts fonts_;
    // Control ids, consulted only while `normal_` is 0.
    std::vector<int> bold_;
    // The window's own font as a handle of the other process; 0 means that no control told its
    // font, which turns HasFont's test off.
    LRESULT normal_ = 0;
    // Counts the controls Container has looked at; the panes Run sets aside are not among them.
    int controls_ = 0;
    std::vector<Finding> findings_;
};

}  // namespace

// Tries the finest awareness first and stops at the first one the system accepts;
// SetProcessDPIAware, which knows only the system's DPI, is the last resort. Without awareness
// Windows would hand out scaled coordinates on a high-DPI screen.
void BecomeDpiAware() {
    static const auto context =
        User32<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then _PER_MONITOR_AWARE.
    if (context != nullptr && (context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
                               context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3))))) {
        return;
    }
    static const auto aware = User32<SetProcessDpiAwareFn>("SetProcessDPIAware");
    if (aware != nullptr) aware();
}

// The window's DPI must be known before the Checker is built, as its fonts are made for it; the
// screen's stands in where the function is absent or answers 0. `pid` must be the process that
// owns the window, since Remote is opened with it. The call blocks while the window answers.
LayoutReport CheckLayout(HWND window, DWORD pid, int screenWidth, int screenHeight,
                         const std::vector<int>& bold) {
    static const auto forWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    UINT dpi = forWindow != nullptr ? forWindow(window) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    Checker checker(window, pid, dpi, bold);
    return checker.Run(screenWidth, screenHeight);
}

}  // namespace robot
