// What the driver will make of a settings file, told from the texts stored in it: the
// reading of each value, the default that replaces a missing one, the check that rejects
// a value and the key at which the load stops. Built on the rules that LoadSettings
// applies (config/rules.h), for the tools that judge a file without opening the driver.
#pragma once

#include <cstdint>

#include "config/rules.h"
#include "platform/os.h"

namespace ondak {

// What the platform's integer profile read (GetPrivateProfileIntW with the default 0)
// returns for a key whose value the text read gives as `text` (null: the key is absent).
// This is the profile service's reading as Wine does it: the value is read into 30
// characters, so only its first 29 count; blanks and control characters in front are
// skipped; then one "+" or "-"; then a lower-case "0x", "0o" or "0b" prefix switches to
// hexadecimal, octal or binary digits; the digits up to the first other character make
// the number, which wraps around in 32 bits; without a digit it reads as 0. Windows
// reads a plain decimal number with its sign and blanks alike.
std::int32_t ProfileIntReading(const WChar* text);

// What the profile service's text read places in a buffer of `capacity` characters
// (terminator included) for a stored value `raw` as the file holds it (blanks around it
// trimmed), as Wine does it: a value enclosed in matching quotes loses them, but the value
// is cut to the buffer before the closing quote is dropped, so a quoted value whose
// inside exactly fills the buffer loses its last character instead. Returns the count;
// *quoteCut tells that loss.
int ProfileTextReading(const WChar* raw, int capacity, WChar* out, bool* quoteCut);

// True when the whole of `text` is a plain decimal number within 32 bits (an optional
// sign and digits, nothing else), stored in *value: a text that reads as exactly what it
// shows. "7abc", "0x7", "1e3" and "99999999999" are not.
bool IsPlainNumber(const WChar* text, std::int32_t* value);

// How a stored value counts for the load.
enum class Missing {
    No,             // a value the driver uses
    AbsentOrEmpty,  // no key, or an empty value: the default is taken and written back
    ReadsAsZero,    // an integer key whose value reads as 0: the default is written over it
};

struct KeyJudgement {
    SettingKey key = SettingKey::PortName;
    bool reached = false;  // false: the load stops before it reads this key
    Missing missing = Missing::No;
    bool cut = false;                 // text keys: only the first capacity-1 characters count
    bool quoteCut = false;            // the cut of a quoted value cost its last character
    bool partly = false;              // integer keys: the reading is not the whole text ("7abc")
    std::int32_t number = 0;          // integer keys: the value the driver uses
    WChar text[kPortNameChars] = {};  // text keys: the value the driver uses
    // The problem's format when the value is rejected (its value is `number` or `text`),
    // else null.
    const WChar* problem = nullptr;
    // The rejection comes from the open sequence once the port is open (the baud rate),
    // not from the load.
    bool atOpen = false;
    // ... and the open never gets there: the load stops at a later key first.
    bool openNotReached = false;
    // The port name: a character above U+00FF, which the device path cuts to its low byte,
    // so the driver opens another name (`opens`).
    bool narrowed = false;
    char opens[kDevicePathChars] = {};
};

// One key's value on its own; `stored` is the value as the file holds it, blanks around it
// trimmed (null: absent), which the profile service reads as ProfileTextReading says. The
// identical-axes check needs both axes: JudgeSettings applies it.
KeyJudgement JudgeValue(SettingKey key, const WChar* stored);

struct SettingsJudgement {
    KeyJudgement keys[kSettingKeyCount];
    int stoppedAt = -1;  // the key whose check ends the load; -1: the load succeeds

    bool Loads() const { return stoppedAt < 0; }
    // The load succeeds and the open sequence accepts the rate.
    bool Accepted() const {
        return Loads() && keys[static_cast<int>(SettingKey::BaudRate)].problem == nullptr;
    }
};

// The six keys in the load's order: each as JudgeValue judges it, the identical axes
// after "axisY", and no key judged after the first rejection of the load.
SettingsJudgement JudgeSettings(const WChar* const stored[kSettingKeyCount]);

// The problem text of a rejected value, formatted as the driver formats it.
void FormatProblem(MessageBuffer& problem, const KeyJudgement& judgement);

}  // namespace ondak
