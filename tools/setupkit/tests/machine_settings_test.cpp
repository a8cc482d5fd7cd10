// The machine settings' logic: numbers, what differs, the user's own values, the lines.
#include "setupkit/machine_settings.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

using ondak::SettingKey;

constexpr int kPort = static_cast<int>(SettingKey::PortName);
constexpr int kDevice = static_cast<int>(SettingKey::DeviceNumber);

// A store in memory, as the registry's would hold it.
class FakeStore final : public MachineStore {
  public:
    MachineSettings machine;
    Received received;
    bool unreadable = false;
    bool ReadMachine(MachineSettings* out, std::string* problem) override {
        if (unreadable) {
            *problem = "access denied";
            return false;
        }
        *out = machine;
        return true;
    }
    bool WriteMachine(const MachineSettings& s, std::string*) override {
        machine = s;
        return true;
    }
    bool RemoveMachine(std::string*) override {
        machine = MachineSettings();
        return true;
    }
    Received ReadReceived() override { return received; }
    bool WriteReceived(const Received& r, std::string*) override {
        received = r;
        return true;
    }
};

StoredSettings File(const wchar_t* port, const wchar_t* device) {
    StoredSettings f;
    f.path = L"C:\\users\\ana\\AppData\\Roaming\\Ondak Technologies\\MetaMorph.ini";
    f.exists = true;
    f.present[kPort] = port != nullptr;
    if (port != nullptr) f.text[kPort] = port;
    f.present[kDevice] = device != nullptr;
    if (device != nullptr) f.text[kDevice] = device;
    return f;
}

MachineSettings Given(std::vector<KeyValue> values) {
    return WithValues(MachineSettings(), values, nullptr);
}

TEST(MachineSettings, TheNumberGrowsWithEveryChangeOnly) {
    bool changed = false;
    MachineSettings m = WithValues(MachineSettings(), {{SettingKey::PortName, L"COM4"}}, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(m.number, 1u);
    m = WithValues(m, {{SettingKey::PortName, L"COM4"}}, &changed);  // the same again
    EXPECT_FALSE(changed);
    EXPECT_EQ(m.number, 1u);
    m = WithValues(m, {{SettingKey::DeviceNumber, L"7"}}, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(m.number, 2u);
    // Keys given earlier are kept; the new ones added, in the driver's order.
    const std::vector<KeyValue> all = ValuesOf(m.values);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].key, SettingKey::PortName);
    EXPECT_EQ(all[1].key, SettingKey::DeviceNumber);
    EXPECT_EQ(all[1].value, L"7");
}

