// The keys and sections the driver does not read, and the key a near miss most likely meant.
#include "setupkit/stray_keys.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

using ondak::SettingKey;

// Sections and keys come in one list, in file order, with the blanks around names dropped.
// "stray=1" stands before any section and is left out, while "noequals" counts as a key without a
// value. That leaves port, name, noequals and MM.
TEST(ListIni, NamesEverySectionAndKeyAsTheProfileServiceReadsThem) {
    const std::vector<IniName> names = ListIni(
        "; note\r\nstray=1\r\n[ port ]\r\n  name = COM3 \r\n# rate\r\nnoequals\r\n\r\n[MM]");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(names[0].isSection);
    EXPECT_EQ(names[0].section, L"port");
    EXPECT_EQ(names[1].key, L"name");
    EXPECT_EQ(names[2].key, L"noequals");
    EXPECT_EQ(names[3].section, L"MM");
    // UTF-16 with its mark.
    const std::string wide(
        "\xFF\xFE[\0M\0M\0]\0\r\0\n\0x\0=\0"
        "1\0",
        20);
    // The length above is needed because every second byte of the text is NUL: 2 bytes of mark, 8
    // for "[MM]", 4 for the line end, 4 for "x=" and 2 for "1" make 20. The literal is split
    // before the 1 because "\01" would be read as one octal escape.
    const std::vector<IniName> w = ListIni(wide);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].key, L"x");
}

