// The settings rules as the tools apply them (config/judge.h) agree with LoadSettings on
// every file of the shared table (tests/data/settings_files.txt): the result, the keys
// read, the defaults written back, the values used and the box. The profile service's
// integer reading is pinned here too.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/texts.h"
#include "config/judge.h"
#include "config/settings.h"
#include "fixture.h"

namespace ondak::testing {
namespace {

// One line of the table. The arrays and lists run in the order of kSettingKeys, so index i means
// the same key in each of them and in the judgement.
struct FileCase {
    std::string name;
    std::string values[kSettingKeyCount];   // "-": absent; else UTF-8, as the table stores it
    // An absent key has "-" here as well, so `values` must be tested for it before this text is
    // used.
    std::u16string wide[kSettingKeyCount];  // the stored text as the profile service reads it
    std::vector<std::string> verdicts;
    // The value in force for each key after defaults and cutting, or "-" for a key that was not
    // reached.
    std::vector<std::string> used;
    // 0 when the judgement accepts the file, otherwise 5.
    int status = 0;
};

// Empty pieces are kept: "a||b" split by "|" gives "a", "" and "b", and an empty text gives one
// empty piece, so positions stay aligned with the keys. `by` must not be empty, or the search
// would not move on.
std::vector<std::string> Split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = s.find(by, start);
        out.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + by.size();
    }
}

// The table file's UTF-8, decoded (characters up to U+FFFF, which is all the table needs).
std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length, and its remaining bits start the value. EF BC 91 takes
        // three bytes: 0xF, then 0x3FC, then 0xFF11.
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        char16_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : (c & 0x0F);
        // The second condition keeps a sequence cut off at the end of the text from reading past
        // it.
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
            u = static_cast<char16_t>((u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F));
        }
        out.push_back(u);
        i += n;
    }
    return out;
}

std::vector<FileCase> ReadCases() {
    namespace fs = std::filesystem;
    // The path is built from the source path the compiler was given: two steps up from
    // tests/native, then into data. If that path is relative, the test must run from the directory
    // it is relative to.
    const fs::path file =
        fs::path(__FILE__).parent_path().parent_path() / "data" / "settings_files.txt";
    std::ifstream in(file);
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. With no file the
    // list stays empty, and the caller's size check ends the test.
    EXPECT_TRUE(in.good()) << file;
    std::vector<FileCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Split(line, " | ");
        EXPECT_EQ(f.size(), 10u) << line;
        // Ten fields are the name, six values, the verdicts, the used values and the status. A
        // line of another shape is reported above and skipped, as the fixed indices below rely on
        // all ten.
        if (f.size() != 10) continue;
        FileCase c;
        c.name = f[0];
        for (int i = 0; i < kSettingKeyCount; ++i) {
            // Two quotes in the table mean a key that is present but empty, as opposed to "-" for
            // one that is absent.
            c.values[i] = f[1 + i] == "\"\"" ? "" : f[1 + i];
            c.wide[i] = FromUtf8(c.values[i]);
        }
        c.verdicts = Split(f[7], " ");
        // The used values are separated by a bare "|", which the split into fields leaves alone
        // because that one looks for a bar with a space on both sides.
        c.used = Split(f[8], "|");
        c.status = std::stoi(f[9]);
        cases.push_back(c);
    }
    return cases;
}

// The verdict words of the table for one judged key.
std::string Words(const KeyJudgement& j) {
    // The words are joined in a fixed order, and the table must list them the same way: a missing
    // key whose default then equals the other axis reads "absent+identical". A key with nothing to
    // report reads "ok".
    if (!j.reached) return "unread";
    std::vector<std::string> w;
    if (j.missing == Missing::AbsentOrEmpty) w.push_back("absent");
    if (j.missing == Missing::ReadsAsZero) w.push_back("zero");
    if (j.partly) w.push_back("partly");
    if (j.cut) w.push_back("cut");
    if (j.narrowed) w.push_back("another");
    if (j.problem != nullptr) {
        // At most one of these three words is added, and not being reached wins. The axis problem
        // is recognised by its address, so the judgement must point at text::kIdenticalAxes itself
        // and not at a copy.
        w.push_back(j.openNotReached                    ? "unreached"
                    : j.problem == text::kIdenticalAxes ? "identical"
                                                        : "invalid");
    }
    if (w.empty()) return "ok";
    std::string out = w[0];
    for (std::size_t i = 1; i < w.size(); ++i) out += "+" + w[i];
    return out;
}

std::string Used(const KeyJudgement& j) {
    // The two text keys are shown as text and the other keys by their number, the same forms in
    // which the record of LoadSettings is laid out below.
    if (!j.reached) return "-";
    return InfoOf(j.key).isText ? fake::Narrow(j.text) : std::to_string(j.number);
}

