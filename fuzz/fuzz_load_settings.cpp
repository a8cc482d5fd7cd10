// LoadSettings over any settings file. The input's first byte sets the machine up (does
// the file exist, may it be written, is it held open elsewhere, does the settings folder
// exist, do the two text keys hold characters beyond 8 bits); the rest is the file's
// text, read as INI lines into the fake's profile.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "config/settings.h"
#include "fuzz_check.h"
#include "platform/fake/fake_os.h"

namespace {

using ondak::WChar;
using ondak::fake::Call;
using ondak::fake::FakeOs;
using ondak::fake::IniFile;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "[section]" opens a section, "key=value" is a key of the open one; NULs, which no
// profile line can hold, are dropped.
IniFile Parse(const std::string& text) {
    IniFile file;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line;
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] != '\0') line.push_back(text[i]);
        }
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trim(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            file.sections.push_back({t.substr(1, t.size() - 2), {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || file.sections.empty()) continue;
        file.sections.back().keys.emplace_back(Trim(line.substr(0, eq)), line.substr(eq + 1));
    }
    return file;
}

struct Key {
    const char* section;
    const char* key;
    bool text;
    const char* fallback;
};

constexpr Key kKeys[] = {
    {"port", "name", true, "COM1"},   {"port", "baudrate", false, "115200"},
    {"device", "number", false, "1"}, {"device", "axisX", false, "2"},
    {"device", "axisY", false, "1"},  {"MM", "home on startup", true, "if necessary"}};

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The platform's integer read of a value: a sign and decimal digits, else 0.
std::uint32_t IntValue(const std::string& value) {
    const std::string t = Trim(value);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative || (!t.empty() && t[0] == '+')) ++i;
    std::uint32_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return negative ? 0u - v : v;
}

// Whether the driver's read of `k` finds nothing (and so the default is due).
bool Missing(const IniFile& file, const Key& k) {
    const std::string* v = file.Find(k.section, k.key);
    if (k.text) {
        if (file.wideValues.count(std::string(k.section) + "/" + k.key) != 0) return false;
        return v == nullptr || Trim(*v).empty();
    }
    return v == nullptr || IntValue(*v) == 0;
}

std::u16string Text(const WChar* s) {
    std::u16string out;
    for (; *s != 0; ++s) out.push_back(*s);
    return out;
}

