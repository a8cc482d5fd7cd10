/*
 * Notes the worker's results in a SessionRecord that belongs to the caller. Connections, diagnoses
 * and the driver's boxes are noted with the time of day, while positions and settings overwrite
 * what the record held, so it has the latest of each.
 */
#include "stagesetup/session_log.h"

#include <cstdio>
#include <string>

#include "hostkit/text.h"
#include "setupkit/stray_keys.h"
#include "setupkit/verdicts.h"

namespace stagesetup {
namespace {

// Local time on the 24-hour clock, padded with zeros: 09:05:03.
std::string Clock() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    return buffer;
}

}  // namespace

void SessionLog::On(const result::Opened& r) {
    setupkit::NoteEvent(record_, Clock(),
                        r.ok ? "connected (handle " + std::to_string(r.handle) + ")"
                             : std::string("the connection failed"));
}

void SessionLog::On(const result::Closed&) {
    setupkit::NoteEvent(record_, Clock(), "disconnected");
}

void SessionLog::On(const result::Diagnosis& r) {
    setupkit::NoteEvent(record_, Clock(), "what happened: " + r.diagnosis.text);
}

void SessionLog::On(const result::DriverBox& r) {
    setupkit::NoteBox(record_, Clock(), hostkit::Utf8(r.caption), hostkit::Utf8(r.text));
}

// The value is copied even when its read failed, so positionRead has to be looked at before
// position.
void SessionLog::On(const result::Positions& r) {
    for (int i = 0; i < 2; ++i) {
        record_->positionRead[i] = r.ok[i];
        record_->position[i] = r.value[i];
    }
    record_->positionAt = Clock();
}

void SessionLog::On(const result::Settings& r) {
    std::vector<std::string>& lines = record_->settings;
    // Each result judges the whole file again, so the old lines go first; otherwise every read
    // would add a second set.
    lines.clear();
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        // An empty verdict means there is nothing to say about the key, and the line reads "ok".
        const std::string verdict = setupkit::ShortVerdict(r.judged.keys[i], r.stored.text[i]);
        lines.push_back(setupkit::KeyLabel(static_cast<ondak::SettingKey>(i)) + ": " +
                        (verdict.empty() ? std::string("ok") : verdict));
    }
    for (const setupkit::StrayKey& stray : r.stored.strays) {
        // Tells StrayLines whether the key that the stray one was meant to be is stored as well.
        const bool meantPresent = r.stored.present[static_cast<int>(stray.meant)];
        for (const std::string& line : setupkit::StrayLines(stray, meantPresent)) {
            lines.push_back(line);
        }
    }
}

}  // namespace stagesetup