TEST(FindStrayKeys, NearMissesOfRealKeys) {
    struct Row {
        const char* file;
        // A section the driver does not know is counted along with its keys: "[ports]" with one
        // key gives 2.
        std::size_t count;
        bool nearMiss;
        // Compared only when nearMiss is true; in the other rows PortName just fills the place.
        SettingKey meant;
        // A second "name" in [port] is stray although it is spelled correctly, because the first
        // one is the one read. It is marked as repeated, not as a near miss.
        bool repeated;
    } rows[] = {
        {"[MM]\nhome on start-up=never\n", 1, true, SettingKey::HomeOnStartup, false},
        {"[MM]\nHome On Startup=never\n", 0, false, SettingKey::PortName, false},
        {"[MM]\nhomeonstartup=never\n", 1, true, SettingKey::HomeOnStartup, false},
        {"[MM]\nhome on statrup=never\n", 1, true, SettingKey::HomeOnStartup, false},
        {"[device]\naxis_x=3\n", 1, true, SettingKey::AxisX, false},
        {"[device]\nnumbr=3\n", 1, true, SettingKey::DeviceNumber, false},
        {"[port]\nbaud rate=9600\n", 1, true, SettingKey::BaudRate, false},
        // A real key in the wrong section.
        {"[device]\nname=COM3\n", 1, true, SettingKey::PortName, false},
        {"[ports]\nname=COM3\n", 2, true, SettingKey::PortName, false},
        {"[port]\ncolour=blue\n", 1, false, SettingKey::PortName, false},
        {"[port]\nname=COM3\nname=COM4\n", 1, false, SettingKey::PortName, true},
        {"[Extra]\nfoo=bar\n", 1, false, SettingKey::PortName, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::vector<StrayKey> strays = FindStrayKeys(ListIni(r.file));
        ASSERT_EQ(strays.size(), r.count);
        // Taking back() of an empty list is undefined, so a row without strays has to stop here.
        if (r.count == 0) continue;
        // The last entry is the key even where its section is stray too, as in the "[ports]" row.
        const StrayKey& s = strays.back();
        EXPECT_EQ(s.nearMiss, r.nearMiss);
        if (r.nearMiss) {
            EXPECT_EQ(s.meant, r.meant);
        }
        EXPECT_EQ(s.repeated, r.repeated);
    }
}

// The key named is the nearest, a swap of neighbouring letters counting one edit; keys as
// near are both named, its own section's first; the driver's name in another section is
// said to belong elsewhere.
TEST(StrayLines, NameTheNearestKey) {
    struct Row {
        const char* file;
        const char* line;  // the last stray's first line; null: no stray
    } rows[] = {
        {"[device]\naxisX=3\nax-isY=4\n",
         "[device] ax-isY: not read by the driver: did you mean [device] axisY?"},
        {"[MM]\naxisY=4\n", "[MM] axisY: not read by the driver: axisY belongs in [device]"},
        {"[device]\nname=COM3\n", "[device] name: not read by the driver: name belongs in [port]"},
        {"[xevice]\nnumber=3\n",
         "[xevice] number: not read by the driver: number belongs in [device]"},
        {"[port]\nanme=COM3\n", "[port] anme: not read by the driver: did you mean [port] name?"},
        {"[device]\nnumebr=3\n",
         "[device] numebr: not read by the driver: did you mean [device] number?"},
        {"[device]\naxiYs=3\n",
         "[device] axiYs: not read by the driver: did you mean [device] axisY?"},
        {"[device]\nxaisX=3\n",
         "[device] xaisX: not read by the driver: did you mean [device] axisX?"},
        {"[device]\nNUMBR=3\n",
         "[device] NUMBR: not read by the driver: did you mean [device] number?"},
        {"[device]\naxisZ=3\n",
         "[device] axisZ: not read by the driver: did you mean [device] axisX or [device] "
         "axisY?"},
        // Two edits from a name of four to seven letters, one from a shorter folded name.
        {"[device]\nnmbr=3\n",
         "[device] nmbr: not read by the driver: it is none of the "
         "driver's keys"},
        {"[port]\nnm=COM3\n", "[port] nm: not read by the driver: it is none of the driver's keys"},
        {"[port]\nbuadrtae=9600\n",
         "[port] buadrtae: not read by the driver: did you mean [port] baudrate?"},
        {"[xevice]\n", "[xevice]: not read by the driver: it reads only [port], [device] and [MM]"},
        {"[Device]\nNumber=3\n", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::vector<StrayKey> strays = FindStrayKeys(ListIni(r.file));
        if (r.line == nullptr) {
            EXPECT_TRUE(strays.empty());
            continue;
        }
        ASSERT_FALSE(strays.empty());
        EXPECT_EQ(StrayLines(strays.back(), true).front(), r.line);
    }
    const std::vector<StrayKey> moved = FindStrayKeys(ListIni("[MM]\naxisY=4\n"));
    EXPECT_EQ(StrayLines(moved.back(), false).back(),
              "  [device] axisY is absent, so the driver uses and writes its default \"1\" "
              "instead. Fix: move the line into [device].");
    // Between two keys, neither default is told.
    const std::vector<StrayKey> tie = FindStrayKeys(ListIni("[device]\naxisZ=3\n"));
    EXPECT_EQ(StrayLines(tie.back(), false).size(), 1u);
}

TEST(StrayLines, SaysWhenTheDefaultIsWrittenInstead) {
    const std::vector<StrayKey> strays = FindStrayKeys(ListIni("[MM]\nhome on start-up=never\n"));
    ASSERT_EQ(strays.size(), 1u);
    // The flag says whether the key that was meant is in the file as well. Without it the driver
    // falls back to its default, and a second line spells out the consequence; with it, the first
    // line is enough.
    const std::vector<std::string> absent = StrayLines(strays[0], false);
    ASSERT_EQ(absent.size(), 2u);
    EXPECT_EQ(absent[0],
              "[MM] home on start-up: not read by the driver: did you mean [MM] home on startup?");
    EXPECT_EQ(absent[1],
              "  [MM] home on startup is absent, so the driver uses and writes its default \"if "
              "necessary\" instead: the stage is homed at the open whenever the controller "
              "reports that it needs homing. Fix: rename the line to \"home on startup\" in [MM].");
    EXPECT_EQ(StrayLines(strays[0], true).size(), 1u);
}

TEST(StrayLines, NoRenameAdvisedForAValueTheKeyWouldRefuse) {
    // "No" is no value of home on startup: the renamed line would stop the load.
    const std::vector<StrayKey> refused = FindStrayKeys(ListIni("[MM]\nHome on statrup=No\n"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value, L"No");
    EXPECT_NE(RefusedValue(refused[0]), "");
    const std::vector<std::string> lines = StrayLines(refused[0], false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].find("Fix: rename"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Its value \"No\" would be refused there ("), std::string::npos)
        << lines[1];
    ondak::SettingKey key = ondak::SettingKey::PortName;
    std::wstring value;
    EXPECT_FALSE(StrayFix(refused[0], false, L"", &key, &value));  // no rename into a refusal
    // With the key present, the fix removes the line and keeps the key's own value.
    ASSERT_TRUE(StrayFix(refused[0], true, L"always", &key, &value));
    EXPECT_EQ(key, ondak::SettingKey::HomeOnStartup);
    EXPECT_EQ(value, L"always");
    // A value the key takes keeps the rename advice; so does a number key's good value.
    for (const char* file : {"[MM]\nHome on statrup=never\n", "[device]\nnumbr=7\n"}) {
        const std::vector<StrayKey> fine = FindStrayKeys(ListIni(file));
        ASSERT_EQ(fine.size(), 1u) << file;
        EXPECT_EQ(RefusedValue(fine[0]), "") << file;
        EXPECT_NE(StrayLines(fine[0], false).back().find("Fix: rename"), std::string::npos);
        ASSERT_TRUE(StrayFix(fine[0], false, L"", &key, &value)) << file;
        EXPECT_EQ(value, fine[0].value);
    }
}

}  // namespace
}  // namespace setupkit
