// The keys and sections of a settings file that the driver does not read, each with the
// driver's key it most likely meant ("did you mean ..."): letter case, blanks, hyphens and
// underscores not counting, and small typos (a letter added, dropped, changed, or two
// neighbouring letters swapped), the nearest key named, both when two are as near. A near
// miss whose real key is absent means the driver writes that key's default instead of what
// was meant.
#pragma once

#include <string>
#include <vector>

#include "config/rules.h"
#include "setupkit/ini_edit.h"

namespace setupkit {

struct StrayKey {
    std::wstring section;   // as written
    std::wstring key;       // empty: a whole section the driver does not read
    std::wstring value;     // a key's value as written, blanks around it trimmed
    bool nearMiss = false;  // `meant` is the key it most likely names
    ondak::SettingKey meant = ondak::SettingKey::PortName;
    std::vector<ondak::SettingKey> meantToo;  // keys as near as `meant`
    // The driver's own name of `meant`, in a section where the driver does not look for it.
    bool wrongSection = false;
    // A second line of a key the driver reads, or a second section of a name: only the
    // first counts.
    bool repeated = false;
};

std::vector<StrayKey> FindStrayKeys(const std::vector<IniName>& names);

// The verdict lines of one stray: "[MM] home on start-up: not read by the driver: did you
// mean [MM] home on startup?", "[MM] axisY: not read by the driver: axisY belongs in
// [device]", and, when `meantPresent` is false, what the driver does instead (it writes
// the default of the key meant; not told when two keys are as near).
std::vector<std::string> StrayLines(const StrayKey& stray, bool meantPresent);

// The misspelled line of `key` that a write of `key` renames or removes: the first near
// miss that names it alone (none: nullptr). A line as near to two keys is left for the user.
const StrayKey* MisspellingOf(const std::vector<StrayKey>& strays, ondak::SettingKey key);

// The fix-it of a misspelled line: the write that renames it in place with its own value
// (the key absent) or removes it keeping the key's stored value (`meantValue`, the key
// present). False when the value would be refused there: the key then needs another value.
bool StrayFix(const StrayKey& stray, bool meantPresent, const std::wstring& meantValue,
              ondak::SettingKey* key, std::wstring* value);

// "[MM] Home on statrup", as the file names it.
std::string StrayLabel(const StrayKey& stray);

// A near miss's value judged as the key it most likely names: the driver's words when it
// would refuse the value there ("No" for home on startup), "" when it takes it.
std::string RefusedValue(const StrayKey& stray);

}  // namespace setupkit
