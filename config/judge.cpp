/*
 * Predicts from the stored texts alone what the load will take for each setting. JudgeSettings
 * walks the keys in load order and JudgeValue judges one of them: it imitates the profile read,
 * puts the default in place of a missing value, then checks whatever the driver would use. Nothing
 * touches a file, and no state outlives a call.
 */
#include "config/judge.h"

#include "common/format.h"

namespace ondak {

namespace {

// The integer read reads the value into 30 characters, terminator included.
constexpr int kIntReadChars = 29;
// Longer than any value a technician writes (the tools read values this long).
constexpr int kLongestValueChars = 1024;

// Letters past F give 16 to 35, so the caller must compare the result with its base.
int DigitOf(WChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    return -1;
}

void Copy(WChar* out, const WChar* text, int capacity) {
    int i = 0;
    for (; text[i] != 0 && i + 1 < capacity; ++i) out[i] = text[i];
    out[i] = 0;
}

bool IsEmpty(const WChar* text) {
    return text == nullptr || text[0] == 0;
}

}  // namespace

std::int32_t ProfileIntReading(const WChar* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (n < kIntReadChars && text[n] != 0) ++n;
    int i = 0;
    while (i < n && text[i] <= u' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // The prefix is skipped only when it switches the base. "0x1F" reads as 31, but "0X1F" stays
    // decimal and stops at the X, giving 0.
    if (n - i >= 2 && text[i] == u'0') {
        const WChar prefix = text[i + 1];
        base = prefix == u'x' ? 16 : prefix == u'o' ? 8 : prefix == u'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    std::uint32_t total = 0;
    for (; i < n; ++i) {
        const int digit = DigitOf(text[i]);
        if (digit < 0 || digit >= base) break;
        // Unsigned arithmetic makes the wrap well defined: "4294967297" reads as 1.
        total = total * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(negative ? 0u - total : total);
}

int ProfileTextReading(const WChar* raw, int capacity, WChar* out, bool* quoteCut) {
    *quoteCut = false;
    out[0] = 0;
    if (raw == nullptr || capacity < 1) return 0;
    const WChar* value = raw;
    const auto whole = static_cast<int>(WideLength(raw));
    bool quoted = false;
    // A lone quote character is kept as the value, and an empty value never gets as far as the
    // index whole - 1.
    if ((raw[0] == u'"' || raw[0] == u'\'') && raw[1] != 0 && raw[whole - 1] == raw[0]) {
        quoted = true;
        ++value;
    }
    const auto rest = static_cast<int>(WideLength(value));  // the inside and the closing quote
    int n = 0;
    for (; n + 1 < capacity && value[n] != 0; ++n) out[n] = value[n];
    out[n] = 0;
    // For abcd in quotes, rest is 5. Capacity 6 copies abcd and the quote, then drops the quote;
    // capacity 5 copies only abcd and drops the d, which sets quoteCut; capacity 4 keeps abc and
    // drops nothing.
    if (quoted && capacity >= rest && n > 0) {
        *quoteCut = n == rest - 1;  // the closing quote did not fit: the inside's last goes
        out[--n] = 0;
    }
    return n;
}

bool IsPlainNumber(const WChar* text, std::int32_t* value) {
    if (text == nullptr) return false;
    int i = 0;
    const bool negative = text[0] == u'-';
    if (text[0] == u'-' || text[0] == u'+') ++i;
    if (text[i] == 0) return false;
    std::int64_t total = 0;
    for (; text[i] != 0; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        total = total * 10 + (text[i] - u'0');
        // Stopping here keeps total far from 64-bit overflow. 2147483648 itself may pass, since
        // with a minus sign it is the lowest 32-bit value.
        if (total > 2147483648LL) return false;
    }
    if (negative) total = -total;
    if (total > 2147483647LL || total < -2147483648LL) return false;
    *value = static_cast<std::int32_t>(total);
    return true;
}

KeyJudgement JudgeValue(SettingKey key, const WChar* raw) {
    const SettingInfo& info = InfoOf(key);
    KeyJudgement j;
    j.key = key;
    j.reached = true;
    if (info.isText) {
        // The whole value as a long enough read gives it, and the driver's read.
        WChar whole[kLongestValueChars];
        bool unused = false;
        const int wholeLength = ProfileTextReading(raw, kLongestValueChars, whole, &unused);
        const int length = ProfileTextReading(raw, info.capacity, j.text, &j.quoteCut);
        if (TextCountsAsMissing(static_cast<std::uint32_t>(length))) {
            j.missing = Missing::AbsentOrEmpty;
            j.quoteCut = false;
            Copy(j.text, info.defaultText, info.capacity);
        } else {
            // Both lengths are counted without the enclosing quotes, so removing them is not taken
            // for a cut.
            j.cut = wholeLength > length;
        }
        if (key == SettingKey::HomeOnStartup) j.problem = HomeModeProblem(j.text);
        if (key == SettingKey::PortName) {
            BuildDevicePath(j.text, j.opens);
            for (int i = 0; j.text[i] != 0; ++i) {
                if (j.text[i] > 0xFF) j.narrowed = true;
            }
        }
        return j;
    }

    // The integer read reads the value as text into 30 characters first.
    WChar read[kIntReadChars + 1];
    bool quoteCut = false;
    ProfileTextReading(raw, kIntReadChars + 1, read, &quoteCut);
    WChar whole[kLongestValueChars];
    bool unused = false;
    ProfileTextReading(raw, kLongestValueChars, whole, &unused);
    const std::int32_t reading = ProfileIntReading(raw == nullptr ? nullptr : read);
    if (NumberCountsAsMissing(reading)) {
        j.missing = IsEmpty(raw == nullptr ? nullptr : whole) ? Missing::AbsentOrEmpty
                                                              : Missing::ReadsAsZero;
        j.number = info.defaultNumber;
    } else {
        j.number = reading;
        std::int32_t plain = 0;
        // A plain number can still differ from the reading when digits lie beyond the 29th
        // character: 28 zeros and then 12 reads as 1.
        j.partly = !IsPlainNumber(whole, &plain) || plain != reading;
        j.quoteCut = quoteCut && j.partly;
    }
    if (key == SettingKey::BaudRate) {
        j.problem = BaudRateProblem(j.number);
        // Marked so that JudgeSettings lets the load go on past a bad rate.
        j.atOpen = j.problem != nullptr;
    } else if (key == SettingKey::DeviceNumber) {
        j.problem = DeviceNumberProblem(j.number);
    } else {
        j.problem = AxisNumberProblem(j.number);
    }
    return j;
}

SettingsJudgement JudgeSettings(const WChar* const stored[kSettingKeyCount]) {
    SettingsJudgement s;
    for (int i = 0; i < kSettingKeyCount; ++i) {
        const auto key = static_cast<SettingKey>(i);
        KeyJudgement& j = s.keys[i];
        j = JudgeValue(key, stored[i]);
        // AxisX comes earlier in the order and has passed its own check by now. Defaults take part
        // too: axisX stored as 1 with no axisY is rejected, since axisY defaults to 1.
        if (j.problem == nullptr && key == SettingKey::AxisY) {
            j.problem = AxesProblem(s.keys[static_cast<int>(SettingKey::AxisX)].number, j.number);
        }
        // Keys after the stop keep their initial values, key included, so only the array index
        // tells which setting they stand for.
        if (j.problem != nullptr && !j.atOpen) {
            s.stoppedAt = i;
            break;
        }
    }
    // A rate the open would refuse is never met when the load fails first.
    KeyJudgement& rate = s.keys[static_cast<int>(SettingKey::BaudRate)];
    rate.openNotReached = rate.atOpen && !s.Loads();
    return s;
}

void FormatProblem(MessageBuffer& problem, const KeyJudgement& judgement) {
    if (InfoOf(judgement.key).isText) {
        FormatText(problem, judgement.problem, {judgement.text});
    } else {
        FormatText(problem, judgement.problem, {judgement.number});
    }
}

}  // namespace ondak