class SettingsRulesTest : public FakeTest {};

TEST_F(SettingsRulesTest, LoadSettingsAndTheJudgementAgreeOnEveryFile) {
    const std::vector<FileCase> cases = ReadCases();
    // Without this check a missing or emptied table would let the test pass with nothing compared.
    ASSERT_GT(cases.size(), 10u);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // What the text read gives for each key (the table's values have no blanks to trim).
        const WChar* stored[kSettingKeyCount];
        for (int i = 0; i < kSettingKeyCount; ++i) {
            // Null stands for an absent key, while an empty text is passed as such. The pointers
            // reach into c.wide, which outlives the judgement.
            stored[i] = c.values[i] == "-" ? nullptr : c.wide[i].c_str();
        }
        const SettingsJudgement judged = JudgeSettings(stored);

        // The table's own expectations.
        ASSERT_EQ(c.verdicts.size(), static_cast<std::size_t>(kSettingKeyCount));
        ASSERT_EQ(c.used.size(), static_cast<std::size_t>(kSettingKeyCount));
        for (int i = 0; i < kSettingKeyCount; ++i) {
            SCOPED_TRACE(N(kSettingKeys[i].key));
            EXPECT_EQ(Words(judged.keys[i]), c.verdicts[i]);
            EXPECT_EQ(Used(judged.keys[i]), c.used[i]);
            if (judged.keys[i].narrowed) {  // the low bytes: the device path the open uses
                EXPECT_EQ(std::string(judged.keys[i].opens), "\\\\.\\" + c.used[i]);
            }
        }
        // The table's status follows Accepted(); the return value of LoadSettings is held against
        // Loads() further down.
        EXPECT_EQ(judged.Accepted() ? 0 : 5, c.status);
        if (c.name.rfind("wine:", 0) == 0) continue;  // a reading the fake does not model

        // LoadSettings on the same file.
        Fresh();
        // LoadSettings opens its file in this folder before it reads a key, and that open fails if
        // the folder is missing.
        f.folders.insert(f.appData + "\\Ondak Technologies");
        fake::IniFile& file = f.ConfigFile();
        for (int i = 0; i < kSettingKeyCount; ++i) {
            if (c.values[i] == "-") continue;
            const std::string section = N(kSettingKeys[i].section);
            const std::string key = N(kSettingKeys[i].key);
            file.Set(section, key, fake::Narrow(c.wide[i].c_str()));
            // A character above U+00FF does not fit the fake's narrow value, so the full text is
            // stored beside it for those keys.
            if (std::any_of(c.wide[i].begin(), c.wide[i].end(),
                            [](char16_t ch) { return ch > 0xFF; })) {
                file.wideValues[section + "/" + key] = c.wide[i];
            }
        }
        const std::u16string path = fake::Widen(f.ConfigPath());
        EXPECT_EQ(LoadSettings(path.c_str()), judged.Loads() ? 1 : 0);

        const DriverSettings& s = Settings();
        const std::string record[kSettingKeyCount] = {
            fake::Narrow(s.portName),       std::to_string(s.baudRate),
            std::to_string(s.deviceNumber), std::to_string(s.axisX),
            std::to_string(s.axisY),        std::to_string(static_cast<int>(s.homeMode))};
        for (int i = 0; i < kSettingKeyCount; ++i) {
            const SettingInfo& k = kSettingKeys[i];
            const KeyJudgement& j = judged.keys[i];
            SCOPED_TRACE(N(k.key));
            const std::string id = N(k.section) + "/" + N(k.key);
            const std::vector<std::string> reads =
                Calls(k.isText ? Call::GetPrivateProfileStringW : Call::GetPrivateProfileIntW);
            // A reached key is read once, and the keys after the one that stopped the load are not
            // read at all.
            EXPECT_EQ(std::count(reads.begin(), reads.end(), id), j.reached ? 1 : 0);
            const std::vector<std::string> writes = Calls(Call::WritePrivateProfileStringW);
            const std::string writeBack = id + "=" + N(k.defaultText);
            // The default is written back for a missing value. A value that is present but invalid
            // stays as it is in the file.
            EXPECT_EQ(std::count(writes.begin(), writes.end(), writeBack),
                      j.missing != Missing::No ? 1 : 0);
            if (!j.reached) continue;
            if (k.id == SettingKey::HomeOnStartup) {
                if (j.problem != nullptr) continue;  // the record keeps no rejected mode
                HomeMode mode = HomeMode::Always;
                ASSERT_TRUE(ParseHomeMode(j.text, &mode));
                EXPECT_EQ(record[i], std::to_string(static_cast<int>(mode)));
            } else {
                // Unlike the home mode, a rejected number does stay in the record: an axis of 10
                // is still found there after the load has failed.
                EXPECT_EQ(record[i], Used(j));
            }
        }
        // The loop has looked for the expected writes one by one; the total shows that there were
        // no others.
        EXPECT_EQ(Count(Call::WritePrivateProfileStringW),
                  static_cast<std::size_t>(std::count_if(
                      std::begin(judged.keys), std::end(judged.keys),
                      [](const KeyJudgement& j) { return j.missing != Missing::No; })));
        if (judged.Loads()) {
            EXPECT_TRUE(f.boxes.empty());
        } else {
            MessageBuffer problem;
            // The expected box is built with the formatters, so this pins which key stopped the
            // load and not the wording. `stoppedAt` is used after a failed load, when there is
            // such a key.
            FormatProblem(problem, judged.keys[judged.stoppedAt]);
            MessageBuffer box;
            FormatConfigProblem(box, problem, path.c_str());
            ExpectBoxes({{N(box), text::kConfigCaption}});
        }
    }
}

