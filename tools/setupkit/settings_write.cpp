#include "setupkit/settings_write.h"

#include <algorithm>

#include "common/format.h"
#include "common/texts.h"
#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "setupkit/exit_status.h"
#include "setupkit/file_guard.h"
#include "setupkit/ini_edit.h"
#include "setupkit/machine_flow.h"
#include "setupkit/port_name.h"
#include "setupkit/text.h"
#include "setupkit/verdicts.h"
#include "setupkit/window_places.h"

namespace setupkit {
namespace {

using ondak::SettingKey;
using ondak::WChar;

// The characters ProfileChange trims from both ends: the space, tab through carriage return, and
// 0x1A.
bool IsBlank(wchar_t c) {
    return c == L' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

// What the profile service does to a value on its way into and out of the file, when it
// is not the value itself; empty when it keeps it.
std::string ProfileChange(const std::wstring& v) {
    // This test comes first because IsBlank also takes carriage return and line feed: one at the
    // end would otherwise be reported as a dropped blank.
    for (const wchar_t c : v) {
        if (c == L'\r' || c == L'\n' || c == 0) {
            return "a value cannot hold a line break: the file would hold two lines";
        }
    }
    if (!v.empty() && (IsBlank(v.front()) || IsBlank(v.back()))) {
        // [b, e) shrinks to the part between the blanks: for two blanks followed by COM3, b
        // becomes 2, e stays 6 and COM3 is shown. A value of blanks only ends with b == e and an
        // empty text.
        std::size_t b = 0;
        std::size_t e = v.size();
        while (b < e && IsBlank(v[b])) ++b;
        while (e > b && IsBlank(v[e - 1])) --e;
        return "the profile service drops the blanks around a value: the driver would read " +
               Quoted(v.substr(b, e - b));
    }
    // At least two characters, so that a lone quote is not taken as its own partner. Only the
    // outer pair is dropped, and the two marks must be the same.
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front()) {
        return "the profile service drops the quotes around a value: the driver would read " +
               Quoted(v.substr(1, v.size() - 2));
    }
    return {};
}

// The first call measures, the second fills. With WC_NO_BEST_FIT_CHARS a character the code page
// lacks sets usedDefault instead of turning into a similar one, so text that would change is
// turned down. Empty text fails too, as its measured size is 0.
bool ToCodePage(const std::wstring& text, std::string* bytes) {
    BOOL usedDefault = FALSE;
    const int n =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(),
                              static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    bytes->assign(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                          &(*bytes)[0], n, nullptr, &usedDefault);
    return !usedDefault;
}

// The driver's box for a settings file its open cannot access.
std::string DriverCannotAccess(const std::wstring& path) {
    ondak::MessageBuffer box;
    ondak::FormatText(box, ondak::text::kCannotAccessConfig, {hostkit::U16(path)});
    return Utf8(box);
}

// The reasons are indented by two blanks; SetSettingsAt recognises them by that indent when it
// nests the lines under an owner.
void Refuse(SetOutcome* out, SettingKey key, const std::wstring& value,
            const std::vector<std::string>& why) {
    out->errors.push_back("refused: " + KeyLabel(key) + " = " + Quoted(value));
    for (const std::string& line : why) out->errors.push_back("  " + line);
}

// Whether this process may write the file (or create it, and its folder), asked of the
// system without changing anything: an existing file is opened as the driver opens it (read
// and write, no sharing), which fails as the replacement would while another program holds
// the file open in any way; then a new file is made and gone in its folder. 0, or the
// platform's error.
DWORD WriteRight(const StoredSettings& stored, const std::wstring& folder) {
    if (stored.exists) {
        const DWORD error = TryDriverOpen(stored.path);
        if (error != 0) return error;
    }
    return CreateRight(folder);
}

// One file's part of a write: what it holds, what it will hold, and every refusal.
struct Plan {
    SettingsPlace place;
    StoredSettings stored;
    std::string before;
    std::string after;
    bool unchanged = false;  // every value is already stored as given
    std::vector<bool> same;  // per value: already stored so
    std::vector<std::string> notes;
    Face face = Face::Console;  // whose words the lines are in
};

std::string Where(const Plan& p) {
    return Utf8(p.stored.path);
}

// Judges each value as the driver will read it from a file holding `stored` (its other
// axis, its path in the driver's box): true when none is refused; false with the refusals
// and kExitRejected in *out. Notes on the values go to *notes.
bool JudgeGiven(const std::vector<KeyValue>& values, const StoredSettings& stored, Face face,
                std::vector<std::string>* notes, SetOutcome* out) {
    // Each value as the driver will read it, on its own.
    bool refused = false;
    ondak::KeyJudgement judged[ondak::kSettingKeyCount];
    bool given[ondak::kSettingKeyCount] = {};
    for (const KeyValue& v : values) {
        const int i = static_cast<int>(v.key);
        given[i] = true;
        const std::string change = ProfileChange(v.value);
        if (!change.empty()) {
            Refuse(out, v.key, v.value, {change});
            refused = true;
            continue;
        }
        judged[i] = ondak::JudgeValue(v.key, hostkit::U16(v.value));
        if (!UsedAsWritten(judged[i])) {
            Refuse(out, v.key, v.value,
                   VerdictLines(judged[i], v.value, hostkit::U16(stored.path), true));
            refused = true;
            continue;
        }
        if (v.key == SettingKey::PortName) {
            const std::string problem = PortNameProblem(hostkit::U16(v.value)).In(face);
            if (!problem.empty()) {
                Refuse(out, v.key, v.value, {problem});
                refused = true;
            } else {
                wchar_t target[MAX_PATH] = {};
                if (::QueryDosDeviceW(v.value.c_str(), target, MAX_PATH) == 0) {
                    notes->push_back(("note: " + Utf8(v.value) +
                                      " is not present on this PC now (" + PortsPlace() +
                                      " lists the ports); it is written all the same")
                                         .In(face));
                }
            }
        }
    }
    // The two axes together: a new one against the other as the file will hold it.
    const int x = static_cast<int>(SettingKey::AxisX);
    const int y = static_cast<int>(SettingKey::AxisY);
    if (!refused && (given[x] || given[y])) {
        for (const int i : {x, y}) {
            if (!given[i]) {
                judged[i] =
                    ondak::JudgeValue(static_cast<SettingKey>(i),
                                      stored.present[i] ? hostkit::U16(stored.text[i]) : nullptr);
            }
        }
        ondak::KeyJudgement pair = judged[y];
        pair.problem = ondak::AxesProblem(judged[x].number, judged[y].number);
        if (judged[x].problem == nullptr && judged[y].problem == nullptr &&
            pair.problem != nullptr) {
            const int shown = given[x] ? x : y;
            const int other = shown == x ? y : x;
            std::vector<std::string> why = VerdictLines(pair, L"", hostkit::U16(stored.path), true);
            why.insert(why.begin(), "with " + KeyLabel(static_cast<SettingKey>(other)) + " = " +
                                        std::to_string(judged[other].number) + ":");
            for (const KeyValue& v : values) {
                if (static_cast<int>(v.key) == shown) Refuse(out, v.key, v.value, why);
            }
            refused = true;
        }
    }
    if (refused) {
        out->status = kExitRejected;
        return false;
    }
    return true;
}

// Judges the values for one file: true when it may be written; false with the refusal and
// its status in *out.
bool Judge(const std::vector<KeyValue>& values, Plan* plan, SetOutcome* out) {
    const StoredSettings& stored = plan->stored;
    if (stored.path.empty()) {
        out->status = kExitNotWritten;
        out->errors.push_back(
            "the application-data folder is not available: nothing written (the driver shows "
            "the box \"" +
            Utf8(ondak::text::kNoAppData) + "\")");
        return false;
    }
    if (!JudgeGiven(values, stored, plan->face, &plan->notes, out)) return false;
    // No write through a link; nothing is read through one either (its bytes could be a
    // file that this user may not read).
    const std::vector<std::string> links = FindLinks(RealFiles(), Guarded(plan->place));
    if (!links.empty()) {
        out->status = kExitNotWritten;
        for (const std::string& line : LinkRefusal(links)) out->errors.push_back(line);
        return false;
    }
    if (stored.isFolder) {
        out->status = kExitNotWritten;
        out->errors.push_back(Where(*plan) + " is a folder: it cannot be written");
        return false;
    }
    if (stored.readError != 0) {
        out->status = kExitNotWritten;
        out->errors.push_back("cannot read " + Where(*plan) + " (" +
                              FileErrorText(stored.readError) + ")");
        return false;
    }
    plan->same.assign(values.size(), false);
    plan->unchanged = stored.exists;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int k = static_cast<int>(values[i].key);
        plan->same[i] = stored.exists && stored.present[k] && stored.text[k] == values[i].value;
        // A misspelled line of the key goes with the write, even of the same value.
        const bool misspelled = MisspellingOf(stored.strays, values[i].key) != nullptr;
        plan->unchanged = plan->unchanged && plan->same[i] && !misspelled;
    }
    if (plan->unchanged) return true;
    if (stored.readOnly) {
        out->status = kExitNotWritten;
        out->errors.push_back(Where(*plan) +
                              ": the file is read-only: clear the attribute (its Properties, or "
                              "attrib -r \"" +
                              Where(*plan) + "\") to change it");
        return false;
    }
    if (stored.exists) {
        DWORD error = 0;
        if (!ReadFileBytes(stored.path, &plan->before, &error)) {
            out->status = kExitNotWritten;
            out->errors.push_back("cannot read " + Where(*plan) + " (" + FileErrorText(error) +
                                  ")");
            return false;
        }
    }
    // New keys and sections in the order of the driver's table, whatever the order given.
    std::vector<KeyValue> ordered = values;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
    std::vector<IniAssignment> assignments;
    std::vector<IniMisspelled> misspelled;
    for (const KeyValue& v : ordered) {
        const ondak::SettingInfo& k = ondak::InfoOf(v.key);
        if (const StrayKey* wrong = MisspellingOf(stored.strays, v.key)) {
            misspelled.push_back({assignments.size(), wrong->section, wrong->key});
        }
        assignments.push_back({hostkit::W(k.section), hostkit::W(k.key), v.value});
    }
    std::string problem;
    if (!EditIni(plan->before, assignments, ToCodePage, &plan->after, &problem, misspelled)) {
        out->status = kExitRejected;
        out->errors.push_back("refused: " + problem);
        return false;
    }
    const DWORD right = WriteRight(stored, plan->place.folder);
    if (right != 0) {
        out->status = kExitNotWritten;
        out->errors.push_back("cannot write " + Where(*plan) + " (" + FileErrorText(right) + ")" +
                              (right == ERROR_ACCESS_DENIED
                                   ? (": this needs the rights of an administrator (" +
                                      Point("run stagecheck from an administrator's command prompt",
                                            "start this program as an administrator") +
                                      ")")
                                         .In(plan->face)
                                   : std::string()));
        if (right == ERROR_SHARING_VIOLATION) {
            // What the driver's own open (no sharing) then meets.
            ondak::MessageBuffer box;
            ondak::FormatText(box, ondak::text::kCannotAccessConfig, {hostkit::U16(stored.path)});
            out->errors.push_back(
                "  while it does, the driver cannot open the file either: it "
                "shows \"" +
                Utf8(box) + "\"");
        }
        return false;
    }
    return true;
}

// The test seam of the read-back: with STAGECHECK_TEST_READ_BACK set, the first key
// written reads back as its text, as from a profile service that reads the file otherwise
// than it was written. The Wine tests reach the restore this way.
void ApplyReadBackSeam(const std::vector<KeyValue>& values, StoredSettings* now) {
    wchar_t text[64];
    const DWORD n = ::GetEnvironmentVariableW(L"STAGECHECK_TEST_READ_BACK", text, 64);
    // An unset or empty variable gives 0, and a text too long for the buffer gives the size it
    // needs; both leave the reading as it is.
    if (n == 0 || n >= 64 || values.empty()) return;
    const int i = static_cast<int>(values.front().key);
    now->present[i] = true;
    now->text[i].assign(text, n);
}

// The note when the driver would still reject the file holding `stored` with `values` over
// it, whatever the answer (written, unchanged or checked): which key stops it, and why.
void NoteRejection(const Plan& plan, const StoredSettings& stored,
                   const std::vector<KeyValue>& values, std::vector<std::string>* errors) {
    std::wstring text[ondak::kSettingKeyCount];
    const WChar* texts[ondak::kSettingKeyCount] = {};
    for (int i = 0; i < ondak::kSettingKeyCount; ++i) {
        bool given = false;
        for (const KeyValue& v : values) {
            if (static_cast<int>(v.key) != i) continue;
            text[i] = v.value;
            given = true;
        }
        if (!given && stored.present[i]) text[i] = stored.text[i];
        if (given || stored.present[i]) texts[i] = hostkit::U16(text[i]);
    }
    const ondak::SettingsJudgement judged = ondak::JudgeSettings(texts);
    if (judged.Accepted()) return;
    errors->push_back(
        "note: the driver would still reject " + Where(plan) + " for another key: " +
        Point("stagecheck config", window::TabNamed(window::kSettingsTab)).In(plan.face) +
        " tells which");
    const int at = judged.Loads() ? static_cast<int>(SettingKey::BaudRate) : judged.stoppedAt;
    ondak::MessageBuffer problem;
    ondak::FormatProblem(problem, judged.keys[at]);
    std::string said;
    for (const std::string& line : SplitLines(Utf8(problem)))
        said += (said.empty() ? "" : " ") + line;
    errors->push_back("  " + KeyLabel(static_cast<SettingKey>(at)) + ": " + said);
}

// Writes one planned file; false with the failure in *out.
bool Write(const std::vector<KeyValue>& values, const Plan& plan, SetOutcome* out) {
    const StoredSettings& stored = plan.stored;
    const std::wstring& folder = plan.place.folder;
    if (plan.unchanged) {
        out->lines.push_back("unchanged: " + Where(plan) + " already holds these values");
        NoteRejection(plan, stored, values, &out->errors);
        return true;
    }
    // Read back as the driver reads: every key as written, or the old file back.
    StoredSettings now;
    WriteJob job;
    job.place = Guarded(plan.place);
    job.exists = stored.exists;
    job.folderExists = stored.folderExists;
    job.before = plan.before;
    job.after = plan.after;
    job.readBack = [&]() {
        std::vector<std::string> differs;
        now = ReadStoredSettings(plan.place);
        ApplyReadBackSeam(values, &now);
        for (const KeyValue& v : values) {
            const int i = static_cast<int>(v.key);
            if (now.present[i] && now.text[i] == v.value) continue;
            differs.push_back("the profile service reads " + KeyLabel(v.key) + " back as " +
                              (now.present[i] ? Quoted(now.text[i]) : std::string("absent")) +
                              ", not " + Quoted(v.value));
            break;
        }
        return differs;
    };
    const WriteDone done = WriteGuarded(RealFiles(), job);
    if (!done.ok) {
        out->status = kExitNotWritten;
        for (const std::string& e : done.errors) out->errors.push_back(e);
        return false;
    }
    const bool madeFolder = done.madeFolder;
    if (madeFolder) out->lines.push_back("created the folder " + Utf8(folder));
    out->lines.push_back((stored.exists ? "updated " : "created ") + Where(plan));
    for (std::size_t i = 0; i < values.size(); ++i) {
        out->lines.push_back("  " + KeyLabel(values[i].key) + " = " + Utf8(values[i].value) +
                             (plan.same[i] ? "   (unchanged)" : ""));
        if (const StrayKey* wrong = MisspellingOf(stored.strays, values[i].key)) {
            // As the editor does it: in place when it stands in the key's own section.
            const bool renamed =
                !stored.present[static_cast<int>(values[i].key)] &&
                SameName(wrong->section, hostkit::W(ondak::InfoOf(values[i].key).section));
            out->lines.push_back("  the misspelled line " + StrayLabel(*wrong) +
                                 (renamed ? " renamed to it in place" : " removed"));
        }
    }
    if (done.heldAfter) {
        out->errors.push_back("note: another program holds " + Where(plan) +
                              " open: while it does, the driver cannot open the file: it "
                              "shows \"" +
                              DriverCannotAccess(stored.path) + "\"");
    }
    NoteRejection(plan, now, {}, &out->errors);
    return true;
}

std::string Owner(const SettingsPlace& place) {
    return place.owner.empty() ? std::string() : place.owner + ": ";
}

}  // namespace

