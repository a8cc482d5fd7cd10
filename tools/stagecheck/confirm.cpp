/*
 * Prints the warning, asks on the console if it can, and lets setupkit::Decide turn --yes, the
 * presence of a terminal and the typed reply into one answer. The warning appears even under
 * --yes.
 */
#include "stagecheck/confirm.h"

#include <cstdio>

#include "hostkit/win.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

bool InputIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails on a file or pipe, so redirected input counts as no terminal.
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// One line typed on the console.
bool ReadYes() {
    wchar_t buffer[16] = {};
    DWORD got = 0;
    // A failed read counts as a no. The reply's length comes from got, not from a terminator.
    if (!::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), buffer, 15, &got, nullptr)) {
        return false;
    }
    return setupkit::IsYes(std::u16string(reinterpret_cast<const char16_t*>(buffer), got));
}

}  // namespace

bool ConfirmMotion(const std::string& warning, const char* prompt,
                   std::string (*answerText)(setupkit::HomingAnswer), bool yes) {
    Err(warning);
    const bool terminal = !yes && InputIsTerminal();
    bool saidYes = false;
    if (terminal) {
        std::fputs((std::string("stagecheck: ") + prompt).c_str(), stderr);
        std::fflush(stderr);
        saidYes = ReadYes();
    }
    const setupkit::HomingAnswer answer = setupkit::Decide(yes, terminal, saidYes);
    // A yes typed at the prompt matches neither branch and prints nothing more.
    if (answer == setupkit::HomingAnswer::ConfirmedByOption) {
        Say(answerText(answer));
    } else if (!setupkit::Confirmed(answer)) {
        Err(answerText(answer));
    }
    return setupkit::Confirmed(answer);
}

bool ConfirmHoming(const setupkit::HomingQuestion& question, bool yes) {
    return ConfirmMotion(question.warning, "home the stage now? [y/N] ", setupkit::AnswerText, yes);
}

bool CanAsk() {
    return InputIsTerminal();
}

}  // namespace stagecheck
