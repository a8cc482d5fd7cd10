/*
 * Turns the judgement of one settings key into text: the value in use, and a list of verdict
 * sentences with the box the driver would show. The functions keep no state and print nothing; the
 * caller decides where the lines go. VerdictLines collects each verdict that applies, so one key
 * can get several lines.
 */
#include "stagecheck/config_verdicts.h"

#include "common/format.h"
#include "common/texts.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

std::string DefaultText(const ondak::KeyJudgement& j) {
    return hostkit::Utf8(ondak::InfoOf(j.key).defaultText);
}

// A value that reads as 0 but shows a number ("0", "-0", "+00") rather than none.
bool ShowsANumber(const std::wstring& stored) {
    // Skips blanks and control characters, then at most one sign, and looks at the next character:
    // " -0" gives true, "abc", "-" and an empty text give false.
    std::size_t i = 0;
    while (i < stored.size() && stored[i] <= L' ') ++i;
    if (i < stored.size() && (stored[i] == L'+' || stored[i] == L'-')) ++i;
    return i < stored.size() && stored[i] >= L'0' && stored[i] <= L'9';
}

}  // namespace

bool UsedAsWritten(const ondak::KeyJudgement& j) {
    return j.missing == ondak::Missing::No && !j.partly && !j.cut && j.problem == nullptr;
}

std::string UsedValue(const ondak::KeyJudgement& j) {
    return ondak::InfoOf(j.key).isText ? hostkit::Utf8(j.text) : std::to_string(j.number);
}

std::string Quoted(const std::wstring& text) {
    return "\"" + hostkit::Utf8(text) + "\"";
}

std::vector<std::string> VerdictLines(const ondak::KeyJudgement& j, const std::wstring& stored,
                                      const std::wstring& path) {
    std::vector<std::string> lines;
    const ondak::SettingInfo& info = ondak::InfoOf(j.key);
    if (j.missing == ondak::Missing::AbsentOrEmpty) {
        lines.push_back("absent or empty: the driver will write the default " + DefaultText(j));
    } else if (j.missing == ondak::Missing::ReadsAsZero) {
        // Both cases end in the default being written. The wording differs so that a stored "0" is
        // not called "not a number", while "abc" is.
        lines.push_back(ShowsANumber(stored)
                            ? "reads as 0: the driver treats 0 as missing and writes " +
                                  DefaultText(j) + " over it"
                            : "reads as 0: not a number: the driver treats it as missing and "
                              "writes " +
                                  DefaultText(j) + " over it");
    }
    if (j.partly) {
        lines.push_back("read as " + std::to_string(j.number) +
                        ": the driver's integer read takes only the number at its start");
    }
    if (j.cut) {
        // One less than the capacity counts: a capacity of 16 would keep 15 characters. j.text
        // already holds the shortened text.
        lines.push_back("cut: only the first " + std::to_string(info.capacity - 1) +
                        " characters count: " + Quoted(hostkit::W(j.text)));
    }
    if (j.problem != nullptr) {
        ondak::MessageBuffer problem;
        // Formatted in two steps: first the problem itself, then the box text that takes in the
        // problem and the file's path.
        ondak::FormatProblem(problem, j);
        ondak::MessageBuffer box;
        ondak::FormatConfigProblem(box, problem, hostkit::U16(path));
        lines.push_back(j.atOpen ? "invalid: once the port is open, the driver shows this box and "
                                   "closes the port again:"
                                 : "invalid: the driver shows this box and does not open:");
        for (const std::string& line : BoxLines("box", ondak::text::kConfigCaption, box)) {
            // The two leading spaces let a caller tell a box line from a verdict by its start.
            lines.push_back("  " + line);
        }
    }
    // Must stay last: "ok" is right only when none of the tests above added a line.
    if (lines.empty()) lines.push_back("ok");
    return lines;
}

}  // namespace stagecheck
