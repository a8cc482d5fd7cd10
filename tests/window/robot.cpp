// ondak_window_robot: drives Ondak Stage Setup from outside, for the Wine tests and the
// pictures of the docs. It finds the window by its title and its controls by their ids,
// clicks buttons and tabs, types into edits, reads texts and list views (through memory of
// the window's process, as a list view's items cannot be read across processes otherwise),
// answers dialogs and measures how fast the window answers (WM_NULL round trips). Nothing
// is read from pixels.
//
// Commands, one a line on stdin, arguments separated by tabs; one JSON line on stdout for
// each (every answer has "ev" and "ok"):
//   window  TITLE-PREFIX  TIMEOUT-MS     find the top-level window whose title begins so
//   text    ID                           its text, enabled, visible
//   controls                             every control of the window, in tab order
//   set     ID  TEXT                     WM_SETTEXT (an edit then tells its parent)
//   click   ID                           BM_CLICK, posted; refused when hidden or disabled
//   tab     INDEX                        a click on that tab of the tab control
//   key     ID  VK                       a key press (virtual-key code) posted to the control
//   list    ID                           every row of a list view, every column
//   select  ID  ROW                      select a row of a list view (its parent is told)
//   dialog  TITLE  TIMEOUT-MS            wait for a dialog of the window's process; its texts
//   dialogs                              the titles of the process's dialogs now
//   answer  TITLE  ID                    click button ID of that dialog
//   dset    TITLE  ID  TEXT              WM_SETTEXT to control ID of that dialog
//   ping    COUNT  INTERVAL-MS           WM_NULL round trips to the window, in microseconds
//   close                                WM_CLOSE to the window
//   focus                                the control that has the keyboard (id 0: none)
//   tabkey                               Tab posted to that control
//   size    WIDTH  HEIGHT                resizes the window (it may keep a minimum); its rect
//   layout  [SCREEN-W SCREEN-H [BOLD]]   checks the layout of the window and its pane shown
//                                        (layout_check.h; BOLD: ids drawn in bold, as 1,2,3):
//                                        one line {"ev": "finding", ...}
//                                        for each finding (control id, what, need and have in
//                                        pixels), then the answer with their count
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "layout_check.h"
#include "remote.h"
// After windows.h.
#include <commctrl.h>

namespace {

using robot::Remote;

HWND g_window = nullptr;
DWORD g_pid = 0;

void Emit(const std::string& json) {
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Q(const std::wstring& text) {
    return hostkit::JsonQuote(text);
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

std::vector<std::wstring> Split(const std::wstring& line, wchar_t separator = L'\t') {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(separator, start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::wstring::npos) return parts;
        start = tab + 1;
    }
}

std::wstring TextOf(HWND w) {
    // The window may change the text between the two questions (a longer text would then be
    // cut to the old length): asked again until the length holds.
    std::wstring text;
    for (int attempt = 0; attempt < 20; ++attempt) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
        text.assign(length + 2, L'\0');
        DWORD_PTR got = 0;
        SendMessageTimeoutW(w, WM_GETTEXT, length + 2, reinterpret_cast<LPARAM>(&text[0]),
                            SMTO_ABORTIFHUNG, 5000, &got);
        DWORD_PTR after = 0;
        SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &after);
        text.resize(got);
        if (got == length && after == length) break;
    }
    return text;
}

std::wstring ClassOf(HWND w) {
    wchar_t name[128] = L"";
    GetClassNameW(w, name, 128);
    return name;
}

struct Search {
    int id;
    std::vector<HWND> found;
};

BOOL CALLBACK FindChild(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    if (GetDlgCtrlID(w) == s->id) s->found.push_back(w);
    return TRUE;
}

// The control with `id` among the window's descendants; of several (a dialog's toolbar
// and its button may share an id), a visible button first, then any visible one.
HWND Control(HWND parent, int id) {
    Search s{id, {}};
    EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&s));
    HWND visible = nullptr;
    for (HWND w : s.found) {
        if (!IsWindowVisible(w)) continue;
        if (ClassOf(w) == WC_BUTTONW) return w;
        if (visible == nullptr) visible = w;
    }
    return visible != nullptr ? visible : (s.found.empty() ? nullptr : s.found.front());
}

