#include "stagesetup/main_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <memory>
#include <variant>

#include "ondak/version.h"
#include "stagesetup/driver_log_pane.h"
#include "stagesetup/find_pane.h"
#include "stagesetup/ids.h"
#include "stagesetup/ports_pane.h"
#include "stagesetup/report_pane.h"
#include "stagesetup/settings_pane.h"
#include "stagesetup/stage_pane.h"
#include "stagesetup/texts.h"

namespace stagesetup {
namespace {

constexpr wchar_t kWindowClass[] = L"OndakStageSetupWindow";
constexpr wchar_t kTitleWithVersion[] = L"Ondak Stage Setup " ONDAK_VERSION_TEXT;
static_assert(sizeof kTitleWithVersion > sizeof text::kTitle, "the title leads");

// The client area in dialog units.
constexpr int kClientWidth = 400;
// In dialog units, without the status bar. With base units of 6 by 13, the 400 by 300 area becomes
// 600 by 488 pixels.
constexpr int kClientHeight = 300;

const wchar_t* const kTabNames[kPaneCount] = {text::kTabPorts,    text::kTabFind,
                                              text::kTabSettings, text::kTabStage,
                                              text::kTabReport,   text::kTabDriverLog};

}  // namespace

// The driver's line above the tabs; the panes go inside the tabs.
const Control<MainWindow> MainWindow::kFrame[] = {
    {{id::kDriverLabel, WC_STATICW, text::kDriverLabel, SS_LEFT, NewLine(30, 9)}, nullptr},
    {{id::kDriverPath, WC_EDITW, L"", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP,
      Next(kFill, 12)},
     nullptr},
    {{id::kDriverBrowse, WC_BUTTONW, text::kBrowse, BS_PUSHBUTTON | WS_TABSTOP, Next(50, 14)},
     &MainWindow::OnBrowse},
    {{id::kDriverState, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, Next(96, 9)},
     nullptr},
    {{id::kTabs, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, NewLine(kFill, kFill)},
     nullptr},
};

MainWindow::MainWindow() {
    panes_[kPortsPane] = std::make_unique<PortsPane>(worker_, *this);
    panes_[kFindPane] = std::make_unique<FindPane>(worker_, *this);
    panes_[kSettingsPane] = std::make_unique<SettingsPane>(worker_, *this);
    panes_[kStagePane] = std::make_unique<StagePane>(worker_, *this);
    panes_[kReportPane] = std::make_unique<ReportPane>(worker_, *this);
    panes_[kDriverLogPane] = std::make_unique<DriverLogPane>(worker_, *this);
}

bool MainWindow::Create(int show) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                             ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, kTitleWithVersion,
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return false;
    const SIZE size = FirstSize();
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(window_, show);
    UpdateWindow(window_);
    KeepFocus();
    return true;
}

// Ties the window to its object. The pointer is stored at WM_NCCREATE; messages that arrive
// earlier find none and get the default handling. window_ is set here too, because Handle uses it
// while CreateWindowExW is still running.
LRESULT CALLBACK MainWindow::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->window_ = w;
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    return self != nullptr ? self->Handle(msg, wp, lp) : DefWindowProcW(w, msg, wp, lp);
}

void MainWindow::OnCreate() {
    metrics_ = MakeMetrics(WindowDpi(window_));
    CreateControls(window_, kFrame);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    tabs_ = GetDlgItem(window_, id::kTabs);
    for (int i = 0; i < kPaneCount; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(kTabNames[i]);
        SendMessageW(tabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // The worker first: the panes may ask it for their first contents.
    worker_.Start(window_);
    for (int i = 0; i < kPaneCount; ++i) paneWindows_[i] = panes_[i]->Create(window_);
    status_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, text::kIdle, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id::kStatusBar)), instance, nullptr);
    Layout(true);
    // The first start opens on the first tab, the ports.
    ShowPane(0);
    state_.driverPath = hostkit::BesideProgram(L"Ondak.dll");
    SetDlgItemTextW(window_, id::kDriverPath, state_.driverPath.c_str());
    worker_.Load(state_.driverPath);
}

