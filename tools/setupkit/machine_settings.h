// The machine settings: the values IT gives for every user of this PC (the MSI's
// properties, `config set --all-users`, the window's "Save for all users of this PC"),
// stored once for the PC where only administrators can change them and every user can
// read them, with a number that grows with every change; and what each user's own
// process received of them. Each user's settings file takes them only from that user's
// own process (machine_flow.h): nothing running with rights over other users writes below
// their profiles.
//
// This file is the logic, without a platform call: the numbers, what differs, which
// values are the user's own, the reminder line. The store is an interface; the registry's
// is machine_store.h, the tests have a fake.
#pragma once

#include <string>
#include <vector>

#include "config/rules.h"
#include "setupkit/settings_file.h"
#include "setupkit/settings_write.h"

namespace setupkit {

// The label of the window's button that takes them, named in the reminder line too.
inline constexpr char kTakeMachineLabel[] = "Take this PC's settings";
// The console's way to take them.
inline constexpr char kTakeMachineCommand[] = "stagecheck config set --from-machine";

struct SettingValues {
    bool present[ondak::kSettingKeyCount] = {};
    std::wstring text[ondak::kSettingKeyCount];
};

struct MachineSettings {
    unsigned long number = 0;  // 0: no machine settings on this PC
    SettingValues values;
};

// What one user's own process last did with the machine settings.
struct Received {
    unsigned long number = 0;        // the number last applied (or found already held); 0: never
    SettingValues values;            // the machine settings' values then
    unsigned long failedNumber = 0;  // the number whose apply failed last; 0: none
    std::string failure;             // why it failed
};

// Where the machine settings and each user's record of them are kept.
class MachineStore {
  public:
    virtual ~MachineStore() = default;
    // False (with *problem) when they cannot be read; number 0 when there are none.
    virtual bool ReadMachine(MachineSettings* out, std::string* problem) = 0;
    // Stores them, with the per-user set-up at sign-in following the number.
    virtual bool WriteMachine(const MachineSettings& settings, std::string* problem) = 0;
    // Removes them and the per-user set-up entry (the product's removal).
    virtual bool RemoveMachine(std::string* problem) = 0;
    // The running user's own record.
    virtual Received ReadReceived() = 0;
    virtual bool WriteReceived(const Received& received, std::string* problem) = 0;
};

// `old` with `values` set; the number one higher when any value changed (*changed).
MachineSettings WithValues(const MachineSettings& old, const std::vector<KeyValue>& values,
                           bool* changed);

// The values given, in the order of the driver's table.
std::vector<KeyValue> ValuesOf(const SettingValues& values);

// What a user's file makes of each machine value.
enum class Holding {
    NotGiven,  // the machine settings do not set this key
    Holds,     // the file holds the machine value
    Differs,   // it does not, and the user has not received this value
    Theirs,    // the user received this very value and changed it since: their own
};

struct UserView {
    bool received = false;  // the user's process received the latest number
    bool failed = false;    // applying the latest number failed: Received::failure
    Holding keys[ondak::kSettingKeyCount] = {};
};

UserView Compare(const MachineSettings& machine, const Received& received,
                 const StoredSettings& file);

// The keys an apply writes: every value that differs; with `keepTheirs` (the apply at
// sign-in) not the user's own, else those too (an apply the user asked for).
std::vector<KeyValue> ToApply(const MachineSettings& machine, const UserView& view,
                              bool keepTheirs);

// The one line the tools show a user whose file has not received the latest machine
// settings: which values differ and how to take them, or why applying them failed. Empty
// when there is nothing to say.
std::string ReminderLine(const MachineSettings& machine, const Received& received,
                         const StoredSettings& file);

// ReminderLine from the store, for the user whose file holds `own`; "" when the machine
// settings cannot be read (a tool starts all the same).
std::string MachineReminder(MachineStore& store, const StoredSettings& own);

// "machine settings of this PC (number 3): port.name = COM4, device.number = 7", or that
// there are none.
std::string MachineLine(const MachineSettings& machine);

// Whether another profile's file holds the machine settings, in one line, for an
// administrator's view (which cannot know what that user received).
std::string HoldsLine(const MachineSettings& machine, const StoredSettings& file);

}  // namespace setupkit