struct TopSearch {
    std::wstring title;
    bool prefix;
    bool dialogOnly;
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<TopSearch*>(lp);
    if (!IsWindowVisible(w)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (s->pid != 0 && pid != s->pid) return TRUE;
    if (s->dialogOnly && ClassOf(w) != L"#32770") return TRUE;
    const std::wstring title = TextOf(w);
    const bool match =
        s->prefix ? title.compare(0, s->title.size(), s->title) == 0 : title == s->title;
    if (match || s->title.empty()) s->found.push_back(w);
    return TRUE;
}

std::vector<HWND> TopWindows(const std::wstring& title, bool prefix, bool dialogOnly, DWORD pid) {
    TopSearch s{title, prefix, dialogOnly, pid, {}};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND WaitTop(const std::wstring& title, bool prefix, bool dialogOnly, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const auto found = TopWindows(title, prefix, dialogOnly, dialogOnly ? g_pid : 0);
        if (!found.empty()) return found.front();
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(20);
    }
}

std::string ControlJson(HWND w) {
    return "\"id\": " + std::to_string(GetDlgCtrlID(w)) + ", \"class\": " + Q(ClassOf(w)) +
           ", \"text\": " + Q(TextOf(w)) + ", \"enabled\": " + Bool(IsWindowEnabled(w)) +
           ", \"visible\": " + Bool(IsWindowVisible(w)) +
           ", \"style\": " + std::to_string(GetWindowLongW(w, GWL_STYLE));
}

std::string Fail(const char* ev, const std::string& why) {
    return std::string("{\"ev\": \"") + ev +
           "\", \"ok\": false, \"why\": " + hostkit::JsonQuote(why) + "}";
}

std::string CmdWindow(const std::vector<std::wstring>& a) {
    HWND w = WaitTop(a.at(1), true, false, std::wcstoul(a.at(2).c_str(), nullptr, 10));
    if (w == nullptr) return Fail("window", "no such window");
    g_window = w;
    GetWindowThreadProcessId(w, &g_pid);
    return "{\"ev\": \"window\", \"ok\": true, \"title\": " + Q(TextOf(w)) + "}";
}

HWND Need(const std::vector<std::wstring>& a, std::size_t at = 1) {
    return g_window == nullptr
               ? nullptr
               : Control(g_window, static_cast<int>(std::wcstol(a.at(at).c_str(), nullptr, 10)));
}

// A combobox's own edit is a part of the combobox: the combobox is the control that a user
// tabs to and sees, and the one listed.
HWND ControlOf(HWND w) {
    HWND parent = GetParent(w);
    return parent != nullptr && ClassOf(parent) == WC_COMBOBOXW ? parent : w;
}

BOOL CALLBACK AddChild(HWND w, LPARAM lp) {
    if (ControlOf(w) == w) reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
    return TRUE;
}

std::string CmdControls(const std::vector<std::wstring>&) {
    if (g_window == nullptr) return Fail("controls", "no window");
    std::vector<HWND> all;
    EnumChildWindows(g_window, AddChild, reinterpret_cast<LPARAM>(&all));
    std::string json = "{\"ev\": \"controls\", \"ok\": true, \"controls\": [";
    for (std::size_t i = 0; i < all.size(); ++i) {
        json += (i ? ", {" : "{") + ControlJson(all[i]) + "}";
    }
    return json + "]}";
}

std::string CmdText(const std::vector<std::wstring>& a) {
    HWND c = Need(a);
    if (c == nullptr) return Fail("text", "no such control");
    return "{\"ev\": \"text\", \"ok\": true, " + ControlJson(c) + "}";
}

std::string CmdSet(const std::vector<std::wstring>& a) {
    HWND c = Need(a);
    if (c == nullptr) return Fail("set", "no such control");
    const std::wstring value = a.size() > 2 ? a[2] : L"";
    DWORD_PTR result = 0;
    SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()), SMTO_ABORTIFHUNG,
                        5000, &result);
    return "{\"ev\": \"set\", \"ok\": " + Bool(result != 0) + "}";
}

