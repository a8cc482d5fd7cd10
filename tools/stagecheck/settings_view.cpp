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
#include "setupkit/verdicts.h"
#include "stagecheck/console.h"

namespace stagecheck {
namespace {

using hostkit::Utf8;
using hostkit::W;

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

// Each key as the driver's load takes it, from the engine's one reader.
ondak::KeyJudgement Judged(const setupkit::StoredSettings& stored, ondak::SettingKey key) {
    const int i = static_cast<int>(key);
    return ondak::JudgeValue(key, stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr);
}

// An axis key's number, or 0 when it counts as missing.
int AxisOf(const setupkit::StoredSettings& stored, ondak::SettingKey key) {
    const ondak::KeyJudgement j = Judged(stored, key);
    return j.missing == ondak::Missing::No ? j.number : 0;
}

}  // namespace

ConfigView ReadConfig() {
    ConfigView view;
    view.path = hostkit::SettingsPath();
    if (view.path.empty()) return view;
    view.exists = ::GetFileAttributesW(view.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    view.axisX = AxisOf(stored, ondak::SettingKey::AxisX);
    view.axisY = AxisOf(stored, ondak::SettingKey::AxisY);
    return view;
}

LineSettings ReadLineSettings() {
    using ondak::SettingKey;
    LineSettings line;
    line.file = ReadConfig();
    const setupkit::StoredSettings stored = setupkit::ReadStoredSettings();
    line.port = W(Judged(stored, SettingKey::PortName).text);
    line.baud = Judged(stored, SettingKey::BaudRate).number;
    line.device = Judged(stored, SettingKey::DeviceNumber).number;
    const std::wstring home = W(Judged(stored, SettingKey::HomeOnStartup).text);
    ondak::HomeMode mode = ondak::HomeMode::IfNecessary;
    if (!ondak::ParseHomeMode(hostkit::U16(home), &mode)) {
        line.home = HomeSetting::Invalid;
    } else {
        line.home = mode == ondak::HomeMode::Always        ? HomeSetting::Always
                    : mode == ondak::HomeMode::IfNecessary ? HomeSetting::IfNecessary
                                                           : HomeSetting::Never;
    }
    return line;
}

std::string PortText(const LineSettings& line) {
    return Utf8(line.port);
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
    const ondak::WChar* texts[ondak::kSettingKeyCount];
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        texts[i] = stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr;
    }
    const ondak::SettingsJudgement judged = ondak::JudgeSettings(texts);
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::SettingInfo& info = ondak::kSettingKeys[i];
        const ondak::KeyJudgement& j = judged.keys[i];
        std::string note;
        if (!j.reached) {
            note = "not read: the load stops at an earlier key";
        } else {
            note = setupkit::ShortVerdict(j, stored.text[i]);
            if (note.empty() &&
                (info.id == ondak::SettingKey::AxisX || info.id == ondak::SettingKey::AxisY)) {
                note = std::string("controller axis of ") +
                       (info.id == ondak::SettingKey::AxisX ? "X" : "Y");
            }
        }
        Say(Row(hostkit::Utf8(info.section).c_str(), info.key, Utf8(stored.text[i]), note));
    }
    for (const setupkit::StrayKey& stray : stored.strays) {
        const bool present = stray.nearMiss && stored.present[static_cast<int>(stray.meant)];
        for (const std::string& line : setupkit::StrayLines(stray, present)) {
            Say("  not read: " + (line.rfind("  ", 0) == 0 ? line.substr(2) : line));
        }
    }
    return view;
}

}  // namespace stagecheck
