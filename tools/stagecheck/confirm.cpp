#include "stagecheck/confirm.h"

#include <cstdio>
#include <cwctype>

#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

bool InputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// One line typed on the console; true for "y" or "yes" in any letter case.
bool ReadYes() {
    wchar_t buffer[16] = {};
    DWORD got = 0;
    if (!::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), buffer, 15, &got, nullptr)) {
        return false;
    }
    std::wstring answer(buffer, got);
    while (!answer.empty() && std::iswspace(answer.back())) answer.pop_back();
    for (wchar_t& c : answer) c = static_cast<wchar_t>(std::towlower(c));
    return answer == L"y" || answer == L"yes";
}

}  // namespace

bool ConfirmHoming(const std::string& why, bool yes) {
    Err("opening the driver will home the stage: " + why +
        ". Homing drives both axes to their limits; clear the stage and the space under the "
        "objective.");
    if (yes) {
        Say("homing confirmed by --yes");
        return true;
    }
    if (!InputIsTerminal()) {
        Err("not opening the driver: homing needs a confirmation, and there is no terminal to "
            "ask on. Give --yes to home, or set \"home on startup\" to \"never\" to open "
            "without homing.");
        return false;
    }
    std::fputs("stagecheck: home the stage now? [y/N] ", stderr);
    std::fflush(stderr);
    if (ReadYes()) return true;
    Err("not opening the driver: homing was not confirmed.");
    return false;
}

}  // namespace stagecheck