std::string Click(HWND c, const char* ev) {
    if (c == nullptr) return Fail(ev, "no such control");
    if (!IsWindowVisible(c)) return Fail(ev, "hidden");
    if (!IsWindowEnabled(c)) return Fail(ev, "disabled");
    PostMessageW(c, BM_CLICK, 0, 0);
    return std::string("{\"ev\": \"") + ev + "\", \"ok\": true}";
}

std::string CmdClick(const std::vector<std::wstring>& a) {
    return Click(Need(a), "click");
}

std::string CmdTab(const std::vector<std::wstring>& a) {
    if (g_window == nullptr) return Fail("tab", "no window");
    HWND tabs = nullptr;
    for (HWND c = GetWindow(g_window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) == WC_TABCONTROLW) tabs = c;
    }
    if (tabs == nullptr) return Fail("tab", "no tab control");
    const long index = std::wcstol(a.at(1).c_str(), nullptr, 10);
    Remote mem(g_pid, sizeof(RECT));
    if (!mem.Ok()) return Fail("tab", "no memory in the window's process");
    if (!SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(mem.At()))) {
        return Fail("tab", "no such tab");
    }
    RECT r{};
    mem.Read(0, &r, sizeof r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(tabs, WM_LBUTTONUP, 0, at);
    // Wait until the tab has taken it.
    for (int i = 0; i < 250; ++i) {
        if (SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == index) {
            return "{\"ev\": \"tab\", \"ok\": true}";
        }
        Sleep(20);
    }
    return Fail("tab", "the tab was not selected");
}

std::string CmdKey(const std::vector<std::wstring>& a) {
    HWND c = Need(a);
    if (c == nullptr) return Fail("key", "no such control");
    const auto vk = static_cast<WPARAM>(std::wcstoul(a.at(2).c_str(), nullptr, 10));
    PostMessageW(c, WM_KEYDOWN, vk, 1);
    PostMessageW(c, WM_KEYUP, vk, 1 | (3u << 30));
    return "{\"ev\": \"key\", \"ok\": true}";
}

