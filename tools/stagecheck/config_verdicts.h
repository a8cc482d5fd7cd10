// What stagecheck says about a stored or proposed value: the verdicts of the driver's own
// rules (config/judge.h) as sentences, and the box the driver would show, in the driver's
// own texts and formatting.
#pragma once

#include <string>
#include <vector>

#include "config/judge.h"

namespace stagecheck {

// True when the driver uses the value exactly as written: nothing missing, replaced,
// cut, partly read or rejected.
bool UsedAsWritten(const ondak::KeyJudgement& j);

// The value the driver uses, as text.
std::string UsedValue(const ondak::KeyJudgement& j);

// One line per verdict ("ok", "absent or empty: ...", "reads as 0: ...", "cut: ...",
// "invalid: ..."), each followed by the lines of the box it leads to, if any. `stored` is
// the value as stored or proposed; `path` the settings file's path, which the box names.
std::vector<std::string> VerdictLines(const ondak::KeyJudgement& j, const std::wstring& stored,
                                      const std::wstring& path);

// "text" in double quotes, as UTF-8.
std::string Quoted(const std::wstring& text);

}  // namespace stagecheck
