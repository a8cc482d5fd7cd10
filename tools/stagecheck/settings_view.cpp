/*
 * Reads the settings file through setupkit and presents it in two forms: as values for other code
 * (ReadConfig, ReadLineSettings) and as printed rows with notes (ShowConfig). Nothing is kept
 * between calls, so two calls can differ when the file changes in between. ShowConfig starts from
 * ReadConfig and prints rows only when the file exists.
 */
#include "stagecheck/settings_view.h"

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

#include "common/texts.h"
#include "config/judge.h"
#include "config/rules.h"
#include "config/settings.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "setupkit/settings_file.h"
#include "setupkit/taken.h"
#include "setupkit/verdicts.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

using hostkit::Utf8;
using hostkit::W;

// Pads to fixed columns: "  [device]" is 10 characters and gets one blank to reach 11, then the
// key is filled to 16. resize also cuts, so a section of up to 7 characters and a key of up to 16
// stay whole.
std::string Row(const char* section, const ondak::WChar* key, const std::string& value,
                const std::string& note) {
    std::string row = "  [";
    row += section;
    row += "]";
    row.resize(11, ' ');
    std::string k = Utf8(key);
    k.resize(16, ' ');
    row += k + "= " + value;
    if (!note.empty()) row += "   (" + note + ")";
    return row;
}

}  // namespace

ConfigView ReadConfig() {
    ConfigView view;
    view.path = hostkit::SettingsPath();
    if (view.path.empty()) return view;
    // Any failure to get the attributes counts as a missing file.
    view.exists = ::GetFileAttributesW(view.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const setupkit::TakenSettings taken = setupkit::TakenFrom(setupkit::ReadStoredSettings());
    view.axisX = taken.axisX;
    view.axisY = taken.axisY;
    return view;
}

LineSettings ReadLineSettings() {
    LineSettings line;
    // The cast assigns only the inherited part; the file member is filled separately below, from a
    // second read.
    static_cast<setupkit::TakenSettings&>(line) =
        setupkit::TakenFrom(setupkit::ReadStoredSettings());
    line.file = ReadConfig();
    return line;
}

ConfigView ShowConfig() {
    ConfigView view = ReadConfig();
    if (view.path.empty()) {
        Say("configuration: the application-data folder is not available");
        return view;
    }
    Say("configuration: " + Utf8(view.path) + (view.exists ? "" : "   (does not exist)"));
    if (!view.exists) return view;
    // The words of `config` (setupkit/verdicts.h), one line a key.
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    const ondak::SettingsJudgement judged = setupkit::JudgeStored(stored);
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        // kSettingKeys, judged.keys and stored.text are parallel: the same index means the same
        // key in all three.
        const ondak::SettingInfo& info = ondak::kSettingKeys[i];
        const ondak::KeyJudgement& j = judged.keys[i];
        std::string note;
        if (!j.reached) {
            note = "not read: the load stops at an earlier key";
        } else {
            note = setupkit::ShortVerdict(j, stored.text[i]);
            // An empty verdict leaves the note free, so an axis key uses it to say which axis it
            // sets; a verdict takes precedence.
            if (note.empty() &&
                (info.id == ondak::SettingKey::AxisX || info.id == ondak::SettingKey::AxisY)) {
                note = std::string("controller axis of ") +
                       (info.id == ondak::SettingKey::AxisX ? "X" : "Y");
            }
        }
        Say(Row(hostkit::Utf8(info.section).c_str(), info.key, Utf8(stored.text[i]), note));
    }
    for (const setupkit::StrayKey& stray : stored.strays) {
        // The meant key is looked up only for a near miss.
        const bool present = stray.nearMiss && stored.present[static_cast<int>(stray.meant)];
        for (const std::string& line : setupkit::StrayLines(stray, present)) {
            // Two leading blanks are dropped, so that the text starts right after the prefix in
            // each line.
            Say("  not read: " + (line.rfind("  ", 0) == 0 ? line.substr(2) : line));
        }
    }
    return view;
}

}  // namespace stagecheck