// The control that has the keyboard in the window's thread ("id": 0 when none).
HWND Focused() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (g_window == nullptr ||
        !GetGUIThreadInfo(GetWindowThreadProcessId(g_window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

std::string CmdFocus(const std::vector<std::wstring>&) {
    HWND f = Focused();
    if (f == nullptr) return "{\"ev\": \"focus\", \"ok\": true, \"id\": 0}";
    return "{\"ev\": \"focus\", \"ok\": true, " + ControlJson(ControlOf(f)) + "}";
}

// Tab pressed where the keyboard is: through the window's message loop, as a key is.
std::string CmdTabKey(const std::vector<std::wstring>&) {
    HWND f = Focused();
    if (f == nullptr) return Fail("tabkey", "no control has the keyboard");
    PostMessageW(f, WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(f, WM_KEYUP, VK_TAB, 1 | (3u << 30));
    return "{\"ev\": \"tabkey\", \"ok\": true}";
}

std::string CmdList(const std::vector<std::wstring>& a) {
    HWND c = Need(a);
    if (c == nullptr) return Fail("list", "no such control");
    const auto rows = static_cast<int>(SendMessageW(c, LVM_GETITEMCOUNT, 0, 0));
    HWND header = reinterpret_cast<HWND>(SendMessageW(c, LVM_GETHEADER, 0, 0));
    const int columns =
        header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    constexpr std::size_t kChars = 1024;
    Remote mem(g_pid, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!mem.Ok()) return Fail("list", "no memory in the window's process");
    std::string json = "{\"ev\": \"list\", \"ok\": true, \"rows\": [";
    for (int row = 0; row < rows; ++row) {
        json += row ? ", [" : "[";
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<wchar_t*>(mem.At(sizeof(LVITEMW)));
            item.cchTextMax = kChars;
            mem.Write(0, &item, sizeof item);
            const auto got = static_cast<std::size_t>(
                SendMessageW(c, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(mem.At())));
            std::wstring cell(got < kChars ? got : kChars - 1, L'\0');
            if (!cell.empty()) mem.Read(sizeof(LVITEMW), &cell[0], cell.size() * sizeof(wchar_t));
            json += (column ? ", " : "") + Q(cell);
        }
        json += "]";
    }
    return json + "]}";
}

std::string CmdSelect(const std::vector<std::wstring>& a) {
    HWND c = Need(a);
    if (c == nullptr) return Fail("select", "no such control");
    Remote mem(g_pid, sizeof(LVITEMW));
    if (!mem.Ok()) return Fail("select", "no memory in the window's process");
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    mem.Write(0, &item, sizeof item);
    const long row = std::wcstol(a.at(2).c_str(), nullptr, 10);
    const LRESULT ok = SendMessageW(c, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(mem.At()));
    return "{\"ev\": \"select\", \"ok\": " + Bool(ok != 0) + "}";
}

std::string DialogJson(HWND d) {
    std::string json =
        "{\"ev\": \"dialog\", \"ok\": true, \"title\": " + Q(TextOf(d)) +
        ", \"default\": " + std::to_string(LOWORD(SendMessageW(d, DM_GETDEFID, 0, 0))) +
        ", \"controls\": [";
    bool first = true;
    for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        json += (first ? "{" : ", {") + ControlJson(c) + "}";
        first = false;
    }
    return json + "]}";
}

std::string CmdDialog(const std::vector<std::wstring>& a) {
    HWND d = WaitTop(a.at(1), false, true, std::wcstoul(a.at(2).c_str(), nullptr, 10));
    if (d == nullptr) return Fail("dialog", "no such dialog");
    return DialogJson(d);
}

std::string CmdDialogs(const std::vector<std::wstring>&) {
    std::string json = "{\"ev\": \"dialogs\", \"ok\": true, \"titles\": [";
    bool first = true;
    for (HWND d : TopWindows(L"", false, true, g_pid)) {
        json += (first ? "" : ", ") + Q(TextOf(d));
        first = false;
    }
    return json + "]}";
}

std::string CmdAnswer(const std::vector<std::wstring>& a) {
    HWND d = WaitTop(a.at(1), false, true, 5000);
    if (d == nullptr) return Fail("answer", "no such dialog");
    return Click(Control(d, static_cast<int>(std::wcstol(a.at(2).c_str(), nullptr, 10))), "answer");
}

std::string CmdDialogSet(const std::vector<std::wstring>& a) {
    HWND d = WaitTop(a.at(1), false, true, 5000);
    if (d == nullptr) return Fail("dset", "no such dialog");
    HWND c = Control(d, static_cast<int>(std::wcstol(a.at(2).c_str(), nullptr, 10)));
    if (c == nullptr) return Fail("dset", "no such control");
    const std::wstring value = a.size() > 3 ? a[3] : L"";
    // An extended combo box keeps its text in the edit inside it.
    if (ClassOf(c) == WC_COMBOBOXEXW) {
        HWND edit = reinterpret_cast<HWND>(SendMessageW(c, CBEM_GETEDITCONTROL, 0, 0));
        if (edit != nullptr) c = edit;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()), SMTO_ABORTIFHUNG,
                        5000, &result);
    return "{\"ev\": \"dset\", \"ok\": " + Bool(result != 0) + "}";
}

std::string CmdPing(const std::vector<std::wstring>& a) {
    if (g_window == nullptr) return Fail("ping", "no window");
    const long count = std::wcstol(a.at(1).c_str(), nullptr, 10);
    const DWORD interval = std::wcstoul(a.at(2).c_str(), nullptr, 10);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::string json = "{\"ev\": \"ping\", \"ok\": true, \"micros\": [";
    int timeouts = 0;
    for (long i = 0; i < count; ++i) {
        LARGE_INTEGER start;
        LARGE_INTEGER end;
        QueryPerformanceCounter(&start);
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(g_window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) ++timeouts;
        QueryPerformanceCounter(&end);
        const long long micros = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
        json += (i ? ", " : "") + std::to_string(micros);
        if (interval != 0) Sleep(interval);
    }
    return json + "], \"timeouts\": " + std::to_string(timeouts) + "}";
}

std::string CmdClose(const std::vector<std::wstring>&) {
    if (g_window == nullptr) return Fail("close", "no window");
    PostMessageW(g_window, WM_CLOSE, 0, 0);
    return "{\"ev\": \"close\", \"ok\": true}";
}

std::string RectJson(const RECT& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]";
}

