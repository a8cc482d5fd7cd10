/*
 * Runs the stored settings through ondak::JudgeValue and gathers the results in a TakenSettings.
 * Nothing is rejected here: port, rate and device are copied as judged, and only a homing word
 * that does not parse gets a value of its own, Invalid. FactsOf then turns the result into line
 * facts, with the port name in UTF-8.
 */
#include "setupkit/taken.h"

#include "config/judge.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

ondak::KeyJudgement Judged(const StoredSettings& stored, ondak::SettingKey key) {
    const int i = static_cast<int>(key);
    const std::u16string text(stored.text[i].begin(), stored.text[i].end());
    // A null pointer stands for an absent key, which keeps it apart from a key stored with empty
    // text.
    return ondak::JudgeValue(key, stored.present[i] ? text.c_str() : nullptr);
}

int AxisOf(const StoredSettings& stored, ondak::SettingKey key) {
    const ondak::KeyJudgement j = Judged(stored, key);
    // 0 marks a missing axis, whatever number the judgement carries for it.
    return j.missing == ondak::Missing::No ? j.number : 0;
}

}  // namespace

TakenSettings TakenFrom(const StoredSettings& stored) {
    using ondak::SettingKey;
    TakenSettings t;
    const ondak::KeyJudgement port = Judged(stored, SettingKey::PortName);
    for (int i = 0; port.text[i] != 0; ++i) t.port.push_back(static_cast<wchar_t>(port.text[i]));
    t.baud = Judged(stored, SettingKey::BaudRate).number;
    t.device = Judged(stored, SettingKey::DeviceNumber).number;
    t.axisX = AxisOf(stored, SettingKey::AxisX);
    t.axisY = AxisOf(stored, SettingKey::AxisY);
    const ondak::KeyJudgement home = Judged(stored, SettingKey::HomeOnStartup);
    ondak::HomeMode mode = ondak::HomeMode::IfNecessary;
    if (!ondak::ParseHomeMode(home.text, &mode)) {
        t.home = HomeSetting::Invalid;
    } else {
        t.home = mode == ondak::HomeMode::Always        ? HomeSetting::Always
                 : mode == ondak::HomeMode::IfNecessary ? HomeSetting::IfNecessary
                                                        : HomeSetting::Never;
    }
    return t;
}

LineFacts FactsOf(const TakenSettings& taken) {
    LineFacts facts;
    facts.port = Utf8(taken.port);
    facts.baud = taken.baud;
    facts.device = taken.device;
    return facts;
}

}  // namespace setupkit
