// The settings the open takes from a stored file.
#include "setupkit/taken.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// The texts go by index: port, baud rate, device number, axisX, axisY, home on startup. Null
// stands for a key that is absent.
StoredSettings Stored(const wchar_t* const (&texts)[ondak::kSettingKeyCount]) {
    StoredSettings s;
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        s.present[i] = texts[i] != nullptr;
        // Assigned only when there is a text: building a string from a null pointer is undefined.
        if (texts[i] != nullptr) s.text[i] = texts[i];
    }
    return s;
}

TEST(TakenFrom, EachValueAsTheLoadReadsIt) {
    const TakenSettings none =
        TakenFrom(Stored({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(none.port, L"COM1");
    EXPECT_EQ(none.baud, 115200);
    EXPECT_EQ(none.device, 1);
    EXPECT_EQ(none.axisX, 0);
    EXPECT_EQ(none.home, HomeSetting::IfNecessary);

    const TakenSettings some =
        TakenFrom(Stored({L"\"COM4\"", L"9600baud", L"twelve", L"3", L"0", L"always"}));
    // The quotes are dropped, and "9600baud" below gives the number at its start.
    EXPECT_EQ(some.port, L"COM4");
    EXPECT_EQ(some.baud, 9600);
    EXPECT_EQ(some.device, 1);  // "twelve" counts as missing
    EXPECT_EQ(some.axisX, 3);
    EXPECT_EQ(some.axisY, 0);
    EXPECT_EQ(some.home, HomeSetting::Always);

    // Letter case counts in this value: "Never" is not "never", and it gives Invalid, not the
    // default IfNecessary that an absent key gets.
    EXPECT_EQ(TakenFrom(Stored({nullptr, nullptr, nullptr, nullptr, nullptr, L"Never"})).home,
              HomeSetting::Invalid);
}

}  // namespace
}  // namespace setupkit