// Leading blanks are skipped, then one sign and a lower-case 0x, 0o or 0b prefix may follow, and
// digits are taken up to the first character that is none: "1e3" reads as 1, and "0X10" stops at
// the X with 0.
TEST(ProfileIntReading, ReadsAsTheProfileServiceDoes) {
    const struct {
        const char16_t* text;
        // Larger numbers wrap at 32 bits: 4294967303 - 4294967296 = 7, and 2147483648 becomes the
        // most negative value.
        std::int32_t reading;
        // True for an optional sign and decimal digits whose value fits 32 bits. "0x10" and " \t9"
        // have a reading but are not plain, and neither is "2147483648", which is all digits but
        // too large.
        bool plain;
    } rows[] = {
        {nullptr, 0, false},
        {u"", 0, false},
        {u"abc", 0, false},
        {u"0", 0, true},
        {u"-0", 0, true},
        {u"7", 7, true},
        {u"+7", 7, true},
        {u"-5", -5, true},
        {u"0010", 10, true},
        {u"7abc", 7, false},
        {u"12 34", 12, false},
        {u"1e3", 1, false},
        {u" \t9", 9, false},
        {u"--5", 0, false},
        {u"+-5", 0, false},
        {u"0x10", 16, false},
        {u"0X10", 0, false},
        {u"-0x10", -16, false},
        {u"0xfF", 255, false},
        {u"0xffffffff", -1, false},
        {u"0o17", 15, false},
        {u"0b102", 2, false},
        {u"0x", 0, false},
        {u"00x10", 0, false},
        {u"2147483647", 2147483647, true},
        {u"-2147483648", -2147483647 - 1, true},
        {u"2147483648", -2147483647 - 1, false},
        {u"-2147483649", 2147483647, false},
        {u"4294967303", 7, false},
        {u"99999999999", 1215752191, false},
        // Only the first 29 characters are read.
        {u"0000000000000000000000000007", 7, true},
        {u"00000000000000000000000000007", 7, true},
        {u"000000000000000000000000000007", 0, true},
        {u"\xFF11\xFF12", 0, false},  // full-width digits are no digits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text == nullptr ? std::string("<absent>") : N(row.text));
        EXPECT_EQ(ProfileIntReading(row.text), row.reading);
        std::int32_t value = 12345;
        EXPECT_EQ(IsPlainNumber(row.text, &value), row.plain);
    }
}

TEST(SettingsRules, DefaultsAndTheLineRate) {
    // Each integer default's text is its number, as LoadSettings writes it back.
    EXPECT_EQ(N(kDefaultBaudRate.text), "115200");
    EXPECT_EQ(N(kDefaultDeviceNumber.text), "1");
    EXPECT_EQ(N(kDefaultAxisX.text), "2");
    EXPECT_EQ(N(kDefaultAxisY.text), "1");
    // The most negative value has no positive counterpart in 32 bits, so its digits cannot come
    // from simply negating it. It is spelled as a difference because 2147483648 does not fit an
    // int either.
    EXPECT_EQ(N(NumberDefault(-2147483647 - 1).text), "-2147483648");
    EXPECT_EQ(kLineBaudRate, 115200);
    for (const std::int32_t rate : {9600, 19200, 38400, 57600, 115200}) {
        EXPECT_TRUE(IsValidBaudRate(rate)) << rate;
    }
    // LoadSettings does not stop at such a rate: a file with 300 goes on to the device number.
    // SetLineBaud is the one that answers kBadRate.
    for (const std::int32_t rate : {0, 300, 9601, 230400, -9600}) {
        EXPECT_FALSE(IsValidBaudRate(rate)) << rate;
    }
}

}  // namespace
}  // namespace ondak::testing
