#include "setupkit/stray_keys.h"

#include <algorithm>

#include "common/texts.h"
#include "config/judge.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

// Changes only A to Z, by arithmetic on the code (80, L'P', becomes 112, L'p'), so the result does
// not depend on the locale.
wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

// Letter case, blanks, hyphens, underscores and dots dropped.
std::wstring Folded(const std::wstring& name) {
    std::wstring out;
    for (const wchar_t c : name) {
        if (c == L' ' || c == L'-' || c == L'_' || c == L'.' || c == L'\t') continue;
        out.push_back(Lower(c));
    }
    return out;
}

// The edits that turn `a` into `b`: a letter added, dropped or changed, or two neighbouring
// letters swapped, each counting one (each part of the text edited at most once).
std::size_t Distance(const std::wstring& a, const std::wstring& b) {
    const std::size_t w = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * w);
    for (std::size_t i = 0; i <= a.size(); ++i) d[i * w] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t best = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1,
                                         d[(i - 1) * w + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, d[(i - 2) * w + j - 2] + 1);
            }
            d[i * w + j] = best;
        }
    }
    return d[a.size() * w + b.size()];
}

// How far `written` is from the driver's key `real`, once folded; more than kFar when it is
// not a near miss: more than one edit from a name of four to seven letters, more than two
// from a longer one, any edit from a shorter one.
constexpr std::size_t kFar = 100;
std::size_t Nearness(const std::wstring& written, const std::wstring& real) {
    const std::wstring a = Folded(written);
    const std::wstring b = Folded(real);
    if (a.empty()) return kFar + 1;
    const std::size_t allowed = b.size() >= 8 ? 2 : b.size() >= 4 ? 1 : 0;
    const std::size_t d = Distance(a, b);
    return d <= allowed ? d : kFar + 1;
}

bool KnownSection(const std::wstring& name) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        if (SameName(name, Wide(k.section))) return true;
    }
    return false;
}

// The driver's keys that `section` / `key` most likely means: the nearest by name; among
// keys as near, those of its own section; keys still as near as each other are all named.
void Meant(const std::wstring& section, const std::wstring& key, StrayKey* stray) {
    std::size_t best = kFar;
    bool bestInSection = false;
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        const std::size_t d = Nearness(key, Wide(k.key));
        const bool inSection = SameName(section, Wide(k.section));
        if (d > best || (d == best && bestInSection && !inSection)) continue;
        if (d < best || (inSection && !bestInSection)) stray->meantToo.clear();
        best = d;
        bestInSection = inSection;
        stray->meantToo.push_back(k.id);
    }
    stray->nearMiss = !stray->meantToo.empty();
    if (!stray->nearMiss) return;
    stray->meant = stray->meantToo.front();
    stray->meantToo.erase(stray->meantToo.begin());
    // The driver's own name for the key, written in another section.
    stray->wrongSection = stray->meantToo.empty() && !bestInSection &&
                          SameName(key, Wide(ondak::InfoOf(stray->meant).key));
}

std::string Label(const std::wstring& section, const std::wstring& key) {
    return "[" + Utf8(section) + "]" + (key.empty() ? std::string() : " " + Utf8(key));
}

std::string RealLabel(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return "[" + Utf8(k.section) + "] " + Utf8(k.key);
}

}  // namespace

std::vector<StrayKey> FindStrayKeys(const std::vector<IniName>& names) {
    std::vector<StrayKey> strays;
    std::vector<std::wstring> sectionsSeen;
    std::vector<std::wstring> keysSeen;  // "section\nkey" of the keys the driver reads
    bool sectionCounts = false;
    for (const IniName& n : names) {
        if (n.isSection) {
            const bool seen =
                std::any_of(sectionsSeen.begin(), sectionsSeen.end(),
                            [&](const std::wstring& s) { return SameName(s, n.section); });
            sectionCounts = !seen;
            sectionsSeen.push_back(n.section);
            if (KnownSection(n.section) && !seen) continue;
            StrayKey s;
            s.section = n.section;
            s.repeated = seen && KnownSection(n.section);
            strays.push_back(s);
            continue;
        }
        if (!KnownSection(n.section) || !sectionCounts) {
            // A key of a section the driver does not read: told when it names a real key.
            StrayKey s;
            s.section = n.section;
            s.key = n.key;
            s.value = n.value;
            Meant(n.section, n.key, &s);
            if (s.nearMiss) strays.push_back(s);
            continue;
        }
        bool real = false;
        for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
            if (SameName(n.section, Wide(k.section)) && SameName(n.key, Wide(k.key))) real = true;
        }
        const std::wstring id = Folded(n.section) + L"\n" + n.key;
        if (real) {
            const bool again = std::any_of(keysSeen.begin(), keysSeen.end(),
                                           [&](const std::wstring& k) { return SameName(k, id); });
            keysSeen.push_back(id);
            if (!again) continue;
            StrayKey s;
            s.section = n.section;
            s.key = n.key;
            s.repeated = true;
            strays.push_back(s);
            continue;
        }
        StrayKey s;
        s.section = n.section;
        s.key = n.key;
        s.value = n.value;
        Meant(n.section, n.key, &s);
        strays.push_back(s);
    }
    return strays;
}

