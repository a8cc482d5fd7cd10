/*
 * Carries settings meant for the whole PC from a caller into a MachineStore, and from there into
 * the running user's own settings file. Storing reads the current settings, lays the new values
 * over them, has the result judged, and writes only when the outcome differs from the store.
 * Applying compares the stored settings with the user's record and file, writes the keys that need
 * it and then updates the record, on which later applies and the reminder rely. SetForAllUsers
 * runs the two in that order; ViewAllUsers only reads.
 */
#include "setupkit/machine_flow.h"

#include <algorithm>

#include "setupkit/exit_status.h"
#include "setupkit/profiles.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

// The path the driver's boxes name in a refusal of a machine value: each user's own file.
const wchar_t kEveryUsersFile[] = L"%APPDATA%\\Ondak Technologies\\MetaMorph.ini";

std::string Listed(const std::vector<KeyValue>& values) {
    std::string out;
    for (const KeyValue& v : values) {
        out += (out.empty() ? "" : ", ") + KeyName(v.key) + " = " + Utf8(v.value);
    }
    return out;
}

std::string Number(unsigned long n) {
    return "(number " + std::to_string(n) + ")";
}

SetOutcome Failed(const std::string& why) {
    SetOutcome out;
    out.status = kExitNotWritten;
    out.errors.push_back(why);
    return out;
}

// Absent keys compare equal whatever text they still carry, since only the text of a present key
// counts.
bool Same(const MachineSettings& a, const MachineSettings& b) {
    if (a.number != b.number) return false;
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        if (a.values.present[i] != b.values.present[i]) return false;
        if (a.values.present[i] && a.values.text[i] != b.values.text[i]) return false;
    }
    return true;
}

}  // namespace

SetOutcome StoreMachineSettings(const std::vector<KeyValue>& values, MachineStore& store,
                                bool check, Face face, const MachineSettings* base) {
    MachineSettings stored;
    std::string problem;
    if (!store.ReadMachine(&stored, &problem)) return Failed(problem + ": nothing stored");
    // With a `base`, the store may have been emptied since it was read. Base number 3 with no
    // changed value gives `next` number 3 while `stored` has number 0, so Same below is false and
    // the settings are written back under 3.
    const MachineSettings& old = base != nullptr ? *base : stored;
    bool changed = false;
    const MachineSettings next = WithValues(old, values, &changed);

    // Judged as each user's driver will read a file holding them: the other axis is the
    // machine settings' own, as the file will hold it once they are applied.
    StoredSettings around;
    around.path = kEveryUsersFile;
    around.exists = true;
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        around.present[i] = next.values.present[i];
        around.text[i] = next.values.text[i];
    }
    SetOutcome out = JudgeValues(values, around, face);
    if (out.status != kExitOk) {
        out.errors.push_back("nothing stored: the machine settings of this PC are unchanged");
        return out;
    }
    // After an accepted judgement `errors` holds only notes. They are put aside here and added
    // back at the end for a check, an unchanged store and a write alike; a failed write returns
    // without them.
    const std::vector<std::string> notes = out.errors;
    out.errors.clear();
    if (check) {
        out.lines.push_back(changed ? "check: would store as the machine settings of this PC " +
                                          Number(next.number) + ": " + Listed(values)
                                    : "check: unchanged, the machine settings of this PC " +
                                          Number(old.number) + " already hold these values");
        out.lines.push_back("check: nothing written");
    } else if (next.number == 0 || Same(next, stored)) {
        // A `next` number of 0 means nothing was changed on settings that never had a number, so
        // no empty set is stored.
        out.lines.push_back("unchanged: the machine settings of this PC " + Number(old.number) +
                            " already hold these values");
    } else if (!store.WriteMachine(next, &problem)) {
        return Failed(problem + ": the machine settings of this PC are unchanged");
    } else {
        // When nothing changed but the store had lost its content, the whole set was written, so
        // all of it is listed and not just the values given.
        out.lines.push_back("stored as the machine settings of this PC " + Number(next.number) +
                            ": " + Listed(changed ? values : ValuesOf(next.values)));
        out.lines.push_back(
            ("  every user's own settings file takes them at that user's next sign-in, or "
             "with \"" +
             Point(kTakeMachineCommand, kTakeMachineLabel) + "\"" + Point("", OnSettingsTab()))
                .In(face));
    }
    for (const std::string& n : notes) out.errors.push_back(n);
    return out;
}

