// The rule before the driver is opened: the stage moves only when asked. When the open
// would home the stage (home on startup "always", or "if necessary" and the controller
// reports that the stage needs homing), the face says so and asks; an option answers for
// scripts; without a way to ask and without that option the open is refused and nothing
// that moves the stage is sent. The console asks on its terminal, the window in a dialog
// that defaults to No.
#pragma once

#include <string>

namespace setupkit {

// "home on startup" as the driver will take it.
enum class HomeSetting { Always, IfNecessary, Never, Invalid };

struct HomingQuestion {
    bool asks = false;  // the open would home the stage: ask before it
    std::string why;    // "\"home on startup\" is \"always\"", ...
    // The warning shown before the question: what homing does and what to clear.
    std::string warning;
};

// Before anything is sent: only "always" homes whatever the controller says.
HomingQuestion BeforeAnything(HomeSetting home);
// After the face's own look at the line: "if necessary" homes when the controller
// answered with the needs-homing warning among its warnings.
HomingQuestion AfterLineLook(HomeSetting home, bool answered, bool needsHoming);

enum class HomingAnswer {
    ConfirmedByOption,  // --yes (or the window's own "Yes")
    Confirmed,          // asked, and the user said yes
    Declined,           // asked, and the user said no (or nothing)
    CannotAsk,          // no way to ask, and no option given
};

// What comes of a question: `confirmedByOption` (--yes), `canAsk` (a terminal, a window),
// `saidYes` (the user's answer, used only when asked).
HomingAnswer Decide(bool confirmedByOption, bool canAsk, bool saidYes);
inline bool Confirmed(HomingAnswer a) {
    return a == HomingAnswer::ConfirmedByOption || a == HomingAnswer::Confirmed;
}
// The line that tells the answer: the confirmation, or the refusal and its way out (both
// refusals name --yes and "never").
std::string AnswerText(HomingAnswer answer);

// True for a typed "y" or "yes", letter case and blanks around it not counting.
bool IsYes(const std::u16string& typed);

}  // namespace setupkit
