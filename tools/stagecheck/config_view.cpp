/*
 * Prints what the driver would make of a stored settings file, for the running user or for each
 * profile. ShowFile goes through the obstacles in a fixed order (path, link, creation, opening,
 * reading) and reaches the keys if none of them stops it. An obstacle returns false, in most cases
 * after listing the keys as not judged. ShowSettingsVerdicts and ShowAllUsers turn that bool into
 * the result line and the exit status.
 */
#include <string>
#include <vector>

#include "common/format.h"
#include "common/texts.h"
#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/text.h"
#include "setupkit/machine_flow.h"
#include "setupkit/settings_file.h"
#include "setupkit/verdicts.h"
#include "stagecheck/config_commands.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {
namespace {

using setupkit::FileErrorText;
using setupkit::KeyLabel;
using setupkit::Quoted;
using setupkit::StoredSettings;
using setupkit::TryDriverOpen;
using setupkit::UsedValue;
using setupkit::VerdictLines;
using setupkit::WriteBackLines;

void ShowBox(const char16_t* caption, const char16_t* text) {
    for (const std::string& line : BoxLines("box", caption, text)) Result("    " + line);
}

int Rejected() {
    Say("result: the driver would reject these settings");
    return kExitRejected;
}

// Gives each key an entry with the same reason, so the output still names all the keys when the
// file was given up before judging.
void NotJudged(const std::string& why) {
    for (const ondak::SettingInfo& k : ondak::kSettingKeys) {
        Result(KeyLabel(k.id));
        Result("  verdict: not judged: " + why);
    }
}

// One file's verdicts; true when the driver would accept it.
bool ShowFile(const setupkit::SettingsPlace& place) {
    const StoredSettings stored = setupkit::ReadStoredSettings(place);
    // Without a path there is no file to describe, so this exit skips the key list. The box goes
    // to stderr as part of the error, unlike the boxes further down, which ShowBox prints as
    // results.
    if (stored.path.empty()) {
        Err("the settings file has no path: the application-data folder is not available");
        ErrMore("the driver shows this box and does not open:");
        for (const std::string& line : BoxLines("box", nullptr, ondak::text::kNoAppData)) {
            ErrMore("  " + line);
        }
        return false;
    }
    Result("settings file: " + hostkit::Utf8(stored.path));
    if (!stored.link.empty()) {
        // Another user's file behind a link may be a file that user cannot read.
        Result("  a link: not followed (" + stored.link + ")");
        NotJudged("the file is not read through a link");
        return false;
    }
    if (stored.exists) {
        // A folder at the file's path counts as existing here; it is turned down at the trial open
        // below, which words its reason differently for a folder.
        Result(stored.isFolder ? "  exists: yes, but as a folder" : "  exists: yes");
    } else {
        // The driver makes the folder, then the file: each can fail.
        const setupkit::CreateTrouble trouble = setupkit::WhyNotCreated(stored, place);
        if (trouble.kind != setupkit::CreateTrouble::None) {
            Result("  exists: no, and the driver cannot create it (" + trouble.why +
                   "); it shows this box and does not open:");
            // The box depends on which step fails: a folder that cannot be made is named by
            // place.folder, a file by its full path.
            ondak::MessageBuffer box;
            if (trouble.kind == setupkit::CreateTrouble::Folder) {
                ondak::FormatText(box, ondak::text::kCannotCreateFolder,
                                  {hostkit::U16(place.folder)});
            } else {
                ondak::FormatText(box, ondak::text::kCannotAccessConfig,
                                  {hostkit::U16(stored.path)});
            }
            ShowBox(nullptr, box);
            NotJudged("the driver reads no key of a file it cannot create");
            return false;
        }
        // A missing file that can be created is no failure: control goes on to the keys, which are
        // then judged as they stand without a file.
        Result(std::string("  exists: no: the driver creates it") +
               (stored.folderExists ? "" : ", and its folder,") +
               " at its next open, with the default of every key");
    }

    // The load's own open of the file (read and write access, no sharing) comes first.
    if (stored.exists) {
        // Tried for an existing file only; a missing one was settled above by WhyNotCreated. Zero
        // means that the open succeeded.
        const unsigned long error = TryDriverOpen(place);
        if (error != 0) {
            Result("  the driver cannot open it for reading and writing (" +
                   (stored.isFolder ? std::string("it is a folder") : FileErrorText(error)) +
                   "); it shows this box and does not open:");
            ondak::MessageBuffer box;
            ondak::FormatText(box, ondak::text::kCannotAccessConfig, {hostkit::U16(stored.path)});
            ShowBox(nullptr, box);
            NotJudged("the driver reads no key of a file it cannot open");
            return false;
        }
    }

    if (stored.readError != 0) {
        Result("  it cannot be read (" + FileErrorText(stored.readError) +
               "): its keys are unknown, not those of an empty file");
        NotJudged("the file cannot be read");
        return false;
    }

    // From here on i is both the array index and the SettingKey value, so judged.keys,
    // stored.present and stored.text must share the order of that enum.
    const ondak::SettingsJudgement judged = setupkit::JudgeStored(stored);
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        const ondak::KeyJudgement& j = judged.keys[i];
        const auto key = static_cast<ondak::SettingKey>(i);
        Result(KeyLabel(key));
        Result("  stored:  " +
               (stored.present[i] ? Quoted(stored.text[i]) : std::string("absent")));
        // A key the load never gets to has no used value, so its entry ends here with the name of
        // the key that stopped the load.
        if (!j.reached) {
            Result("  verdict: not judged: the driver's load stops at " +
                   KeyLabel(static_cast<ondak::SettingKey>(judged.stoppedAt)) +
                   " and neither reads nor writes this key");
            continue;
        }
        Result("  used:    " + UsedValue(j));
        for (const std::string& line : VerdictLines(j, stored.text[i], hostkit::U16(stored.path))) {
            // VerdictLines mixes verdicts with the indented lines of a box. An indented line gets
            // four more spaces, so it starts in column 7 below its verdict; any other line is led
            // by "  verdict: ".
            Result((line.rfind("  ", 0) == 0 ? "    " : "  verdict: ") + line);
        }
    }
    for (const setupkit::StrayKey& stray : stored.strays) {
        // stray.meant is looked at just for a near miss; the && keeps it from being used as an
        // index otherwise.
        const bool present = stray.nearMiss && stored.present[static_cast<int>(stray.meant)];
        std::vector<std::string> lines = setupkit::StrayLines(stray, present);
        // lines[0] is taken without a test, so StrayLines must return at least one line.
        Result("not read: " + lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i) Result(lines[i]);
    }
    for (const std::string& line : WriteBackLines(judged, stored.exists, stored.rewrite)) {
        Result("note: " + line);
    }
    // Stray lines and write-back notes leave the result alone: a file with both is still accepted
    // if its judgement is.
    return judged.Accepted();
}

}  // namespace