SetOutcome ApplyMachineSettings(MachineStore& store, bool keepTheirs, Face face) {
    SetOutcome out;
    out.status = kExitOk;
    MachineSettings machine;
    std::string problem;
    if (!store.ReadMachine(&machine, &problem)) return Failed(problem + ": nothing written");
    if (machine.number == 0) {
        out.lines.push_back("no machine settings on this PC: nothing to take");
        return out;
    }
    Received received = store.ReadReceived();
    // A number already received ends a sign-in apply here. An apply the user asked for goes on to
    // compare the file, so it can put back values the user changed after receiving them.
    if (keepTheirs && received.number >= machine.number) {
        out.lines.push_back("your settings file received the machine settings " +
                            Number(machine.number) + " already: nothing written");
        return out;
    }
    const SettingsPlace own = OwnSettings();
    const StoredSettings stored = ReadStoredSettings(own);
    // Example at sign-in: the record has number 2 with port.name COM4, the user has since chosen
    // COM5, and number 3 changes only device.number. The port is then the user's own and is left
    // out; the device number is written.
    const std::vector<KeyValue> values =
        ToApply(machine, Compare(machine, received, stored), keepTheirs);
    if (!values.empty()) {
        // This replaces the whole outcome, so from here on the status and errors are those of the
        // file writer.
        out = SetSettingsAt(values, {own}, false, face);
        if (out.status != kExitOk) {
            // Only the failure fields change. The record keeps the number and values last applied,
            // so a number not yet received stays so and the next sign-in apply tries it again.
            received.failedNumber = machine.number;
            received.failure =
                out.errors.empty() ? std::string("it could not be written") : out.errors.front();
            store.WriteReceived(received, &problem);
            out.errors.insert(out.errors.begin(), "the machine settings of this PC " +
                                                      Number(machine.number) +
                                                      " were not applied to your settings file:");
            return out;
        }
        out.lines.insert(out.lines.begin(),
                         "the machine settings of this PC " + Number(machine.number) + " applied:");
    } else {
        out.lines.push_back("your settings file holds the machine settings " +
                            Number(machine.number) + " already: nothing written");
    }
    // All machine values are recorded, also those left out as the user's own: as long as the
    // machine value stays the same, Compare goes on reporting such a key as theirs. The failure of
    // an earlier try is wiped.
    received.number = machine.number;
    received.values = machine.values;
    received.failedNumber = 0;
    received.failure.clear();
    // The file already holds the values at this point, so a record that cannot be written is only
    // a note and the status stays kExitOk.
    if (!store.WriteReceived(received, &problem)) out.errors.push_back("note: " + problem);
    return out;
}

// The user's file is touched only once the store step has succeeded, and not on a check. The apply
// runs with keepTheirs false because this user has just asked for the values, so their own
// differing ones give way.
SetOutcome SetForAllUsers(const std::vector<KeyValue>& values, bool check, Face face) {
    MachineStore& store = RegistryStore();
    SetOutcome out = StoreMachineSettings(values, store, check, face);
    if (out.status != kExitOk || check) return out;
    // The running user's own file, in the same run.
    const SetOutcome own = ApplyMachineSettings(store, false, face);
    for (const std::string& l : own.lines) out.lines.push_back(l);
    for (const std::string& e : own.errors) {
        // The notes on the values were told once already.
        if (std::find(out.errors.begin(), out.errors.end(), e) == out.errors.end()) {
            out.errors.push_back(e);
        }
    }
    // The apply decides the final status: values stored for the PC but not written to the user's
    // own file come back as a failure, with the lines of the store step still in place.
    out.status = own.status;
    return out;
}

std::string MachineReminder() {
    return MachineReminder(RegistryStore(), ReadStoredSettings());
}

// Stops in stages: unreadable machine settings leave only `problem` set, while a failed profile
// listing still returns the machine line.
AllUsersView ViewAllUsers(MachineStore& store) {
    AllUsersView view;
    MachineSettings machine;
    if (!store.ReadMachine(&machine, &view.problem)) return view;
    view.machine = MachineLine(machine);
    const Profiles profiles = ListProfiles();
    if (!profiles.problem.empty()) {
        view.problem = profiles.problem;
        return view;
    }
    view.counted = profiles.counted;
    for (const SettingsPlace& place : profiles.places) {
        view.profiles.push_back({place, HoldsLine(machine, ReadStoredSettings(place))});
    }
    return view;
}

}  // namespace setupkit
