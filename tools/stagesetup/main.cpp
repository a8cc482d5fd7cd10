// Ondak Stage Setup: the technician's window for finding, checking and setting up the stage.
// One file, one job:
//   main.cpp          the entry point and the message loop
//   main_window.*     the frame: driver path, tabs, status bar; routes results to the panes
//   ports_pane.*      Ports: the ports and their states
//   find_pane.*       Find controller: the search, its verdicts, Save
//   settings_pane.*   Settings: each key stored, used and judged; edit and save
//   stage_pane.*      Connect / Stage: the homing question, positions, travel picture,
//                     Go to, steps, what went wrong
//   report_pane.*     Report: the support report
//   driver_log_pane.* Driver log: the debug lines of Ondak.dll in every program, live
//   pane.h            what the panes and the frame offer each other
//   list_view.*       the panes' report-style lists
//   travel_view.*     the picture of the travel area
//   worker.*          the one thread that owns the driver and makes every call
//   setup_jobs.cpp    its jobs on the engine's ports and search
//   settings_jobs.cpp its jobs on the settings file and the report
//   connect_jobs.cpp  the homing rule before an open, the open, the diagnosis of a failure
//   layout.*          sizes from the system font; panes as tables of controls
//   numbers.*         numbers as typed and shown
//   texts.h, ids.h    the window's own texts; the controls' ids
// README.md says where a new pane, control, result and driver job go.
#include "hostkit/win.h"
// after win.h
#include <shellapi.h>

#include "setupkit/machine_flow.h"
#include "stagesetup/main_window.h"

namespace {

// --apply-machine-settings (the Active Setup entry runs it at sign-in): the machine
// settings into the user's own file, keeping the values the user changed since they
// received them. Windowless and without a question: the exit status is the outcome (0
// applied or nothing to do; 6 the file could not take them, the reason kept for the
// tools to show).
bool ApplyAsked(int* status) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr) return false;
    const bool asked = count == 2 && lstrcmpW(args[1], L"--apply-machine-settings") == 0;
    LocalFree(args);
    if (asked)
        *status =
            setupkit::ApplyMachineSettings(setupkit::RegistryStore(), true, setupkit::Face::Window)
                .status;
    return asked;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    int applied = 0;
    if (ApplyAsked(&applied)) return applied;
    stagesetup::MainWindow window;
    if (!window.Create(show)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.FrameKey(msg)) continue;
        if (IsDialogMessageW(window.Handle(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
