#include "config/judge.h"

#include "common/format.h"

namespace ondak {

namespace {

// The integer read reads the value into 30 characters, terminator included.
constexpr int kIntReadChars = 29;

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
    if (n - i >= 2 && text[i] == u'0') {
        const WChar prefix = text[i + 1];
        base = prefix == u'x' ? 16 : prefix == u'o' ? 8 : prefix == u'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    std::uint32_t total = 0;
    for (; i < n; ++i) {
        const int digit = DigitOf(text[i]);
        if (digit < 0 || digit >= base) break;
        total = total * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(negative ? 0u - total : total);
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
        if (total > 2147483648LL) return false;
    }
    if (negative) total = -total;
    if (total > 2147483647LL || total < -2147483648LL) return false;
    *value = static_cast<std::int32_t>(total);
    return true;
}

KeyJudgement JudgeValue(SettingKey key, const WChar* stored) {
    const SettingInfo& info = InfoOf(key);
    KeyJudgement j;
    j.key = key;
    j.reached = true;
    if (info.isText) {
        const auto length = static_cast<std::uint32_t>(stored == nullptr ? 0 : WideLength(stored));
        if (TextCountsAsMissing(length)) {
            j.missing = Missing::AbsentOrEmpty;
            Copy(j.text, info.defaultText, info.capacity);
        } else {
            Copy(j.text, stored, info.capacity);
            j.cut = length > static_cast<std::uint32_t>(info.capacity - 1);
        }
        if (key == SettingKey::HomeOnStartup) j.problem = HomeModeProblem(j.text);
        return j;
    }

    const std::int32_t reading = ProfileIntReading(stored);
    if (NumberCountsAsMissing(reading)) {
        j.missing = IsEmpty(stored) ? Missing::AbsentOrEmpty : Missing::ReadsAsZero;
        j.number = info.defaultNumber;
    } else {
        j.number = reading;
        std::int32_t plain = 0;
        j.partly = !IsPlainNumber(stored, &plain) || plain != reading;
    }
    if (key == SettingKey::BaudRate) {
        j.problem = BaudRateProblem(j.number);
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
        if (j.problem == nullptr && key == SettingKey::AxisY) {
            j.problem = AxesProblem(s.keys[static_cast<int>(SettingKey::AxisX)].number, j.number);
        }
        if (j.problem != nullptr && !j.atOpen) {
            s.stoppedAt = i;
            break;
        }
    }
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
