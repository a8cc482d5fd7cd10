// LoadSettings: defaults and their write-back, validation order and the boxes.
#include "config/settings.h"

#include <string>
#include <vector>

#include "common/texts.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

// A row of a table calls Again() first, then fills the file, then calls Load(). Done in another
// order, the fresh machine would discard what the row had set up.
class LoadSettingsTest : public FakeTest {
  protected:
    void SetUp() override { Again(); }
    // A fresh machine with the settings folder, for each row of a table.
    void Again() {
        Fresh();
        // The folder exists but the file holds no keys yet, so a load straight after this one
        // finds each key missing. Without the folder the file could not be created.
        f.folders.insert(f.appData + "\\Ondak Technologies");
    }

    // Returns 1 when the settings were loaded and 0 when a box was shown instead. The path is held
    // in a variable so that its characters stay valid during the call.
    int Load() {
        const std::u16string path = fake::Widen(f.ConfigPath());
        return LoadSettings(path.c_str());
    }

    // The profile calls in order: "R" text read, "I" integer read, "W" write.
    std::vector<std::string> ProfileCalls() const {
        // Reads appear as "section/key" and writes as "section/key=value", in one list, so that a
        // write can be seen to follow its own read. Other platform calls, such as opening the
        // file, are left out.
        std::vector<std::string> out;
        for (const auto& e : f.journal) {
            if (e.call == Call::GetPrivateProfileStringW) out.push_back("R " + e.detail);
            if (e.call == Call::GetPrivateProfileIntW) out.push_back("I " + e.detail);
            if (e.call == Call::WritePrivateProfileStringW) out.push_back("W " + e.detail);
        }
        return out;
    }

    // Port, rate, device, X axis, Y axis and home mode, with blanks between. The mode is its
    // number: 0 for "always" and 1 for "if necessary", so a file of defaults reads "COM1 115200 1
    // 2 1 1".
    static std::string Describe(const DriverSettings& s) {
        return fake::Narrow(s.portName) + " " + std::to_string(s.baudRate) + " " +
               std::to_string(s.deviceNumber) + " " + std::to_string(s.axisX) + " " +
               std::to_string(s.axisY) + " " + std::to_string(static_cast<int>(s.homeMode));
    }

    // The value of "section/key" in the file.
    std::string Value(const std::string& name) {
        // The name is split at its first '/', so a section name must not contain one. A key that
        // is present but empty comes back as "", which keeps it apart from "<absent>".
        const auto slash = name.find('/');
        const std::string* v = f.ConfigFile().Find(name.substr(0, slash), name.substr(slash + 1));
        return v == nullptr ? "<absent>" : *v;
    }
};

// A complete, valid file in which no value is a default, and what it loads as.
Config ValidFile() {
    // The home mode is not listed here, so it is the one ValidSettings supplies. As the other five
    // differ from their defaults, a default that slips in where the file has a value shows up in
    // the loaded text.
    return ValidSettings({{"port/name", "COM3"},
                          {"port/baudrate", "9600"},
                          {"device/number", "4"},
                          {"device/axisX", "3"},
                          {"device/axisY", "5"}});
}
// Must change together with ValidFile(). The last number is the home mode.
constexpr const char* kValidLoaded = "COM3 9600 4 3 5 2";

// `config` with "section/key" set to `value`; a null value removes the key.
Config With(Config config, const std::string& key, const char* value) {
    // The file is taken by value, so calls can be nested to change several keys and the original
    // stays as it was. An empty text is not the same as null: the key is then kept, without a
    // value.
    if (value == nullptr) {
        config.erase(key);
    } else {
        config[key] = value;
    }
    return config;
}

TEST_F(LoadSettingsTest, FreshFileReceivesEveryDefaultInOrder) {
    EXPECT_EQ(Load(), 1);
    // Sections and keys stand in the order in which they were written, so this text pins the order
    // of the write-back too.
    EXPECT_EQ(f.ConfigFile().Text(),
              "[port]\r\nname=COM1\r\nbaudrate=115200\r\n[device]\r\nnumber=1\r\naxisX=2\r\naxisY="
              "1\r\n[MM]\r\nhome on startup=if necessary\r\n");
    // Each default is written right after its key was found missing and before the next key is
    // read. A load that fails later has therefore already left the earlier defaults in the file.
    EXPECT_EQ(ProfileCalls(),
              (std::vector<std::string>{
                  "R port/name", "W port/name=COM1", "I port/baudrate", "W port/baudrate=115200",
                  "I device/number", "W device/number=1", "I device/axisX", "W device/axisX=2",
                  "I device/axisY", "W device/axisY=1", "R MM/home on startup",
                  "W MM/home on startup=if necessary"}));
    // The record holds the same values that went into the file: a default takes effect in the load
    // that writes it, with no second load needed.
    EXPECT_EQ(Describe(Settings()), "COM1 115200 1 2 1 1");
    EXPECT_TRUE(f.boxes.empty());
    // The file is opened once, read-write, unshared, open-or-create, and closed again.
    EXPECT_EQ(Calls(Call::CreateFileW),
              std::vector<std::string>{f.ConfigPath() +
                                       " access=3221225472 share=0 disposition=4 attributes=128"});
    EXPECT_TRUE(f.openHandles.empty());
}

