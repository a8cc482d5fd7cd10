/*
 * Turns the driver's judgement of a setting into the sentences the tools print. VerdictLines is
 * the full form: it tests one condition of the judgement after another and gathers a line for each
 * that holds, with the driver's own box text after a rejected value. ShortVerdict trims the first
 * of those lines for a one-line view, so both views share their words. WriteBackLines works on the
 * judgement of the whole set and tells what a default written by the driver does to the rest of
 * the file. Nothing here judges a value again; the stored text only chooses between wordings and
 * is quoted in them.
 */
#include "setupkit/verdicts.h"

#include "common/format.h"
#include "common/texts.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

std::string DefaultText(const ondak::KeyJudgement& j) {
    return Utf8(ondak::InfoOf(j.key).defaultText);
}

// "replaces "twelve" with 1": the load writes the default over a value that counts as
// missing.
std::string Replaces(const ondak::KeyJudgement& j, const std::wstring& stored) {
    return "replaces " + Quoted(stored) + " with " + DefaultText(j);
}

// The port name the device path holds (its bytes as Latin-1), after "\\.\".
std::string Opens(const ondak::KeyJudgement& j) {
    std::u16string name;
    // Skipping four characters passes the device prefix, so j.opens must hold at least those. The
    // cast through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9.
    for (const char* c = j.opens + 4; *c != 0; ++c) {
        name.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return Utf8(name);
}

// A value whose number starts with a base prefix: "0x0C", "-0b1".
bool IsPrefixed(const std::wstring& stored) {
    // Skips blanks and control characters, then at most one sign, as the number read does. In "
    // -0x0C" the index goes 0, 1, 2 and finds "0x" there. Both characters must exist, so a lone
    // "0" has no prefix.
    std::size_t i = 0;
    while (i < stored.size() && stored[i] <= L' ') ++i;
    if (i < stored.size() && (stored[i] == L'+' || stored[i] == L'-')) ++i;
    return i + 1 < stored.size() && stored[i] == L'0' &&
           (stored[i + 1] == L'x' || stored[i + 1] == L'o' || stored[i + 1] == L'b');
}

// A value that reads as 0 but shows a number ("0", "-0", "+00") rather than none.
bool ShowsANumber(const std::wstring& stored) {
    // One digit after the blanks and sign is enough: "0xyz" counts as showing a number, "twelve"
    // and an empty value do not. This only picks the wording, since both read as 0.
    std::size_t i = 0;
    while (i < stored.size() && stored[i] <= L' ') ++i;
    if (i < stored.size() && (stored[i] == L'+' || stored[i] == L'-')) ++i;
    return i < stored.size() && stored[i] >= L'0' && stored[i] <= L'9';
}

}  // namespace

bool UsedAsWritten(const ondak::KeyJudgement& j) {
    // A problem counts even when the open that would report it is never reached, so such a value
    // is not used as written either.
    return j.missing == ondak::Missing::No && !j.partly && !j.cut && !j.narrowed &&
           j.problem == nullptr;
}

std::string UsedValue(const ondak::KeyJudgement& j) {
    // Narrowing comes first because j.text still holds the name as it was read. For "COM" followed
    // by U+0137 the low byte is 0x37, so the answer is COM7.
    if (j.narrowed) return Opens(j);
    return ondak::InfoOf(j.key).isText ? Utf8(j.text) : std::to_string(j.number);
}

