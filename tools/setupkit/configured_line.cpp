/*
 * Passes each stored text through the driver's own judging, then each number through its range
 * check, so a search starts only from values that passed.
 */
#include "setupkit/configured_line.h"

#include "config/judge.h"
#include "hostkit/text.h"

namespace setupkit {

ConfiguredLine ConfiguredLineOf(const StoredSettings& stored) {
    using ondak::SettingKey;
    // Each value as the driver's load reads it (the reader gives them as stored).
    auto judged = [&stored](SettingKey key) {
        // The key's enum value is the index into both arrays, so they must keep the order of
        // SettingKey.
        const int i = static_cast<int>(key);
        return ondak::JudgeValue(key, stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr);
    };
    auto number = [&judged](SettingKey key) -> std::int32_t {
        const ondak::KeyJudgement j = judged(key);
        return j.missing == ondak::Missing::No ? j.number : 0;
    };
    ConfiguredLine c;
    const ondak::KeyJudgement port = judged(SettingKey::PortName);
    c.port = port.missing == ondak::Missing::No ? hostkit::W(port.text) : std::wstring();
    const std::int32_t rate = number(SettingKey::BaudRate);
    // The check sees the signed number, so a negative one is judged before the cast could turn it
    // into a large unsigned rate.
    c.rate = ondak::IsValidBaudRate(rate) ? static_cast<std::uint32_t>(rate) : 0;
    const std::int32_t device = number(SettingKey::DeviceNumber);
    c.device = ondak::IsValidDeviceNumber(device) ? device : 0;
    const std::int32_t x = number(SettingKey::AxisX);
    const std::int32_t y = number(SettingKey::AxisY);
    c.axisX = ondak::IsValidAxisNumber(x) ? x : 0;
    c.axisY = ondak::IsValidAxisNumber(y) ? y : 0;
    return c;
}

}  // namespace setupkit