// What the text key `k` reads as: the wide value, else the trimmed 8-bit text.
std::u16string Read(const IniFile& file, const Key& k, std::size_t chars) {
    const auto wide = file.wideValues.find(std::string(k.section) + "/" + k.key);
    std::u16string value;
    if (wide != file.wideValues.end()) {
        value = wide->second;
    } else if (const std::string* v = file.Find(k.section, k.key)) {
        value = ondak::fake::Widen(Trim(*v));
    }
    if (value.empty()) value = ondak::fake::Widen(k.fallback);
    return value.substr(0, chars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::size_t pos = 1;
    FakeOs& f = FakeOs::Get();
    f.Reset();
    ondak::Settings() = ondak::DriverSettings{};
    const std::string path = f.ConfigPath();
    if ((flags & 8) == 0) f.folders.insert(f.appData + "\\Ondak Technologies");
    IniFile file;
    // Wide values: a length byte, then that many 16-bit characters (none of them 0).
    for (const char* name : {"port/name", "MM/home on startup"}) {
        if ((flags & (name[0] == 'p' ? 16u : 32u)) == 0 || pos >= size) continue;
        const std::size_t n = data[pos++] % 48 + 1;
        std::u16string value;
        for (std::size_t i = 0; i < n && pos + 1 < size; ++i, pos += 2) {
            const auto c = static_cast<char16_t>(data[pos] | (data[pos + 1] << 8));
            value.push_back(c == 0 ? u'?' : c);
        }
        if (!value.empty()) file.wideValues[name] = value;
    }
    const IniFile parsed = Parse(std::string(reinterpret_cast<const char*>(data) + pos,
                                             reinterpret_cast<const char*>(data) + size));
    file.sections = parsed.sections;
    if ((flags & 1) != 0) {
        file.readOnly = (flags & 2) != 0;
        f.files[path] = file;
    }
    if ((flags & 4) != 0) f.lockedFiles.insert(path);
    const bool existed = (flags & 1) != 0;
    const IniFile before = existed ? file : IniFile{};

    const std::u16string wpath = ondak::fake::Widen(path);
    const int result = ondak::LoadSettings(wpath.c_str());
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(f.boxes.size() == (result == 1 ? 0u : 1u));
    for (const auto& box : f.boxes) FUZZ_CHECK(box.owner == nullptr && box.type == 0x10);

    // Nothing present is rewritten: every section and key of the file is still there,
    // under its name, and its value changed only if the driver found nothing in it, to
    // that key's default. What was added is a default of one of the six keys.
    const auto it = f.files.find(path);
    if (it != f.files.end()) {
        const IniFile& after = it->second;
        FUZZ_CHECK(after.sections.size() >= before.sections.size());
        for (std::size_t s = 0; s < after.sections.size(); ++s) {
            const auto& sec = after.sections[s];
            const std::size_t old = s < before.sections.size() ? before.sections[s].keys.size() : 0;
            if (s < before.sections.size()) FUZZ_CHECK(sec.name == before.sections[s].name);
            FUZZ_CHECK(sec.keys.size() >= old);
            for (std::size_t k = 0; k < sec.keys.size(); ++k) {
                const auto& [name, value] = sec.keys[k];
                if (k < old && before.sections[s].keys[k] == sec.keys[k]) continue;
                if (k < old) FUZZ_CHECK(name == before.sections[s].keys[k].first);
                bool allowed = false;
                for (const Key& key : kKeys) {
                    if (!SameName(sec.name, key.section) || !SameName(name, key.key)) continue;
                    // The first key of that name, missing before the load, now its default.
                    allowed = value == key.fallback && Missing(before, key) &&
                              after.Find(key.section, key.key) == &value;
                }
                FUZZ_CHECK(allowed);
            }
        }
    }

    // The profile calls: the six keys in order, each read once and written back right
    // after its read when it was missing; the first failing check ends them.
    std::vector<std::string> profile;
    for (const auto& e : f.journal) {
        if (e.call == Call::GetPrivateProfileStringW || e.call == Call::GetPrivateProfileIntW ||
            e.call == Call::WritePrivateProfileStringW) {
            profile.push_back(e.detail);
        }
    }
    std::size_t next = 0;
    std::size_t keysRead = 0;
    for (const Key& key : kKeys) {
        if (next == profile.size()) break;
        const std::string name = std::string(key.section) + "/" + key.key;
        FUZZ_CHECK(profile[next++] == name);
        ++keysRead;
        if (Missing(before, key)) {
            FUZZ_CHECK(next < profile.size() && profile[next++] == name + "=" + key.fallback);
        }
    }
    FUZZ_CHECK(next == profile.size());
    if (result == 1) FUZZ_CHECK(keysRead == 6);

    if (result == 1) {
        // A result of 1 means valid settings, and the ones the file holds.
        const ondak::DriverSettings& s = ondak::Settings();
        const std::size_t n = std::u16string_view(s.portName, ondak::kPortNameChars).find(u'\0');
        FUZZ_CHECK(n >= 1 && n <= 31);
        FUZZ_CHECK(Text(s.portName) == Read(before, kKeys[0], 31));
        FUZZ_CHECK(s.baudRate != 0);
        FUZZ_CHECK(s.deviceNumber >= 1 && s.deviceNumber <= 99);
        FUZZ_CHECK(s.axisX >= 1 && s.axisX <= 9 && s.axisY >= 1 && s.axisY <= 9);
        FUZZ_CHECK(s.axisX != s.axisY);
        const std::u16string home = Read(before, kKeys[5], 15);
        const auto mode = static_cast<int>(s.homeMode);
        FUZZ_CHECK((home == u"always" && mode == 0) || (home == u"if necessary" && mode == 1) ||
                   (home == u"never" && mode == 2));

        // The file now holds everything: a second load writes nothing and agrees.
        const ondak::DriverSettings first = s;
        f.journal.clear();
        FUZZ_CHECK(ondak::LoadSettings(wpath.c_str()) == 1);
        for (const auto& e : f.journal) FUZZ_CHECK(e.call != Call::WritePrivateProfileStringW);
        FUZZ_CHECK(Text(s.portName) == Text(first.portName));
        FUZZ_CHECK(s.baudRate == first.baudRate && s.deviceNumber == first.deviceNumber &&
                   s.axisX == first.axisX && s.axisY == first.axisY &&
                   s.homeMode == first.homeMode);
    }
    return 0;
}
