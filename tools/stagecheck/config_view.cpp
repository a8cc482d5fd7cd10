#include <string>
#include <vector>

#include "common/format.h"
#include "common/texts.h"
#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/config_verdicts.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/settings_file.h"

namespace stagecheck {
namespace {

void ShowBox(const char16_t* caption, const char16_t* text) {
    for (const std::string& line : BoxLines("box", caption, text)) Result("    " + line);
}

int Rejected() {
    Say("result: the driver would reject these settings");
    return kExitRejected;
}

}  // namespace

int ShowSettingsVerdicts() {
    const StoredSettings stored = ReadStoredSettings();
    if (stored.path.empty()) {
        Err("the settings file has no path: the application-data folder is not available");
        ErrMore("the driver shows this box and does not open:");
        for (const std::string& line : BoxLines("box", nullptr, ondak::text::kNoAppData)) {
            ErrMore("  " + line);
        }
        return Rejected();
    }
    Result("settings file: " + hostkit::Utf8(stored.path));
    if (stored.exists) {
        Result(stored.isFolder ? "  exists: yes, but as a folder" : "  exists: yes");
    } else {
        Result(std::string("  exists: no: the driver creates it") +
               (stored.folderExists ? "" : ", and its folder,") +
               " at its next open, with the default of every key");
    }

    // The load's own open of the file (read and write access, no sharing) comes first.
    if (stored.exists) {
        const unsigned long error = TryDriverOpen(stored.path);
        if (error != 0) {
            Result("  the driver cannot open it for reading and writing (" +
                   (stored.isFolder ? std::string("it is a folder") : FileErrorText(error)) +
                   "); it shows this box and does not open:");
            ondak::MessageBuffer box;
            ondak::FormatText(box, ondak::text::kCannotAccessConfig, {hostkit::U16(stored.path)});
            ShowBox(nullptr, box);
            for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
                Result(KeyLabel(k.id));
                Result("  verdict: not judged: the driver reads no key of a file it cannot open");
            }
            return Rejected();
        }
    }

    const char16_t* texts[ondak::kSettingKeyCount];
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        texts[i] = stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr;
    }
    const ondak::SettingsJudgement judged = ondak::JudgeSettings(texts);
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::KeyJudgement& j = judged.keys[i];
        const auto key = static_cast<ondak::SettingKey>(i);
        Result(KeyLabel(key));
        Result("  stored:  " +
               (stored.present[i] ? Quoted(stored.text[i]) : std::string("absent")));
        if (!j.reached) {
            Result("  verdict: not judged: the driver's load stops at " +
                   KeyLabel(static_cast<ondak::SettingKey>(judged.stoppedAt)) +
                   " and neither reads nor writes this key");
            continue;
        }
        Result("  used:    " + UsedValue(j));
        for (const std::string& line : VerdictLines(j, stored.text[i], stored.path)) {
            Result((line.rfind("  ", 0) == 0 ? "    " : "  verdict: ") + line);
        }
    }
    if (!judged.Accepted()) return Rejected();
    Say("result: the driver would accept these settings");
    return kExitOk;
}

}  // namespace stagecheck