TEST_F(LoadSettingsTest, CompleteValidFileIsReadAndNothingWritten) {
    const struct {
        Config file;
        const char* loaded;
    } rows[] = {
        {With(ValidFile(), "MM/home on startup", "always"), "COM3 9600 4 3 5 0"},
        {With(ValidFile(), "MM/home on startup", "if necessary"), "COM3 9600 4 3 5 1"},
        {ValidFile(), kValidLoaded},
        // The highest device and axis numbers are valid.
        {With(With(ValidFile(), "device/number", "99"), "device/axisX", "9"), "COM3 9600 99 9 5 2"},
        {With(ValidFile(), "device/axisY", "9"), "COM3 9600 4 3 9 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.loaded);
        Again();
        WriteSettings(row.file);
        // Taken after the row's file is written and before the load. With the write count below,
        // it shows that a complete file is neither changed nor rewritten with equal values.
        const std::string before = f.ConfigFile().Text();
        EXPECT_EQ(Load(), 1);
        EXPECT_EQ(Describe(Settings()), row.loaded);
        EXPECT_EQ(Count(Call::WritePrivateProfileStringW), 0u);
        EXPECT_EQ(f.ConfigFile().Text(), before);
        EXPECT_TRUE(f.boxes.empty());
    }
}

TEST_F(LoadSettingsTest, MissingEmptyOrZeroValuesTakeTheirDefault) {
    // The integer read gives 0 for an absent key, an empty value, "abc" and "0" alike, so all four
    // count as missing. Each row spoils one key of the valid file, and the other five must load
    // unchanged.
    const struct {
        const char* key;
        const char* value;  // as in the file; null: absent
        // The one write the load may make. It replaces what the key held, so "abc" or "0" does not
        // remain in the file.
        const char* written;
        const char* loaded;
    } rows[] = {
        {"port/name", nullptr, "port/name=COM1", "COM1 9600 4 3 5 2"},
        {"port/name", "", "port/name=COM1", "COM1 9600 4 3 5 2"},
        {"port/baudrate", "", "port/baudrate=115200", "COM3 115200 4 3 5 2"},
        {"port/baudrate", "0", "port/baudrate=115200", "COM3 115200 4 3 5 2"},
        {"port/baudrate", "abc", "port/baudrate=115200", "COM3 115200 4 3 5 2"},
        {"device/number", nullptr, "device/number=1", "COM3 9600 1 3 5 2"},
        {"device/number", "0", "device/number=1", "COM3 9600 1 3 5 2"},
        {"device/number", "abc", "device/number=1", "COM3 9600 1 3 5 2"},
        {"device/axisX", "", "device/axisX=2", "COM3 9600 4 2 5 2"},
        {"device/axisY", "0", "device/axisY=1", "COM3 9600 4 3 1 2"},
        {"MM/home on startup", "", "MM/home on startup=if necessary", "COM3 9600 4 3 5 1"},
        {"MM/home on startup", nullptr, "MM/home on startup=if necessary", "COM3 9600 4 3 5 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + (row.value ? row.value : "<absent>"));
        Again();
        WriteSettings(With(ValidFile(), row.key, row.value));
        EXPECT_EQ(Load(), 1);
        EXPECT_EQ(Describe(Settings()), row.loaded);
        EXPECT_EQ(Calls(Call::WritePrivateProfileStringW), std::vector<std::string>{row.written});
        EXPECT_TRUE(f.boxes.empty());
    }
}

TEST_F(LoadSettingsTest, PortNameIsCutTo31CharactersAndNotRewritten) {
    // 4 + 36 = 40 characters, of which the record keeps 31: "COM-" and 27 of the x's. A name that
    // is too long is not treated as missing, so the file keeps all 40 and no default is written.
    const std::string name40 = "COM-" + std::string(36, 'x');
    WriteSettings(With(ValidFile(), "port/name", name40.c_str()));
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(fake::Narrow(Settings().portName), name40.substr(0, 31));
    EXPECT_EQ(Value("port/name"), name40);
    EXPECT_EQ(Count(Call::WritePrivateProfileStringW), 0u);
}

// The first failing check ends the load: the keys after it are neither read nor written,
// the missing keys before it have been written, and the rejected value stays in the file.
TEST_F(LoadSettingsTest, FirstFailingCheckShowsItsBoxAndEndsTheLoad) {
    // For rows that give a device number and nothing else: port and rate are missing and receive
    // their defaults, then the number is read and rejected, so no write follows it.
    const std::vector<std::string> upToNumber = {"R port/name", "W port/name=COM1",
                                                 "I port/baudrate", "W port/baudrate=115200",
                                                 "I device/number"};
    const struct {
        // Keys left out of a row before the failing one receive their defaults. In the second row
        // the rate of 300 does not end the load; the device number after it does.
        Config file;
        // The inner message, which the box wraps together with the file's path. The home mode is
        // quoted as it was read, cut to 15 characters: "if necessary, please" appears as "if
        // necessary, p".
        std::string problem;
        // The list ends with the failing key. A missing Y axis first gets its default written and
        // is then compared: with X at 1 the default of 1 makes the two identical, so "W
        // device/axisY=1" comes last.
        std::vector<std::string> calls;
    } rows[] = {
        {{{"device/number", "100"}}, Fill(text::kBadDeviceNumber, {"100"}), upToNumber},
        {{{"port/name", "COM2"}, {"port/baudrate", "300"}, {"device/number", "-1"}},
         Fill(text::kBadDeviceNumber, {"-1"}),
         {"R port/name", "I port/baudrate", "I device/number"}},
        // Ten digits, and the most negative value, in full.
        {{{"device/number", "1234567890"}},
         "Invalid device number \"1234567890\".\nValid device numbers are 1-99.",
         upToNumber},
        {{{"device/number", "-2147483648"}},
         "Invalid device number \"-2147483648\".\nValid device numbers are 1-99.",
         upToNumber},
        {{{"device/axisX", "10"}},
         Fill(text::kBadAxisNumber, {"10"}),
         {"R port/name", "W port/name=COM1", "I port/baudrate", "W port/baudrate=115200",
          "I device/number", "W device/number=1", "I device/axisX"}},
        {With(ValidFile(), "device/axisY", "10"),
         Fill(text::kBadAxisNumber, {"10"}),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY"}},
        {With(With(ValidFile(), "device/axisX", "3"), "device/axisY", "3"),
         N(text::kIdenticalAxes),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY"}},
        {With(With(ValidFile(), "device/axisX", "1"), "device/axisY", nullptr),
         N(text::kIdenticalAxes),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY",
          "W device/axisY=1"}},
        {With(ValidFile(), "MM/home on startup", "Always"),
         Fill(text::kBadHomeMode, {"Always"}),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY",
          "R MM/home on startup"}},
        {With(ValidFile(), "MM/home on startup", "NEVER"),
         Fill(text::kBadHomeMode, {"NEVER"}),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY",
          "R MM/home on startup"}},
        {With(ValidFile(), "MM/home on startup", "if necessary, please"),
         Fill(text::kBadHomeMode, {"if necessary, p"}),
         {"R port/name", "I port/baudrate", "I device/number", "I device/axisX", "I device/axisY",
          "R MM/home on startup"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.problem);
        Again();
        WriteSettings(row.file);
        EXPECT_EQ(Load(), 0);
        EXPECT_EQ(ProfileCalls(), row.calls);
        ExpectBoxes(
            {{Fill(text::kConfigProblem, {row.problem, f.ConfigPath()}), text::kConfigCaption}});
        // Goes over the row's own keys, the rejected one among them; the defaults added for
        // missing keys are covered by the call list above.
        for (const auto& [key, value] : row.file) EXPECT_EQ(Value(key), value) << key;
    }
    // Relies on the row with this value being the last of the table, since the machine still holds
    // its file. The box showed 15 characters of it, yet the file keeps the whole text.
    EXPECT_EQ(Value("MM/home on startup"), "if necessary, please");
}

TEST_F(LoadSettingsTest, FileThatCannotBeOpenedForWritingIsReportedAndNoKeyRead) {
    const struct {
        const char* what;
        // A function rather than a ready state, because the obstacle has to be set up after
        // Again() has made the machine new. The lambdas capture nothing and so convert to a plain
        // function pointer.
        void (*arrange)(FakeOs&);
    } rows[] = {
        {"read-only file", [](FakeOs& f) { f.ConfigFile().readOnly = true; }},
        {"no folder", [](FakeOs& f) { f.folders.clear(); }},
        {"held by another process", [](FakeOs& f) { f.lockedFiles.insert(f.ConfigPath()); }},
        {"platform refuses", [](FakeOs& f) { f.FailNth(Call::CreateFileW); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Again();
        row.arrange(f);
        EXPECT_EQ(Load(), 0);
        // This box has a null caption, unlike the boxes for rejected values, which carry
        // kConfigCaption.
        ExpectBoxes(
            {{"Could not access Ondak stage configuration file " + f.ConfigPath(), nullptr}});
        // The file is opened for writing before the first key is read, so a file that could not
        // take the defaults is reported without a profile call.
        EXPECT_TRUE(ProfileCalls().empty());
        EXPECT_TRUE(f.openHandles.empty());
    }
}

}  // namespace
}  // namespace ondak::testing
