/*
 * Decides whether opening the driver needs a confirmed homing, and words the question and its
 * outcome. BeforeAnything goes by the setting alone, AfterLineLook by the setting and what the
 * controller answered; they act on different settings, so one setting never raises both questions.
 * Decide then settles the outcome from the option, the means to ask and the reply, and AnswerText
 * words it.
 */
#include "setupkit/homing_rule.h"

#include "common/texts.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

std::string Setting(const char16_t* value) {
    return "\"home on startup\" is \"" + Utf8(value) + "\"";
}

HomingQuestion Ask(const std::string& why) {
    HomingQuestion q;
    q.asks = true;
    q.why = why;
    q.warning = "opening the driver will home the stage: " + why +
                ". Homing drives both axes to their limits; clear the stage and the space under "
                "the objective.";
    return q;
}

const char kWayOut[] =
    "Give --yes to home, or set \"home on startup\" to \"never\" to open without homing.";

}  // namespace

HomingQuestion BeforeAnything(HomeSetting home) {
    if (home != HomeSetting::Always) return {};
    return Ask(Setting(ondak::text::kHomeAlways));
}

HomingQuestion AfterLineLook(HomeSetting home, bool answered, bool needsHoming) {
    // All three conditions must hold: a controller that did not answer raises no question here,
    // whatever `needsHoming` says.
    if (home != HomeSetting::IfNecessary || !answered || !needsHoming) return {};
    return Ask(Setting(ondak::text::kHomeIfNecessary) +
               " and the controller reports that the stage needs homing (" +
               ondak::text::kNeedsHoming + ")");
}

HomingAnswer Decide(bool confirmedByOption, bool canAsk, bool saidYes) {
    // The order matters: the option wins even without a terminal, and `saidYes` counts only where
    // asking was possible.
    if (confirmedByOption) return HomingAnswer::ConfirmedByOption;
    if (!canAsk) return HomingAnswer::CannotAsk;
    return saidYes ? HomingAnswer::Confirmed : HomingAnswer::Declined;
}

std::string AnswerText(HomingAnswer answer) {
    switch (answer) {
        case HomingAnswer::ConfirmedByOption:
            return "homing confirmed by --yes";
        case HomingAnswer::Confirmed:
            return "homing confirmed";
        case HomingAnswer::Declined:
            return std::string("not opening the driver: homing was not confirmed. ") + kWayOut;
        // Leaves the switch for the return below, so a value outside the enum also reads as a
        // refusal.
        case HomingAnswer::CannotAsk:
            break;
    }
    return std::string(
               "not opening the driver: homing needs a confirmation, and there is no terminal "
               "to ask on. ") +
           kWayOut;
}

bool IsYes(const std::u16string& typed) {
    std::size_t b = 0;
    std::size_t e = typed.size();
    // 0x09 to 0x0D takes in tab, LF and CR, so " Yes\r\n" is trimmed to "Yes" and then lowered to
    // "yes".
    const auto blank = [](char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); };
    while (b < e && blank(typed[b])) ++b;
    while (e > b && blank(typed[e - 1])) --e;
    std::u16string word;
    for (std::size_t i = b; i < e; ++i) {
        const char16_t c = typed[i];
        word.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
    return word == u"y" || word == u"yes";
}

}  // namespace setupkit