SIZE MainWindow::FirstSize() const {
    // The size follows from the font at the window's DPI.
    RECT r = {0, 0, DluX(metrics_, kClientWidth), DluY(metrics_, kClientHeight)};
    RECT bar{};
    if (status_ != nullptr) GetWindowRect(status_, &bar);
    r.bottom += bar.bottom - bar.top;
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
    return {r.right - r.left, r.bottom - r.top};
}

void MainWindow::Layout(bool fonts) {
    SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_.font), FALSE);
    SendMessageW(status_, WM_SIZE, 0, 0);
    RECT client;
    GetClientRect(window_, &client);
    RECT bar;
    GetWindowRect(status_, &bar);
    client.bottom -= bar.bottom - bar.top;
    ArrangeControls(window_, kFrame, metrics_, client);
    RECT area;
    GetWindowRect(tabs_, &area);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
    RECT inside = {0, 0, area.right - area.left, area.bottom - area.top};
    SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inside));
    for (HWND pane : paneWindows_) {
        SetWindowPos(pane, HWND_TOP, area.left + inside.left, area.top + inside.top,
                     inside.right - inside.left, inside.bottom - inside.top, SWP_NOACTIVATE);
    }
    for (auto& pane : panes_) {
        if (fonts) {
            pane->Layout(metrics_);
        } else {
            pane->Arrange(metrics_);
        }
    }
}

void MainWindow::ShowPane(int index) {
    SendMessageW(tabs_, TCM_SETCURSEL, index, 0);
    ArrangeShown();
    for (int i = 0; i < kPaneCount; ++i) {
        ShowWindow(paneWindows_[i], i == index ? SW_SHOW : SW_HIDE);
    }
    KeepFocus();
}

void MainWindow::ArrangeShown() {
    const auto current = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
    if (current < 0 || current >= kPaneCount) return;
    const int need = panes_[current]->Arrange(metrics_);
    // Texts that need more height than the pane has: the window grows, within its screen.
    RECT pane{};
    GetClientRect(paneWindows_[current], &pane);
    if (need <= pane.bottom || IsZoomed(window_)) return;
    RECT now{};
    GetWindowRect(window_, &now);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &screen);
    const int height = std::min(static_cast<int>(now.bottom - now.top + need - pane.bottom),
                                static_cast<int>(screen.rcWork.bottom - now.top));
    if (height <= now.bottom - now.top) return;
    SetWindowPos(window_, nullptr, 0, 0, now.right - now.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Some control has the keyboard at all times: when the focus is nowhere, on a control
// that was just disabled or on a hidden pane, it goes to the first tab stop of the pane
// shown (the tabs themselves when the pane has none).
void MainWindow::KeepFocus() {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus) && IsWindowVisible(focus) &&
        IsWindowEnabled(focus)) {
        return;
    }
    const auto current = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
    HWND pane = current >= 0 && current < kPaneCount ? paneWindows_[current] : nullptr;
    HWND first = pane != nullptr ? GetNextDlgTabItem(pane, nullptr, FALSE) : nullptr;
    SetFocus(first != nullptr && IsChild(pane, first) ? first : tabs_);
}

// Looks for the control among the direct children of each pane window, brings that pane to the
// front and posts the click. Since it is posted, the caller finishes before the command is
// handled. An id that no pane has does nothing.
void MainWindow::Press(int controlId) {
    for (int i = 0; i < kPaneCount; ++i) {
        if (GetDlgItem(paneWindows_[i], controlId) == nullptr) continue;
        ShowPane(i);
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(paneWindows_[i], controlId)));
        return;
    }
}

void MainWindow::StateChanged() {
    for (auto& pane : panes_) pane->OnStateChanged();
    KeepFocus();
}

