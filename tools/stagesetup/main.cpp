// Ondak Stage Setup: the technician's window for finding, checking and setting up the stage.
// One file, one job:
//   main.cpp          the entry point and the message loop
//   main_window.*     the frame: driver path, tabs, status bar; routes results to the panes
//   stage_pane.*      Connect / Stage: positions, travel picture, Go to, steps
//   travel_view.*     the picture of the travel area
//   worker.*          the one thread that owns the driver and makes every call
//   layout.*          sizes from the system font; panes as tables of controls
//   numbers.*         numbers as typed and shown
//   texts.h, ids.h    the window's own texts; the controls' ids
#include "hostkit/win.h"
#include "stagesetup/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    stagesetup::MainWindow window;
    if (!window.Create(show)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.TabKey(msg)) continue;
        if (IsDialogMessageW(window.Handle(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
