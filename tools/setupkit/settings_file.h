// The one reader of the settings file: the key names of the command line, and the text
// stored for each of the driver's six keys, read through the profile calls without
// creating the file or its folder, with every key and section the driver does not read.
// The file of the user who runs the tool, or of any profile of the PC (profiles.h).
#pragma once

#include <string>
#include <vector>

#include "config/judge.h"
#include "config/rules.h"
#include "setupkit/file_guard.h"
#include "setupkit/stray_keys.h"

namespace setupkit {

// A key as the command line names it, SECTION.KEY: "port.name", "port.baudrate",
// "device.number", "device.axisX", "device.axisY", "MM.home on startup".
std::string KeyName(ondak::SettingKey key);
// A key as the file shows it: "[port] name".
std::string KeyLabel(ondak::SettingKey key);
// The key named SECTION.KEY; letter case does not count, as in the profile service.
bool FindKey(const std::wstring& name, ondak::SettingKey* key);

// Where a settings file is: its path and its folder; `owner` names the profile ("" for the
// user who runs the tool).
struct SettingsPlace {
    std::wstring path;  // empty: the application-data folder is not available
    std::wstring folder;
    std::string owner;
    std::wstring root;  // the profile's application-data folder: no write takes a link below it
    // Read without following a link (another user's profile): a link found is not read.
    bool noLinks = false;
};

// The settings file of the user who runs the tool, as the driver finds it.
SettingsPlace OwnSettings();

struct StoredSettings {
    std::wstring path;  // empty: the application-data folder is not available
    bool folderExists = false;
    bool exists = false;  // something of the file's name exists (a folder, even)
    bool isFolder = false;
    bool present[ondak::kSettingKeyCount] = {};
    // The whole stored value as the file holds it, blanks around it trimmed (quotes and
    // all: the judgement reads it as the profile service does).
    std::wstring text[ondak::kSettingKeyCount];
    bool readOnly = false;  // the file has the read-only attribute
    // Not read (a place read without following links): the link found, in words.
    std::string link;
    // The file exists but its bytes cannot be read: the platform's error (0: read). Its
    // values are then unknown, not those of an empty file.
    unsigned long readError = 0;
    std::vector<StrayKey> strays;  // keys and sections the driver does not read
    ProfileRewrite rewrite;        // what a profile write changes in the rest of the file
};

// The settings file's path, whether it and its folder exist, and its six values.
// Creates nothing.
StoredSettings ReadStoredSettings(const SettingsPlace& place);
StoredSettings ReadStoredSettings();  // the user's own

// The place as the link checks and the writer take it (file_guard.h).
GuardedPlace Guarded(const SettingsPlace& place);

// The stored values as the driver's load reads them (config/judge.h): a key not present is
// missing.
ondak::SettingsJudgement JudgeStored(const StoredSettings& stored);

// Opens the existing file as the driver's load does (read and write access, no sharing)
// and closes it at once, creating nothing: 0 when that works, else the platform's error
// code (another program holding the file open in any way makes it fail).
unsigned long TryDriverOpen(const std::wstring& path);
// The same for the file at `place`, but only the running user's own: another user's file
// (a place read without following links) is not opened for writing: 0, or access denied
// for a folder in its place (this process's rights are not that user's, and a process with
// rights over other users opens nothing below their profile to write).
unsigned long TryDriverOpen(const SettingsPlace& place);

// The whole file's bytes; false (with the platform's error in *error, when given) when it
// cannot be read.
bool ReadFileBytes(const std::wstring& path, std::string* bytes, unsigned long* error);

// Whether this process may create a file in `folder` (or, when it does not exist, in the
// nearest folder above it that does): asked of the system with a new file of an
// unforeseeable name, leaving nothing behind. 0, or the platform's error.
unsigned long CreateRight(const std::wstring& folder);

// Why the driver's open cannot create a missing settings file: its folder cannot be made
// (the driver's "Could not create directory" box), or the file cannot be made in it
// (a file where the folder belongs, a folder without the right to create files: the
// driver's "Could not access" box).
struct CreateTrouble {
    enum Kind { None, Folder, File } kind = None;
    std::string why;
};
// Asked of the system (CreateRight) only for the running user's own file: below another
// user's profile nothing is created, not even for a moment, and None is given.
CreateTrouble WhyNotCreated(const StoredSettings& stored, const SettingsPlace& place);

}  // namespace setupkit
