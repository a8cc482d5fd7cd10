#include "setupkit/verdicts.h"

#include "common/format.h"
#include "common/texts.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

std::string DefaultText(const ondak::KeyJudgement& j) {
    return Utf8(ondak::InfoOf(j.key).defaultText);
}

// A value whose number starts with a base prefix: "0x0C", "-0b1".
bool IsPrefixed(const std::wstring& stored) {
    std::size_t i = 0;
    while (i < stored.size() && stored[i] <= L' ') ++i;
    if (i < stored.size() && (stored[i] == L'+' || stored[i] == L'-')) ++i;
    return i + 1 < stored.size() && stored[i] == L'0' &&
           (stored[i + 1] == L'x' || stored[i + 1] == L'o' || stored[i + 1] == L'b');
}

// A value that reads as 0 but shows a number ("0", "-0", "+00") rather than none.
bool ShowsANumber(const std::wstring& stored) {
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
    return ondak::InfoOf(j.key).isText ? Utf8(j.text) : std::to_string(j.number);
}

std::vector<std::string> VerdictLines(const ondak::KeyJudgement& j, const std::wstring& stored,
                                      const std::u16string& path, bool proposed) {
    std::vector<std::string> lines;
    const ondak::SettingInfo& info = ondak::InfoOf(j.key);
    if (j.missing == ondak::Missing::AbsentOrEmpty) {
        lines.push_back("absent or empty: the driver will write its default, " +
                        Quoted(ondak::InfoOf(j.key).defaultText));
    } else if (j.missing == ondak::Missing::ReadsAsZero) {
        lines.push_back(ShowsANumber(stored)
                            ? "reads as 0: the driver treats 0 as missing and writes " +
                                  DefaultText(j) + " over it"
                            : "reads as 0: not a number: the driver treats it as missing and "
                              "writes " +
                                  DefaultText(j) + " over it");
    }
    if (j.partly) {
        lines.push_back("read as " + std::to_string(j.number) + ": " +
                        (IsPrefixed(stored)
                             ? std::string("the profile service reads a \"0x\" prefix as "
                                           "hexadecimal (\"0o\" octal, \"0b\" binary)")
                             : std::string("the driver's integer read takes only the number at "
                                           "its start")));
    }
    if (j.cut) {
        lines.push_back("cut: only the first " + std::to_string(info.capacity - 1) +
                        " characters count: " + Quoted(j.text));
    }
    if (j.problem != nullptr) {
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
    if (lines.empty()) lines.push_back("ok");
    return lines;
}

std::string ShortVerdict(const ondak::KeyJudgement& j, const std::wstring& stored) {
    if (UsedAsWritten(j)) return "";
    if (j.missing == ondak::Missing::ReadsAsZero) {
        return "the driver replaces " + Quoted(stored) + " with " + DefaultText(j);
    }
    const std::string first = VerdictLines(j, stored, u"").front();
    return first.substr(0, first.find(": the driver shows this box"))
        .substr(0, first.find(": once the port is open"));
}

}  // namespace setupkit