SetOutcome SetSettingsAt(const std::vector<KeyValue>& values,
                         const std::vector<SettingsPlace>& places, bool check, Face face) {
    SetOutcome out;
    out.status = kExitOk;
    std::vector<Plan> plans;
    bool refused = false;
    for (const SettingsPlace& place : places) {
        Plan plan;
        plan.place = place;
        plan.face = face;
        plan.stored = ReadStoredSettings(place);
        SetOutcome judged;
        if (!Judge(values, &plan, &judged)) {
            refused = true;
            // The worse of the statuses: a refused value before a file that cannot be written.
            if (out.status != kExitRejected) out.status = judged.status;
            if (!place.owner.empty()) out.errors.push_back("refused for " + place.owner + ":");
            for (const std::string& e : judged.errors) {
                out.errors.push_back(place.owner.empty() || e.rfind("  ", 0) == 0 ? e : "  " + e);
            }
        }
        plans.push_back(plan);
    }
    if (refused) {
        std::string where = places.size() == 1 ? Utf8(places[0].path) + " is unchanged"
                                               : "every settings file is unchanged";
        out.errors.push_back("nothing written: " + where);
        return out;
    }
    if (check) {
        for (const Plan& p : plans) {
            out.lines.push_back(
                "check: " + Owner(p.place) +
                (p.unchanged ? "unchanged, already holds these values: " : "would write ") +
                Where(p));
        }
        for (const Plan& p : plans) NoteRejection(p, p.stored, values, &out.errors);
        for (const std::string& n : plans.front().notes) out.errors.push_back(n);
        out.lines.push_back("check: nothing written");
        return out;
    }
    int written = 0;
    for (const Plan& p : plans) {
        SetOutcome one;
        one.status = kExitOk;
        const bool ok = Write(values, p, &one);
        for (const std::string& l : one.lines) out.lines.push_back(l);
        for (const std::string& e : one.errors) out.errors.push_back(e);
        if (!ok) {
            out.status = kExitNotWritten;
            if (written > 0) {
                out.errors.push_back(
                    "  the files listed above as updated or created were "
                    "written; the others are unchanged");
            }
            return out;
        }
        ++written;
    }
    // The notes on the values (the same for every file) once.
    for (const std::string& n : plans.front().notes) out.errors.push_back(n);
    return out;
}

SetOutcome JudgeValues(const std::vector<KeyValue>& values, const StoredSettings& around,
                       Face face) {
    SetOutcome out;
    out.status = kExitOk;
    std::vector<std::string> notes;
    if (JudgeGiven(values, around, face, &notes, &out)) {
        for (const std::string& n : notes) out.errors.push_back(n);
    }
    return out;
}

SetOutcome SetSettings(const std::vector<KeyValue>& values, const SetRequest& how) {
    // For every user: the machine settings, which each user's own process applies
    // (machine_flow.h); nothing here writes below another user's profile.
    if (how.allUsers) return SetForAllUsers(values, how.check, how.face);
    return SetSettingsAt(values, {OwnSettings()}, how.check, how.face);
}

}  // namespace setupkit
