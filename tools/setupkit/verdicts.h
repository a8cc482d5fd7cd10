// The one verdict engine: what the tools say about a stored or proposed value, from the
// driver's own judgement (config/judge.h), as sentences, and the box the driver would show,
// in the driver's own texts and formatting. `config`, `config set` and `open` all take
// their words from here.
#pragma once

#include <string>
#include <vector>

#include "config/judge.h"
#include "setupkit/ini_edit.h"

namespace setupkit {

// True when the driver uses the value exactly as written: nothing missing, replaced,
// cut, partly read or rejected.
bool UsedAsWritten(const ondak::KeyJudgement& j);

// The value the driver uses, as text.
std::string UsedValue(const ondak::KeyJudgement& j);

// One line per verdict ("ok", "absent or empty: ...", "reads as 0: ...", "cut: ...",
// "invalid: ..."), each followed by the lines of the box it leads to, if any. `stored` is
// the value as stored or proposed; `path` the settings file's path, which the box names.
// `proposed`: a value about to be written (config set), so that the box is one the driver
// would show at its next open.
std::vector<std::string> VerdictLines(const ondak::KeyJudgement& j, const std::wstring& stored,
                                      const std::u16string& path, bool proposed = false);

// The first verdict line, shortened for a one-line view (open's list of the settings):
// empty when the value is used as written.
std::string ShortVerdict(const ondak::KeyJudgement& j, const std::wstring& stored);

// What else the driver's write of a default (a key absent, empty or reading as 0) changes
// in an existing file: the profile service rewrites all of it (ini_edit.h). One line, or
// none when the driver writes nothing or the rewrite keeps every other line.
std::vector<std::string> WriteBackLines(const ondak::SettingsJudgement& judged, bool fileExists,
                                        const ProfileRewrite& rewrite);

}  // namespace setupkit
