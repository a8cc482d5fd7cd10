/*
 * Changes chosen keys of the settings file as one step: the values are checked and the new content
 * is built in memory before anything is written, and afterwards the file is read back and
 * compared. SetSettings drives the helpers in that order: ProfileChange and JudgeValue for each
 * value, AxesProblem for the pair, EditIni on the bytes from ReadBytes, then WriteBytes and a
 * second ReadStoredSettings. The bytes from before the edit are kept to the end, because a failed
 * read-back writes them back.
 */
#include "stagecheck/settings_write.h"

#include <algorithm>

#include "common/texts.h"
#include "config/judge.h"
#include "hostkit/hostkit.h"
#include "hostkit/settings_path.h"
#include "hostkit/text.h"
#include "hostkit/win.h"
#include "stagecheck/config_verdicts.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/ini_edit.h"
#include "stagecheck/settings_file.h"

namespace stagecheck {
namespace {

using ondak::SettingKey;
using ondak::WChar;

// Counts the space, 0x09 to 0x0D and 0x1A as blanks. A no-break space (0xA0) is not among them and
// stays part of the value.
bool IsBlank(wchar_t c) {
    return c == L' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

// What the profile service does to a value on its way into and out of the file, when it
// is not the value itself; empty when it keeps it.
std::string ProfileChange(const std::wstring& v) {
    for (const wchar_t c : v) {
        if (c == L'\r' || c == L'\n' || c == 0) {
            return "a value cannot hold a line break: the file would hold two lines";
        }
    }
    if (!v.empty() && (IsBlank(v.front()) || IsBlank(v.back()))) {
        // Narrows [b, e) from both ends: " COM4 " ends with b = 1 and e = 5. For a value of blanks
        // only, b runs up to e and the quoted text is empty.
        std::size_t b = 0;
        std::size_t e = v.size();
        while (b < e && IsBlank(v[b])) ++b;
        while (e > b && IsBlank(v[e - 1])) --e;
        return "the profile service drops the blanks around a value: the driver would read " +
               Quoted(v.substr(b, e - b));
    }
    // Needs two characters, because in a value of one quote front and back are the same character.
    // Only the outer pair comes off: ""a"" is reported as "a".
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front()) {
        return "the profile service drops the quotes around a value: the driver would read " +
               Quoted(v.substr(1, v.size() - 2));
    }
    return {};
}

// Converts in two calls, one for the length and one for the bytes. WC_NO_BEST_FIT_CHARS keeps
// Windows from putting in a lookalike, so a character the code page lacks sets usedDefault and the
// conversion returns false.
bool ToCodePage(const std::wstring& text, std::string* bytes) {
    BOOL usedDefault = FALSE;
    const int n =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(),
                              static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
    // An empty text returns false as well, since WideCharToMultiByte fails on a source length of
    // 0.
    if (n <= 0 || usedDefault) return false;
    bytes->assign(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                          &(*bytes)[0], n, nullptr, &usedDefault);
    return !usedDefault;
}

bool ReadBytes(const std::wstring& path, std::string* bytes, DWORD* error) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        return false;
    }
    bytes->clear();
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file: 5000 bytes arrive as 4096, 904 and 0.
    while ((ok = ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) {
        bytes->append(chunk, got);
    }
    // Taken before CloseHandle, which could replace the error code.
    if (!ok) *error = ::GetLastError();
    ::CloseHandle(file);
    return ok;
}

// Replaces the file's whole content: written beside it, then moved over it, so that a
// failure leaves either the old file or the new one, never a part.
bool WriteBytes(const std::wstring& path, const std::string& bytes, DWORD* error) {
    // Lies in the same folder as the target, so the move stays on one volume; without
    // MOVEFILE_COPY_ALLOWED a move to another volume would fail.
    const std::wstring temp = path + L".stagecheck-new";
    const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        return false;
    }
    DWORD written = 0;
    // The move below may only follow a complete, flushed write, so a short count is a failure even
    // when WriteFile reports success.
    const bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size() && ::FlushFileBuffers(file) != 0;
    if (!ok) *error = ::GetLastError();
    ::CloseHandle(file);
    if (ok && ::MoveFileExW(temp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    // With ok true it was the move that failed, and its code is taken before DeleteFileW can
    // replace it. Otherwise *error already holds the code of the write.
    if (ok) *error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return false;
}

// The test seam of the read-back: with STAGECHECK_TEST_READ_BACK set, the first key
// written reads back as its text, as from a profile service that reads the file otherwise
// than it was written. The Wine tests reach the restore this way.
void ApplyReadBackSeam(const std::vector<KeyValue>& values, StoredSettings* now) {
    wchar_t text[64];
    const DWORD n = ::GetEnvironmentVariableW(L"STAGECHECK_TEST_READ_BACK", text, 64);
    // n is 0 for an unset variable and the needed size for a text that does not fit, so 63
    // characters is the longest text that takes effect.
    if (n == 0 || n >= 64 || values.empty()) return;
    const int i = static_cast<int>(values.front().key);
    now->present[i] = true;
    now->text[i].assign(text, n);
}

// Only adds lines; the status is left to SetSettings, which first gathers the refusals of all
// values so that one run reports them together.
void Refuse(SetOutcome* out, SettingKey key, const std::wstring& value,
            const std::vector<std::string>& why) {
    out->errors.push_back("refused: " + KeyLabel(key) + " = " + Quoted(value));
    for (const std::string& line : why) out->errors.push_back("  " + line);
}

}  // namespace

SetOutcome SetSettings(const std::vector<KeyValue>& values) {
    SetOutcome out;
    const StoredSettings stored = ReadStoredSettings();
    if (stored.path.empty()) {
        out.status = kExitNotWritten;
        out.errors.push_back(
            "the application-data folder is not available: nothing written (the "
            "driver shows the box \"" +
            hostkit::Utf8(ondak::text::kNoAppData) + "\")");
        return out;
    }

    // Each value as the driver will read it, on its own.
    bool refused = false;
    // An entry is filled only for a key whose value passed ProfileChange. The axis check below
    // therefore runs only while refused is false.
    ondak::KeyJudgement judged[ondak::kSettingKeyCount];
    bool given[ondak::kSettingKeyCount] = {};
    for (const KeyValue& v : values) {
        const int i = static_cast<int>(v.key);
        given[i] = true;
        const std::string change = ProfileChange(v.value);
        if (!change.empty()) {
            Refuse(&out, v.key, v.value, {change});
            refused = true;
            continue;
        }
        judged[i] = ondak::JudgeValue(v.key, hostkit::U16(v.value));
        if (!UsedAsWritten(judged[i])) {
            Refuse(&out, v.key, v.value, VerdictLines(judged[i], v.value, stored.path));
            refused = true;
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
        // Carries the pair's problem in a copy of Y's judgement, so that VerdictLines can word it.
        // It counts only when each axis is fine on its own. If the file holds axisX = 2 and axisY
        // is given as 2, AxesProblem gets 2 and 2.
        ondak::KeyJudgement pair = judged[y];
        pair.problem = ondak::AxesProblem(judged[x].number, judged[y].number);
        if (judged[x].problem == nullptr && judged[y].problem == nullptr &&
            pair.problem != nullptr) {
            // The refusal goes to an axis that was given, X when both were; the line put first in
            // why names the other one and its number.
            const int shown = given[x] ? x : y;
            const int other = shown == x ? y : x;
            std::vector<std::string> why = VerdictLines(pair, L"", stored.path);
            why.insert(why.begin(), "with " + KeyLabel(static_cast<SettingKey>(other)) + " = " +
                                        std::to_string(judged[other].number) + ":");
            for (const KeyValue& v : values) {
                if (static_cast<int>(v.key) == shown) Refuse(&out, v.key, v.value, why);
            }
            refused = true;
        }
    }
    if (refused) {
        out.status = kExitRejected;
        out.errors.push_back("nothing written: " + hostkit::Utf8(stored.path) + " is unchanged");
        return out;
    }

    if (stored.isFolder) {
        out.status = kExitNotWritten;
        out.errors.push_back(hostkit::Utf8(stored.path) + " is a folder: nothing written");
        return out;
    }
    // Stays empty for a file that does not exist, so the edit then starts from nothing.
    std::string before;
    if (stored.exists) {
        DWORD error = 0;
        if (!ReadBytes(stored.path, &before, &error)) {
            out.status = kExitNotWritten;
            out.errors.push_back("cannot read " + hostkit::Utf8(stored.path) + " (" +
                                 FileErrorText(error) + "): nothing written");
            return out;
        }
    }
    // New keys and sections in the order of the driver's table, whatever the order given.
    std::vector<KeyValue> ordered = values;
    // Sorts a copy only: the read-back and the report below go through values in the order given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
    std::vector<IniAssignment> assignments;
    for (const KeyValue& v : ordered) {
        const ondak::SettingInfo& k = ondak::InfoOf(v.key);
        assignments.push_back({hostkit::W(k.section), hostkit::W(k.key), v.value});
    }
    std::string after;
    std::string problem;
    if (!EditIni(before, assignments, ToCodePage, &after, &problem)) {
        out.status = kExitRejected;
        out.errors.push_back("refused: " + problem);
        out.errors.push_back("nothing written: " + hostkit::Utf8(stored.path) + " is unchanged");
        return out;
    }

    const std::wstring folder = hostkit::SettingsFolder();
    bool madeFolder = false;
    if (!stored.folderExists) {
        // ERROR_ALREADY_EXISTS is accepted, for a folder created since stored was read.
        if (!::CreateDirectoryW(folder.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            out.status = kExitNotWritten;
            out.errors.push_back("cannot create the folder " + hostkit::Utf8(folder) + " (" +
                                 FileErrorText(::GetLastError()) + "): nothing written");
            return out;
        }
        madeFolder = true;
    }
    DWORD error = 0;
    if (!WriteBytes(stored.path, after, &error)) {
        out.status = kExitNotWritten;
        out.errors.push_back("cannot write " + hostkit::Utf8(stored.path) + " (" +
                             FileErrorText(error) + "): it is unchanged");
        // RemoveDirectoryW removes only an empty folder, so files that others put there keep it in
        // place.
        if (madeFolder) ::RemoveDirectoryW(folder.c_str());
        return out;
    }

    // Read back as the driver reads: every key as written, or the old file back.
    StoredSettings now = ReadStoredSettings();
    ApplyReadBackSeam(values, &now);
    for (const KeyValue& v : values) {
        const int i = static_cast<int>(v.key);
        if (now.present[i] && now.text[i] == v.value) continue;
        out.status = kExitNotWritten;
        out.errors.push_back("the profile service reads " + KeyLabel(v.key) + " back as " +
                             (now.present[i] ? Quoted(now.text[i]) : std::string("absent")) +
                             ", not " + Quoted(v.value));
        DWORD restoreError = 0;
        // A file that existed gets its earlier bytes back, and a new one is deleted. The folder
        // can go only after that, once it is empty.
        if (stored.exists ? WriteBytes(stored.path, before, &restoreError)
                          : ::DeleteFileW(stored.path.c_str()) != 0) {
            if (madeFolder) ::RemoveDirectoryW(folder.c_str());
            out.errors.push_back("the file was restored as it was: edit it by hand");
        } else {
            out.errors.push_back("the file could not be restored: check it by hand");
        }
        return out;
    }
    if (madeFolder) out.lines.push_back("created the folder " + hostkit::Utf8(folder));
    out.lines.push_back((stored.exists ? "updated " : "created ") + hostkit::Utf8(stored.path));
    for (const KeyValue& v : values) {
        out.lines.push_back("  " + KeyLabel(v.key) + " = " + hostkit::Utf8(v.value));
    }
    const WChar* texts[ondak::kSettingKeyCount];
    for (int i = 0; i < ondak::kSettingKeyCount; ++i)
        texts[i] = now.present[i] ? hostkit::U16(now.text[i]) : nullptr;
    // Judges the whole file after the write. Setting only the port name can succeed while another
    // key is still bad; that adds a note and leaves the status at kExitOk.
    if (!ondak::JudgeSettings(texts).Accepted()) {
        out.errors.push_back(
            "note: the driver would still reject the file for another key: "
            "stagecheck config tells which");
    }
    out.status = kExitOk;
    return out;
}

}  // namespace stagecheck