const StrayKey* MisspellingOf(const std::vector<StrayKey>& strays, ondak::SettingKey key) {
    for (const StrayKey& s : strays) {
        if (s.nearMiss && !s.repeated && !s.key.empty() && s.meantToo.empty() && s.meant == key) {
            return &s;
        }
    }
    return nullptr;
}

bool StrayFix(const StrayKey& stray, bool meantPresent, const std::wstring& meantValue,
              ondak::SettingKey* key, std::wstring* value) {
    if (!stray.nearMiss || stray.repeated || stray.key.empty() || !stray.meantToo.empty()) {
        return false;
    }
    if (!meantPresent && !RefusedValue(stray).empty()) return false;
    *key = stray.meant;
    *value = meantPresent ? meantValue : stray.value;
    return true;
}

std::string StrayLabel(const StrayKey& stray) {
    return Label(stray.section, stray.key);
}

std::string RefusedValue(const StrayKey& stray) {
    if (!stray.nearMiss || stray.key.empty()) return std::string();
    const std::u16string value(stray.value.begin(), stray.value.end());
    const ondak::KeyJudgement j = ondak::JudgeValue(stray.meant, value.c_str());
    if (j.problem == nullptr) return std::string();
    ondak::MessageBuffer problem;
    ondak::FormatProblem(problem, j);
    std::string words = Utf8(problem);
    std::replace(words.begin(), words.end(), '\n', ' ');  // one line of the advice
    return words;
}

std::vector<std::string> StrayLines(const StrayKey& stray, bool meantPresent) {
    std::vector<std::string> lines;
    const std::string label = Label(stray.section, stray.key);
    if (stray.repeated) {
        lines.push_back(label + ": not read by the driver: only the first " +
                        (stray.key.empty() ? "section of this name" : "line of this key") +
                        " counts");
        return lines;
    }
    if (!stray.nearMiss) {
        lines.push_back(label + ": not read by the driver" +
                        (stray.key.empty() ? ": it reads only [port], [device] and [MM]"
                                           : ": it is none of the driver's keys"));
        return lines;
    }
    const std::string real = RealLabel(stray.meant);
    if (stray.wrongSection) {
        const ondak::SettingInfo& k = ondak::InfoOf(stray.meant);
        lines.push_back(label + ": not read by the driver: " + Utf8(k.key) + " belongs in [" +
                        Utf8(k.section) + "]");
    } else {
        std::vector<std::string> named = {real};
        for (const ondak::SettingKey k : stray.meantToo) named.push_back(RealLabel(k));
        lines.push_back(label + ": not read by the driver: did you mean " +
                        JoinList(named.data(), named.size(), "or") + "?");
    }
    // Between two keys the driver's default cannot be told for the one meant.
    if (!meantPresent && stray.meantToo.empty()) {
        const ondak::SettingInfo& k = ondak::InfoOf(stray.meant);
        std::string line = "  " + real + " is absent, so the driver uses and writes its default " +
                           Quoted(k.defaultText) + " instead";
        if (stray.meant == ondak::SettingKey::HomeOnStartup) {
            line +=
                ": the stage is homed at the open whenever the controller reports that it "
                "needs homing";
        }
        // The value moves with the line: advise the move only for a value the driver takes.
        const std::string refused = RefusedValue(stray);
        if (!refused.empty()) {
            lines.push_back(line + ". Its value " + Quoted(stray.value) +
                            " would be refused there (" + refused + "): give " + real +
                            " a value the driver accepts.");
        } else {
            lines.push_back(line + (stray.wrongSection
                                        ? ". Fix: move the line into [" + Utf8(k.section) + "]."
                                        : ". Fix: rename the line to \"" + Utf8(k.key) + "\" in [" +
                                              Utf8(k.section) + "]."));
        }
    }
    return lines;
}

}  // namespace setupkit
