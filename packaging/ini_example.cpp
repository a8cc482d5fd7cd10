// Writes MetaMorph.ini.example: every key of the settings file with the default that the
// driver writes for it, each under a comment, with CRLF line ends. Built for the build
// machine and run at build time, so the example always holds the driver's own texts.
// Usage: ini_example OUTPUT
#include <cstdio>
#include <string>
#include <vector>

#include "common/texts.h"
#include "config/rules.h"
#include "ondak/version.h"

namespace {

using ondak::WChar;
namespace text = ondak::text;

struct Key {
    const WChar* section;
    const WChar* key;
    const WChar* defaultText;
};

// The keys in the order in which the driver reads them, each with the default that it
// writes back for a missing value, from the settings rules' own table.
std::vector<Key> DriverKeys() {
    std::vector<Key> keys;
    for (const auto& s : ondak::kSettingKeys) keys.push_back({s.section, s.key, s.defaultText});
    return keys;
}

// The driver's configuration texts are plain ASCII.
std::string Narrow(const WChar* w) {
    std::string s;
    for (; *w != 0; ++w) s += static_cast<char>(*w);
    return s;
}

// The second line of a problem text of the driver: the values that it accepts.
std::string ValidValues(const WChar* problem) {
    const std::string s = Narrow(problem);
    const auto nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

// What a technician needs to know about a key, above it in the example.
std::vector<std::string> CommentOf(const std::string& key) {
    const std::string x = Narrow(text::kKeyAxisX);
    if (key == Narrow(text::kKeyName)) {
        return {"The controller's serial port, as the Device Manager names it (COM1, COM3, ...)."};
    }
    if (key == Narrow(text::kKeyBaudRate)) {
        return {"The line's speed in baud; it must match the controller.",
                ValidValues(text::kBadBaudRate)};
    }
    if (key == Narrow(text::kKeyNumber)) {
        return {"The controller's device number; every command is addressed to it.",
                ValidValues(text::kBadDeviceNumber)};
    }
    if (key == x) {
        return {"The controller axis (1-9) that moves the stage's X (\"" +
                std::string(text::kStageX) + "\")."};
    }
    if (key == Narrow(text::kKeyAxisY)) {
        return {"The controller axis (1-9) that moves Y (\"" + std::string(text::kStageY) +
                "\"); not the same as " + x + "."};
    }
    if (key == Narrow(text::kKeyHomeOnStartup)) {
        return {"Homing when the driver opens: " + Narrow(text::kHomeAlways) + ", " +
                    Narrow(text::kHomeIfNecessary) + " (when the controller asks for it) or " +
                    Narrow(text::kHomeNever) + ".",
                ValidValues(text::kBadHomeMode) + " Letter case counts."};
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ini_example OUTPUT\n");
        return 1;
    }
    std::string out;
    const auto line = [&out](const std::string& s) { out += s + "\r\n"; };
    const std::string file =
        "%APPDATA%\\" + Narrow(text::kFolderName) + "\\" + Narrow(text::kFileName);
    line("; " + Narrow(text::kFileName) +
         ": the settings of the " ONDAK_PRODUCT_TEXT " " ONDAK_VERSION_TEXT
         ", with their defaults.");
    line("; Each Windows user has their own file: " + file);
    line("; The driver creates it at its first open and writes the default of every");
    line("; missing key; it reads the file again at every open. Copy this example there");
    line("; (named " + Narrow(text::kFileName) + ") and change what your stage needs.");

    std::string section;
    for (const Key& k : DriverKeys()) {
        if (Narrow(k.section) != section) {
            section = Narrow(k.section);
            line("");
            line("[" + section + "]");
        }
        const auto comment = CommentOf(Narrow(k.key));
        if (comment.empty()) {
            std::fprintf(stderr, "ini_example: no comment for the key \"%s\"\n",
                         Narrow(k.key).c_str());
            return 1;
        }
        for (const auto& c : comment) line("; " + c);
        line(Narrow(k.key) + "=" + Narrow(k.defaultText));
    }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "ini_example: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
