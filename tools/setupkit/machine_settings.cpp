/*
 * Decides, without touching file or registry itself, what a set of machine settings means for one
 * user's file. Compare is the centre: it sorts each key by machine value, file value and the
 * user's record, and both ToApply and ReminderLine work from its view. WithValues makes the next
 * numbered set, and that number is what tells a user's record apart from the latest settings.
 * HoldsLine does its own simpler comparison, because it has no record of the other user to go by.
 */
#include "setupkit/machine_settings.h"

#include "setupkit/text.h"

namespace setupkit {
namespace {

constexpr int kKeys = ondak::kSettingKeyCount;

// The file's own value of key `i`, when it holds one.
bool FileValue(const StoredSettings& file, int i, std::wstring* value) {
    // A missing file or a folder in its place holds no value, whatever the present flags say. On
    // false `*value` is left untouched, so callers use it only after true.
    if (!file.exists || file.isFolder || !file.present[i]) return false;
    *value = file.text[i];
    return true;
}

std::string Listed(const SettingValues& values) {
    std::string out;
    for (const KeyValue& v : ValuesOf(values)) {
        out += (out.empty() ? "" : ", ") + KeyName(v.key) + " = " + Utf8(v.value);
    }
    return out;
}

std::string Number(const MachineSettings& machine) {
    return "(number " + std::to_string(machine.number) + ")";
}

std::string HowToTake() {
    return std::string("take them with \"") + kTakeMachineCommand + "\" or the window's \"" +
           kTakeMachineLabel + "\"";
}

}  // namespace

// Keys not named in `values` keep their old state; nothing is removed here. A key given twice ends
// with its last value.
MachineSettings WithValues(const MachineSettings& old, const std::vector<KeyValue>& values,
                           bool* changed) {
    MachineSettings next = old;
    bool any = false;
    for (const KeyValue& v : values) {
        const int i = static_cast<int>(v.key);
        // The texts are compared exactly, so 7 and 07 count as different values and raise the
        // number.
        if (next.values.present[i] && next.values.text[i] == v.value) continue;
        next.values.present[i] = true;
        next.values.text[i] = v.value;
        any = true;
    }
    // One step per call, however many values changed: number 3 with two new values becomes 4. The
    // first values ever stored get number 1.
    if (any) ++next.number;
    if (changed != nullptr) *changed = any;
    return next;
}

std::vector<KeyValue> ValuesOf(const SettingValues& values) {
    std::vector<KeyValue> out;
    for (int i = 0; i < kKeys; ++i) {
        if (values.present[i]) out.push_back({static_cast<ondak::SettingKey>(i), values.text[i]});
    }
    return out;
}

// With number 0 each key stays at NotGiven, the zero value of the enum, so ToApply then finds
// nothing to write.
UserView Compare(const MachineSettings& machine, const Received& received,
                 const StoredSettings& file) {
    UserView view;
    if (machine.number == 0) return view;
    view.received = received.number >= machine.number;
    // A failure recorded for an older number does not count: newer settings have not been tried
    // yet.
    view.failed =
        !view.received && received.failedNumber == machine.number && !received.failure.empty();
    for (int i = 0; i < kKeys; ++i) {
        if (!machine.values.present[i]) continue;
        std::wstring own;
        const bool has = FileValue(file, i, &own);
        if (has && own == machine.values.text[i]) {
            // The order of the tests matters. Take a record with COM4 and a file with COM5: a
            // machine value of COM5 is Holds, COM4 is Theirs because the user moved away from it,
            // and COM6 is Differs because this user never received it. A key the user deleted
            // after receiving it is Theirs as well.
            view.keys[i] = Holding::Holds;
        } else if (received.number > 0 && received.values.present[i] &&
                   received.values.text[i] == machine.values.text[i]) {
            view.keys[i] = Holding::Theirs;
        } else {
            view.keys[i] = Holding::Differs;
        }
    }
    return view;
}

// `view` must come from Compare with this same `machine`, since the texts are taken by key index
// without looking at the present flags again.
std::vector<KeyValue> ToApply(const MachineSettings& machine, const UserView& view,
                              bool keepTheirs) {
    std::vector<KeyValue> out;
    for (int i = 0; i < kKeys; ++i) {
        const bool wanted =
            view.keys[i] == Holding::Differs || (!keepTheirs && view.keys[i] == Holding::Theirs);
        if (wanted) out.push_back({static_cast<ondak::SettingKey>(i), machine.values.text[i]});
    }
    return out;
}

// A recorded failure for the latest number goes before the list of differences. Values that are
// the user's own are not listed.
std::string ReminderLine(const MachineSettings& machine, const Received& received,
                         const StoredSettings& file) {
    const UserView view = Compare(machine, received, file);
    if (machine.number == 0 || view.received) return {};
    if (view.failed) {
        return "the machine settings of this PC " + Number(machine) +
               " could not be applied to your settings file: " + received.failure +
               "; once that is mended, " + HowToTake();
    }
    std::string differs;
    for (int i = 0; i < kKeys; ++i) {
        if (view.keys[i] != Holding::Differs) continue;
        std::wstring own;
        const std::string yours = FileValue(file, i, &own) ? Quoted(own) : std::string("absent");
        differs += (differs.empty() ? "" : ", ") + KeyName(static_cast<ondak::SettingKey>(i)) +
                   " = " + Quoted(machine.values.text[i]) + " (yours: " + yours + ")";
    }
    // Reached when the latest number was not received yet but the file already holds its values,
    // or differs only where the user chose so.
    if (differs.empty()) return {};
    return "the machine settings of this PC " + Number(machine) +
           " are not yet in your settings file: " + differs + "; " + HowToTake();
}

std::string MachineReminder(MachineStore& store, const StoredSettings& own) {
    MachineSettings machine;
    std::string problem;
    if (!store.ReadMachine(&machine, &problem)) return {};
    return ReminderLine(machine, store.ReadReceived(), own);
}

std::string MachineLine(const MachineSettings& machine) {
    if (machine.number == 0) return "machine settings of this PC: none";
    return "machine settings of this PC " + Number(machine) + ": " + Listed(machine.values);
}

// The tests run from what rules out reading the file to what it holds, and the first that fits
// gives the line.
std::string HoldsLine(const MachineSettings& machine, const StoredSettings& file) {
    // Another profile's file behind a link is not read, whatever the machine settings.
    if (!file.link.empty()) return "a link: not followed (" + file.link + ")";
    if (machine.number == 0) return "no machine settings to hold";
    if (file.path.empty()) return "no application-data folder: it cannot take them";
    if (file.isFolder) return "a folder in the settings file's place: it cannot take them";
    if (!file.exists) return "no settings file yet: it takes them at the user's next sign-in";
    std::string differs;
    // Without the user's record, a value that user changed on purpose is listed here just like one
    // never received.
    for (int i = 0; i < kKeys; ++i) {
        if (!machine.values.present[i]) continue;
        std::wstring own;
        if (FileValue(file, i, &own) && own == machine.values.text[i]) continue;
        differs += (differs.empty() ? "" : ", ") + KeyName(static_cast<ondak::SettingKey>(i)) +
                   " " + (FileValue(file, i, &own) ? Quoted(own) : std::string("absent"));
    }
    if (differs.empty()) return "holds the machine settings " + Number(machine);
    return "does not hold them yet: " + differs;
}

}  // namespace setupkit
