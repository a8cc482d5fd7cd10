// The key names of settings_file.h, without a platform call.
#include "hostkit/text.h"
#include "setupkit/settings_file.h"

namespace setupkit {

std::string KeyName(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return hostkit::Utf8(k.section) + "." + hostkit::Utf8(k.key);
}

std::string KeyLabel(ondak::SettingKey key) {
    const ondak::SettingInfo& k = ondak::InfoOf(key);
    return "[" + hostkit::Utf8(k.section) + "] " + hostkit::Utf8(k.key);
}

}  // namespace setupkit