std::string CmdSize(const std::vector<std::wstring>& a) {
    if (g_window == nullptr) return Fail("size", "no window");
    const int width = static_cast<int>(std::wcstol(a.at(1).c_str(), nullptr, 10));
    const int height = static_cast<int>(std::wcstol(a.at(2).c_str(), nullptr, 10));
    SetWindowPos(g_window, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The window has laid itself out when it answers.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(g_window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    RECT r{};
    GetWindowRect(g_window, &r);
    return "{\"ev\": \"size\", \"ok\": true, \"window\": " + RectJson(r) + "}";
}

std::string CmdLayout(const std::vector<std::wstring>& a) {
    if (g_window == nullptr) return Fail("layout", "no window");
    const int width = a.size() > 2 ? static_cast<int>(std::wcstol(a[1].c_str(), nullptr, 10)) : 0;
    const int height = a.size() > 2 ? static_cast<int>(std::wcstol(a[2].c_str(), nullptr, 10)) : 0;
    std::vector<int> bold;
    if (a.size() > 3) {
        for (const std::wstring& id : Split(a[3], L',')) {
            if (!id.empty()) bold.push_back(static_cast<int>(std::wcstol(id.c_str(), nullptr, 10)));
        }
    }
    const robot::LayoutReport report = robot::CheckLayout(g_window, g_pid, width, height, bold);
    for (const robot::Finding& f : report.findings) {
        Emit("{\"ev\": \"finding\", \"id\": " + std::to_string(f.id) + ", \"class\": " + Q(f.cls) +
             ", \"what\": \"" + f.what + "\", \"need\": " + std::to_string(f.need) +
             ", \"have\": " + std::to_string(f.have) + ", \"detail\": " + Q(f.detail) + "}");
    }
    RECT client{};
    GetClientRect(g_window, &client);
    return "{\"ev\": \"layout\", \"ok\": true, \"dpi\": " + std::to_string(report.dpi) +
           ", \"window\": " + RectJson(report.window) + ", \"client\": " + RectJson(client) +
           ", \"work\": " + RectJson(report.work) +
           ", \"controls\": " + std::to_string(report.controls) +
           ", \"findings\": " + std::to_string(report.findings.size()) + "}";
}

struct CommandEntry {
    const wchar_t* name;
    std::size_t arguments;
    std::string (*run)(const std::vector<std::wstring>&);
};

const CommandEntry kCommands[] = {
    {L"window", 2, CmdWindow},  {L"text", 1, CmdText},     {L"controls", 0, CmdControls},
    {L"set", 1, CmdSet},        {L"click", 1, CmdClick},   {L"tab", 1, CmdTab},
    {L"key", 2, CmdKey},        {L"list", 1, CmdList},     {L"select", 2, CmdSelect},
    {L"dset", 3, CmdDialogSet}, {L"dialog", 2, CmdDialog}, {L"dialogs", 0, CmdDialogs},
    {L"answer", 2, CmdAnswer},  {L"ping", 2, CmdPing},     {L"close", 0, CmdClose},
    {L"focus", 0, CmdFocus},    {L"tabkey", 0, CmdTabKey}, {L"size", 2, CmdSize},
    {L"layout", 0, CmdLayout},
};

}  // namespace

int wmain() {
    // Rectangles and fonts in the window's own pixels, at any DPI.
    robot::BecomeDpiAware();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::wstring> a = Split(hostkit::Widen(line));
        std::string answer = Fail("unknown", "unknown command: " + line);
        for (const CommandEntry& c : kCommands) {
            if (a[0] != c.name) continue;
            answer =
                a.size() < c.arguments + 1 ? Fail("usage", "too few arguments: " + line) : c.run(a);
        }
        Emit(answer);
    }
    return 0;
}