bool MainWindow::FrameKey(const MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // Enter in Go to's fields is Go to (the button's own checks apply).
        if (msg.hwnd == nullptr || !IsChild(window_, msg.hwnd)) return false;
        const int id = GetDlgCtrlID(msg.hwnd);
        if (id != id::kGoToX && id != id::kGoToY) return false;
        HWND button = GetDlgItem(GetParent(msg.hwnd), id::kGoTo);
        if (button != nullptr && IsWindowEnabled(button)) Press(id::kGoTo);
        return true;
    }
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    if (GetKeyState(VK_CONTROL) < 0) {
        const auto current = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
        ShowPane((current + (back ? kPaneCount - 1 : 1)) % kPaneCount);
        SetFocus(tabs_);
        return true;
    }
    // A multi-line edit (the driver's boxes) takes Tab for itself in the dialog keyboard:
    // from one, Tab goes on to the next control as from any other.
    HWND focus = GetFocus();
    if (focus == nullptr || !IsChild(window_, focus) ||
        (GetWindowLongW(focus, GWL_STYLE) & ES_MULTILINE) == 0) {
        return false;
    }
    wchar_t cls[16] = L"";
    GetClassNameW(focus, cls, 16);
    if (lstrcmpiW(cls, WC_EDITW) != 0) return false;
    HWND next = GetNextDlgTabItem(window_, focus, back ? TRUE : FALSE);
    if (next != nullptr) SetFocus(next);
    return true;
}

void MainWindow::OnBrowse(int code) {
    if (code != BN_CLICKED) return;
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = text::kDriverFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = text::kChooseDriver;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return;
    state_.driverPath = path;
    SetDlgItemTextW(window_, id::kDriverPath, state_.driverPath.c_str());
    state_.loaded = false;
    state_.connected = false;
    StateChanged();
    worker_.Load(state_.driverPath);
}

void MainWindow::OnResult(const Result& r) {
    if (const auto* busy = std::get_if<result::Busy>(&r)) {
        SendMessageW(
            status_, SB_SETTEXTW, 0,
            reinterpret_cast<LPARAM>(busy->text.empty() ? text::kIdle : busy->text.c_str()));
        return;
    }
    if (const auto* loaded = std::get_if<result::Loaded>(&r)) {
        SetDlgItemTextW(window_, id::kDriverState,
                        loaded->ok ? text::kDriverLoaded
                                   : (std::wstring(text::kDriverNotLoaded) + loaded->text).c_str());
        state_.loaded = loaded->ok;
        StateChanged();
        return;
    }
    // A save's outcome goes back to the pane that asked for it.
    if (const auto* saved = std::get_if<result::SettingsSaved>(&r)) {
        if (saved->origin >= 0 && saved->origin < kPaneCount) panes_[saved->origin]->On(*saved);
        return;
    }
    std::visit(
        [this](const auto& kind) {
            session_.On(kind);
            for (auto& pane : panes_) pane->On(kind);
        },
        r);
    // The texts the result changed get their room.
    ArrangeShown();
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_SIZE:
            if (tabs_ != nullptr) Layout(false);
            return 0;
        case WM_GETMINMAXINFO: {
            // Never smaller than it opens, where every text has its room.
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            if (tabs_ != nullptr) {
                const SIZE least = FirstSize();
                info->ptMinTrackSize = {least.cx, least.cy};
            }
            return 0;
        }
        case WM_ACTIVATE:
            // The control that had the keyboard has it again when the window comes back.
            if (LOWORD(wp) == WA_INACTIVE) {
                lastFocus_ = GetFocus();
            } else {
                if (lastFocus_ != nullptr && IsChild(window_, lastFocus_)) SetFocus(lastFocus_);
                KeepFocus();
            }
            return 0;
        case WM_DPICHANGED: {
            FreeMetrics(&metrics_);
            metrics_ = MakeMetrics(HIWORD(wp));
            const RECT* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(true);
            return 0;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lp);
            if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
                ShowPane(static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0)));
                return 0;
            }
            for (auto& pane : panes_) {
                if (pane->OnNotify(header)) return 0;
            }
            return 0;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            const int code = HIWORD(wp);
            if (Notify(*this, kFrame, id, code)) {
                // the frame's own control
            } else if (id == IDCANCEL && lp == 0) {
                // Esc (IsDialogMessage's IDCANCEL): the panes' Stop.
                for (auto& pane : panes_) pane->OnEscape();
            } else {
                for (auto& pane : panes_) {
                    if (pane->OnCommand(id, code)) break;
                }
            }
            return 0;
        }
        case kResultMessage: {
            std::unique_ptr<Result> r(reinterpret_cast<Result*>(lp));
            OnResult(*r);
            return 0;
        }
        case WM_CLOSE:
            for (auto& pane : panes_) {
                if (!pane->MayClose()) return 0;
            }
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            worker_.Stop();
            FreeMetrics(&metrics_);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, msg, wp, lp);
    }
}

}  // namespace stagesetup
