/*
 * Goes through the names of a settings file in file order, picks out sections and keys that do not
 * take effect, and words the verdict on one of them. FindStrayKeys matches the names against
 * ondak::kSettingKeys: an exact match ignores only ASCII letter case, while a near miss also
 * ignores blanks and some punctuation and allows a few typing errors. StrayLines takes one result
 * at a time, and its caller has to say whether the key probably meant stands in the file.
 */
#include "setupkit/stray_keys.h"

#include <algorithm>

#include "common/texts.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

// Changes only A to Z, by arithmetic on the code (80, L'P', becomes 112, L'p'), so the result does
// not depend on the locale.
wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

bool Same(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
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

// Edit distance (insert, delete or replace, each costing 1) with a single row of the table: after
// round i, row[j] is the distance between the first i characters of `a` and the first j of `b`.
// Swapping two letters costs 2, so "nmae" is 2 away from "name".
std::size_t Distance(const std::wstring& a, const std::wstring& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's row[j - 1], which is already overwritten by the time row[j]
        // needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// A near miss: the same once folded, or within a small typo of it (one for short names,
// two for longer ones).
bool Near(const std::wstring& written, const std::wstring& real) {
    const std::wstring a = Folded(written);
    const std::wstring b = Folded(real);
    if (a.empty()) return false;
    // The limit goes by the folded real name: "home on startup" folds to 13 characters and allows
    // 2 errors; "name" has 4 and allows 1, so "nam" is near it and "nmae" is not. Below 4
    // characters the folded names must be equal.
    const std::size_t allowed = b.size() >= 8 ? 2 : b.size() >= 4 ? 1 : 0;
    return Distance(a, b) <= allowed;
}

std::wstring Wide(const char16_t* text) {
    std::wstring out;
    for (; *text != 0; ++text) out.push_back(static_cast<wchar_t>(*text));
    return out;
}

bool KnownSection(const std::wstring& name) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        if (Same(name, Wide(k.section))) return true;
    }
    return false;
}

// The driver's key that `section` / `key` most likely means.
bool Meant(const std::wstring& section, const std::wstring& key, ondak::SettingKey* meant) {
    // In its own section first, then the key's name alone in any section.
    for (const bool sameSection : {true, false}) {
        // The first match in table order wins, and `*meant` is written only then.
        for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
            const bool sectionFits = !sameSection || Same(section, Wide(k.section));
            if (sectionFits && Near(key, Wide(k.key))) {
                *meant = k.id;
                return true;
            }
        }
    }
    return false;
}

std::string Label(const std::wstring& section, const std::wstring& key) {
    return "[" + Utf8(section) + "]" + (key.empty() ? std::string() : " " + Utf8(key));
}

std::string RealLabel(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return "[" + Utf8(k.section) + "] " + Utf8(k.key);
}

}  // namespace

// `names` must be in file order, each section's entry ahead of its keys, because `sectionCounts`
// carries the state of the last section entry on to the keys after it. It starts false, so a key
// ahead of any section is handled as one that is not read.
std::vector<StrayKey> FindStrayKeys(const std::vector<IniName>& names) {
    std::vector<StrayKey> strays;
    std::vector<std::wstring> sectionsSeen;
    std::vector<std::wstring> keysSeen;  // "section\nkey" of the keys the driver reads
    bool sectionCounts = false;
    for (const IniName& n : names) {
        if (n.isSection) {
            const bool seen =
                std::any_of(sectionsSeen.begin(), sectionsSeen.end(),
                            [&](const std::wstring& s) { return Same(s, n.section); });
            sectionCounts = !seen;
            sectionsSeen.push_back(n.section);
            if (KnownSection(n.section) && !seen) continue;
            StrayKey s;
            s.section = n.section;
            // A second section of an unknown name is told as unknown again, not as repeated, since
            // its first one was not read either.
            s.repeated = seen && KnownSection(n.section);
            strays.push_back(s);
            continue;
        }
        if (!KnownSection(n.section) || !sectionCounts) {
            // A key of a section the driver does not read: told when it names a real key.
            StrayKey s;
            s.section = n.section;
            s.key = n.key;
            s.nearMiss = Meant(n.section, n.key, &s.meant);
            if (s.nearMiss) strays.push_back(s);
            continue;
        }
        bool real = false;
        for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
            if (Same(n.section, Wide(k.section)) && Same(n.key, Wide(k.key))) real = true;
        }
        // The line feed keeps section and key apart. Under [port], `name` followed by `NAME` gives
        // two ids that Same finds equal, so the second is a repeat.
        const std::wstring id = Folded(n.section) + L"\n" + n.key;
        if (real) {
            const bool again = std::any_of(keysSeen.begin(), keysSeen.end(),
                                           [&](const std::wstring& k) { return Same(k, id); });
            // Added only after the search; otherwise the key would find itself and its first line
            // would count as a repeat.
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
        // In a section that is read, the key is reported even when nothing is near it; `meant`
        // then just holds its default.
        s.nearMiss = Meant(n.section, n.key, &s.meant);
        strays.push_back(s);
    }
    return strays;
}

std::vector<std::string> StrayLines(const StrayKey& stray, bool meantPresent) {
    std::vector<std::string> lines;
    const std::string label = Label(stray.section, stray.key);
    // Tested first because a repeated stray has `nearMiss` false and would otherwise be told as
    // unknown.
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
    lines.push_back(label + ": not read by the driver: did you mean " + real + "?");
    if (!meantPresent) {
        const ondak::SettingInfo& k = ondak::InfoOf(stray.meant);
        std::string line = "  " + real + " is absent, so the driver uses and writes its default " +
                           Quoted(k.defaultText) + " instead";
        if (stray.meant == ondak::SettingKey::HomeOnStartup) {
            line +=
                ": the stage is homed at the open whenever the controller reports that it "
                "needs homing";
        }
        lines.push_back(line + ". Fix: rename the line to \"" + Utf8(k.key) + "\" in [" +
                        Utf8(k.section) + "].");
    }
    return lines;
}

}  // namespace setupkit