TEST(MachineSettings, WhatAUsersFileMakesOfThem) {
    MachineSettings m = Given({{SettingKey::PortName, L"COM4"}, {SettingKey::DeviceNumber, L"7"}});
    m.number = 3;
    Received never;
    Received gotPort;  // received COM4 at number 2, before the device number was given
    gotPort.number = 2;
    gotPort.values.present[kPort] = true;
    gotPort.values.text[kPort] = L"COM4";
    Received gotOldPort = gotPort;  // received COM3, which IT has changed since
    gotOldPort.values.text[kPort] = L"COM3";
    struct Case {
        const char* what;
        const Received* received;
        StoredSettings file;
        Holding port, device;
        std::size_t applied, appliedAsked;  // keys written at sign-in, and when asked
    } cases[] = {
        {"never received, file empty", &never, File(nullptr, nullptr), Holding::Differs,
         Holding::Differs, 2, 2},
        {"never received, file holds them", &never, File(L"COM4", L"7"), Holding::Holds,
         Holding::Holds, 0, 0},
        {"changed the port after receiving it", &gotPort, File(L"COM5", nullptr), Holding::Theirs,
         Holding::Differs, 1, 2},
        {"IT changed the port since", &gotOldPort, File(L"COM3", L"7"), Holding::Differs,
         Holding::Holds, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserView v = Compare(m, *c.received, c.file);
        EXPECT_FALSE(v.received);
        EXPECT_EQ(v.keys[kPort], c.port);
        EXPECT_EQ(v.keys[kDevice], c.device);
        EXPECT_EQ(v.keys[static_cast<int>(SettingKey::BaudRate)], Holding::NotGiven);
        EXPECT_EQ(ToApply(m, v, true).size(), c.applied);
        EXPECT_EQ(ToApply(m, v, false).size(), c.appliedAsked);
    }
}

TEST(MachineSettings, TheReminderSaysWhatDiffersAndHowToTakeThem) {
    FakeStore store;
    EXPECT_EQ(MachineReminder(store, File(L"COM1", nullptr)), "");  // none on this PC
    store.machine = Given({{SettingKey::PortName, L"COM4"}, {SettingKey::DeviceNumber, L"7"}});
    const std::string line = MachineReminder(store, File(L"COM1", L"7"));
    EXPECT_EQ(line,
              "the machine settings of this PC (number 1) are not yet in your settings file: "
              "port.name = \"COM4\" (yours: \"COM1\"); take them with \"stagecheck config set "
              "--from-machine\" or the window's \"Take this PC's settings\"");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(MachineReminder(store, File(L"COM4", L"7")), "");  // holds them already

    // Received: whatever the file holds since is the user's own.
    store.received.number = 1;
    store.received.values = store.machine.values;
    EXPECT_EQ(MachineReminder(store, File(L"COM9", L"2")), "");
    // A new number: only the changed value is reminded of; the port stays theirs.
    store.machine = WithValues(store.machine, {{SettingKey::DeviceNumber, L"8"}}, nullptr);
    const std::string next = MachineReminder(store, File(L"COM9", L"2"));
    EXPECT_NE(next.find("(number 2)"), std::string::npos);
    EXPECT_NE(next.find("device.number = \"8\" (yours: \"2\")"), std::string::npos);
    EXPECT_EQ(next.find("port.name"), std::string::npos);

    // An apply that failed: the reason, until it is mended.
    store.received.failedNumber = 2;
    store.received.failure = "the file is read-only";
    EXPECT_NE(MachineReminder(store, File(L"COM9", L"2"))
                  .find("could not be applied to your settings file: the file is read-only; "
                        "once that is mended, take them"),
              std::string::npos);

    store.unreadable = true;  // a tool starts all the same, without a line
    EXPECT_EQ(MachineReminder(store, File(L"COM9", L"2")), "");
}

TEST(MachineSettings, TheAdministratorsLines) {
    const MachineSettings none;
    EXPECT_EQ(MachineLine(none), "machine settings of this PC: none");
    MachineSettings m = Given({{SettingKey::PortName, L"COM4"}, {SettingKey::DeviceNumber, L"7"}});
    EXPECT_EQ(MachineLine(m),
              "machine settings of this PC (number 1): port.name = COM4, "
              "device.number = 7");
    EXPECT_EQ(HoldsLine(m, File(L"COM4", L"7")), "holds the machine settings (number 1)");
    EXPECT_EQ(HoldsLine(m, File(L"COM4", nullptr)), "does not hold them yet: device.number absent");
    StoredSettings missing = File(nullptr, nullptr);
    missing.exists = false;
    EXPECT_EQ(HoldsLine(m, missing),
              "no settings file yet: it takes them at the user's next sign-in");
    StoredSettings folder = File(nullptr, nullptr);
    folder.isFolder = true;
    EXPECT_EQ(HoldsLine(m, folder), "a folder in the settings file's place: it cannot take them");
    // Another profile's file behind a link was not read: said so, with or without machine
    // settings, never as if it held (or lacked) them.
    StoredSettings linked = File(L"COM4", L"7");
    linked.link = "MetaMorph.ini leads to C:\\ProgramData\\secret.ini (a link)";
    const std::string notFollowed =
        "a link: not followed (MetaMorph.ini leads to C:\\ProgramData\\secret.ini (a link))";
    EXPECT_EQ(HoldsLine(m, linked), notFollowed);
    EXPECT_EQ(HoldsLine(none, linked), notFollowed);
}

}  // namespace
}  // namespace setupkit
