/*
 * Turns one found controller into a list of key and value pairs, with the numbers as decimal text.
 */
#include "setupkit/found_settings.h"

#include <string>

namespace setupkit {

std::vector<KeyValue> FoundSettings(const Controller& f) {
    std::vector<KeyValue> values = {
        {ondak::SettingKey::PortName, f.port},
        {ondak::SettingKey::BaudRate, std::to_wstring(f.rate)},
        {ondak::SettingKey::DeviceNumber, std::to_wstring(f.device)},
    };
    // A zero `axisX` leaves both axis keys out, so no axis is proposed.
    if (f.axisX != 0) {
        values.push_back({ondak::SettingKey::AxisX, std::to_wstring(f.axisX)});
        values.push_back({ondak::SettingKey::AxisY, std::to_wstring(f.axisY)});
    }
    return values;
}

}  // namespace setupkit
