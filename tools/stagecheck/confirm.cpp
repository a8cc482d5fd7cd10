/*
 * Asks on the console whether the stage may be homed, and reports the answer. The warning is
 * printed in every case; the question follows only when --yes was not given and the input is a
 * console. What the answer means is decided by setupkit from those facts.
 */
#include "stagecheck/confirm.h"

#include <cstdio>

#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

// GetConsoleMode fails for a file or a pipe, so redirected input counts as no terminal.
bool InputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// One line typed on the console.
bool ReadYes() {
    // Reads at most 15 characters, and only the `got` characters that arrived are judged, line end
    // included. A failed read counts as no.
    wchar_t buffer[16] = {};
    DWORD got = 0;
    if (!::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), buffer, 15, &got, nullptr)) {
        return false;
    }
    return setupkit::IsYes(std::u16string(reinterpret_cast<const char16_t*>(buffer), got));
}

}  // namespace

bool ConfirmHoming(const setupkit::HomingQuestion& question, bool yes) {
    Err(question.warning);
    const bool terminal = !yes && InputIsTerminal();
    bool saidYes = false;
    if (terminal) {
        std::fputs("stagecheck: home the stage now? [y/N] ", stderr);
        std::fflush(stderr);
        saidYes = ReadYes();
    }
    const setupkit::HomingAnswer answer = setupkit::Decide(yes, terminal, saidYes);
    if (answer == setupkit::HomingAnswer::ConfirmedByOption) {
        Say(setupkit::AnswerText(answer));
    } else if (!setupkit::Confirmed(answer)) {
        Err(setupkit::AnswerText(answer));
    }
    return setupkit::Confirmed(answer);
}

}  // namespace stagecheck