int ShowSettingsVerdicts(bool allUsers) {
    if (allUsers) return ShowAllUsers(false);
    const setupkit::SettingsPlace own = setupkit::OwnSettings();
    if (!ShowFile(own)) return Rejected();
    // ShowFile returns a bool and no count, so the file is read a second time to count the strays.
    // One stray gives "but 1 line of the file is not read"; two give "2 lines of the file are not
    // read".
    const std::size_t strays = setupkit::ReadStoredSettings(own).strays.size();
    Say("result: the driver would accept these settings" +
        (strays == 0 ? std::string()
                     : ", but " + std::to_string(strays) + " line" + (strays == 1 ? "" : "s") +
                           " of the file " + (strays == 1 ? "is" : "are") +
                           " not read (see \"not read\" above)"));
    return kExitOk;
}

int ShowAllUsers(bool verbose) {
    const setupkit::AllUsersView view = setupkit::ViewAllUsers(setupkit::RegistryStore());
    // When the profiles cannot be viewed, the command ends with the status of rejected settings,
    // although no file was judged.
    if (!view.problem.empty()) {
        Err(view.problem);
        return kExitRejected;
    }
    Result(view.machine);
    int rejected = 0;
    for (const setupkit::ProfileHolding& p : view.profiles) {
        Result("profile " + p.place.owner + ": " + p.line);
        // Without verbose the && skips ShowFile, so rejected stays 0 and the exit status is
        // kExitOk whatever the files hold. With verbose, one refusal among three profiles gives "1
        // of 3 profiles" and kExitRejected.
        if (verbose && !ShowFile(p.place)) {
            ++rejected;
            Result("  for this profile the driver would reject these settings");
        }
    }
    if (!verbose) {
        Say("result: " + view.counted + " (--verbose: each one's verdicts)");
        return kExitOk;
    }
    if (rejected > 0) {
        Say("result: the driver would reject the settings of " + std::to_string(rejected) + " of " +
            std::to_string(view.profiles.size()) + " profiles");
        return kExitRejected;
    }
    Say("result: the driver would accept the settings of every profile (" +
        std::to_string(view.profiles.size()) + ")");
    return kExitOk;
}

}  // namespace stagecheck