std::vector<std::string> VerdictLines(const ondak::KeyJudgement& j, const std::wstring& stored,
                                      const std::u16string& path, bool proposed) {
    // The checks below are independent, so one value can gather several lines. Their order
    // matters: ShortVerdict shows only the first.
    std::vector<std::string> lines;
    const ondak::SettingInfo& info = ondak::InfoOf(j.key);
    if (j.missing == ondak::Missing::AbsentOrEmpty) {
        lines.push_back("absent or empty: the driver will write its default, " +
                        Quoted(ondak::InfoOf(j.key).defaultText));
    } else if (j.missing == ondak::Missing::ReadsAsZero) {
        lines.push_back(std::string(ShowsANumber(stored)
                                        ? "reads as 0: the driver treats 0 as missing and "
                                        : "reads as 0: not a number: the driver treats it as "
                                          "missing and ") +
                        Replaces(j, stored));
    }
    if (j.partly) {
        // The cut of a quoted value is tested before the prefix, because it explains the number
        // even if the text also starts with "0x". What remains is a number with other text after
        // it, such as "7abc" read as 7.
        lines.push_back("read as " + std::to_string(j.number) + ": " +
                        (j.quoteCut ? std::string("the profile service cuts a quoted value to 29 "
                                                  "characters before it drops the quotes, so the "
                                                  "driver loses its last digit (as Wine reads it; "
                                                  "Windows may read it otherwise)")
                         : IsPrefixed(stored)
                             ? std::string("the profile service reads a \"0x\" prefix as "
                                           "hexadecimal (\"0o\" octal, \"0b\" binary; as Wine "
                                           "reads it, Windows may read it otherwise)")
                             : std::string("the driver's integer read takes only the number at "
                                           "its start")));
    }
    if (j.cut) {
        // The count is one below the capacity, which leaves room for the terminating null.
        lines.push_back(
            j.quoteCut ? "cut: the profile service cuts a quoted value to " +
                             std::to_string(info.capacity - 1) +
                             " characters before it drops the quotes, so the driver loses its last "
                             "character: " +
                             Quoted(j.text)
                       : "cut: only the first " + std::to_string(info.capacity - 1) +
                             " characters count: " + Quoted(j.text));
    }
    if (j.narrowed) {
        lines.push_back(
            "opens another port: the driver keeps only the low byte of each "
            "character of the name and opens " +
            Opens(j) + ", not " + Utf8(j.text));
    }
    // Must be tested before the general case: the problem is set here too, and the box printed
    // there would be one the user never sees.
    if (j.problem != nullptr && j.openNotReached) {
        lines.push_back(
            "not reached: the open would refuse this rate, but the driver's load stops at an "
            "earlier problem first and shows that box instead");
    } else if (j.problem != nullptr) {
        // Formatted in two steps: the problem's own text first, then the whole box around it,
        // which also names the settings file.
        ondak::MessageBuffer problem;
        ondak::FormatProblem(problem, j);
        ondak::MessageBuffer box;
        ondak::FormatConfigProblem(box, problem, path.c_str());
        if (proposed) {
            lines.push_back(j.atOpen ? "invalid: written, it would make the driver show this box "
                                       "once the port is open, and close the port again:"
                                     : "invalid: written, it would make the driver show this box "
                                       "and not open:");
        } else {
            lines.push_back(j.atOpen ? "invalid: once the port is open, the driver shows this box "
                                       "and closes the port again:"
                                     : "invalid: the driver shows this box and does not open:");
        }
        for (const std::string& line : BoxLines("box", ondak::text::kConfigCaption, box)) {
            lines.push_back("  " + line);
        }
    }
    // Reached with no line only when none of the checks applied, so the result is never empty and
    // callers may take front() unasked.
    if (lines.empty()) lines.push_back("ok");
    return lines;
}

std::string ShortVerdict(const ondak::KeyJudgement& j, const std::wstring& stored) {
    if (UsedAsWritten(j)) return "";
    if (j.missing == ondak::Missing::ReadsAsZero) {
        return "the driver " + Replaces(j, stored);
    }
    // Both searches run on the uncut line, and a phrase that is absent gives npos, which keeps
    // everything. "invalid: once the port is open, ..." is thus cut to "invalid" by the second
    // search, and "absent or empty: ..." stays whole.
    const std::string first = VerdictLines(j, stored, u"").front();
    return first.substr(0, first.find(": the driver shows this box"))
        .substr(0, first.find(": once the port is open"));
}

std::vector<std::string> WriteBackLines(const ondak::SettingsJudgement& judged, bool fileExists,
                                        const ProfileRewrite& rewrite) {
    bool writes = false;
    for (const ondak::KeyJudgement& j : judged.keys) {
        // A key counts only if the load gets as far as it; one that is missing behind an earlier
        // stop causes no write.
        writes = writes || (j.reached && j.missing != ondak::Missing::No);
    }
    if (!writes || !fileExists || !rewrite.Changes()) return {};
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::vector<std::string> parts;
    if (rewrite.linesTrimmed > 0) {
        parts.push_back(
            count(rewrite.linesTrimmed, "line loses its blanks", "lines lose their blanks") + " (" +
            Quoted(rewrite.firstBefore) + " becomes " + Quoted(rewrite.firstAfter) + ")");
    }
    if (rewrite.blankLinesDropped > 0) {
        parts.push_back(
            count(rewrite.blankLinesDropped, "blank line is dropped", "blank lines are dropped"));
    }
    if (rewrite.lineEndsChanged > 0) {
        // "every" is used only when the changed ends equal the file's line count; a file with
        // mixed ends gets a number instead, such as "2 line ends become CR LF".
        parts.push_back(rewrite.lineEndsChanged == rewrite.lines
                            ? std::string("every line end becomes CR LF")
                            : count(rewrite.lineEndsChanged, "line end becomes CR LF",
                                    "line ends become CR LF"));
    }
    return {
        "the driver's write of a default rewrites the whole file through the profile "
        "service (as Wine does it; Windows may keep the other lines as they stand): " +
        JoinList(parts.data(), parts.size(), "and")};
}

}  // namespace setupkit
