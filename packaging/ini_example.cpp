// Writes MetaMorph.ini.example: every key of the settings file with the default that the
// driver writes for it, each under a comment, with CRLF line ends. Built for the build
// machine and run at build time, so the example always holds the driver's own texts.
// Usage: ini_example OUTPUT
#include <cstdio>
#include <string>

#include "common/texts.h"
#include "ondak/version.h"

namespace {

using ondak::WChar;
namespace text = ondak::text;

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

struct Writer {
    std::string out;
    void Line(const std::string& s) { out += s + "\r\n"; }
    void Comment(const std::string& s) { Line("; " + s); }
    void Section(const WChar* name) {
        Line("");
        Line("[" + Narrow(name) + "]");
    }
    void Key(const WChar* key, const WChar* value) { Line(Narrow(key) + "=" + Narrow(value)); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ini_example OUTPUT\n");
        return 1;
    }
    const std::string file =
        "%APPDATA%\\" + Narrow(text::kFolderName) + "\\" + Narrow(text::kFileName);
    Writer w;
    w.Comment(Narrow(text::kFileName) + ": the settings of the " ONDAK_PRODUCT_TEXT
                                        " " ONDAK_VERSION_TEXT ", with their defaults.");
    w.Comment("Each Windows user has their own file: " + file);
    w.Comment("The driver creates it at its first open and writes the default of every");
    w.Comment("missing key; it reads the file again at every open. Copy this example there");
    w.Comment("(named " + Narrow(text::kFileName) + ") and change what your stage needs.");

    w.Section(text::kSectionPort);
    w.Comment("The controller's serial port, as the Device Manager names it (COM1, COM3, ...).");
    w.Key(text::kKeyName, text::kDefaultPortName);
    w.Comment("The line's speed in baud; it must match the controller.");
    w.Comment(ValidValues(text::kBadBaudRate));
    w.Key(text::kKeyBaudRate, text::kDefaultBaudRate);

    w.Section(text::kSectionDevice);
    w.Comment("The controller's device number; every command is addressed to it.");
    w.Comment(ValidValues(text::kBadDeviceNumber));
    w.Key(text::kKeyNumber, text::kDefaultDeviceNumber);
    w.Comment("The controller axis (1-9) that moves the stage's X (\"" +
              std::string(text::kStageX) + "\").");
    w.Key(text::kKeyAxisX, text::kDefaultAxisX);
    w.Comment("The controller axis (1-9) that moves Y (\"" + std::string(text::kStageY) +
              "\"); not the same as " + Narrow(text::kKeyAxisX) + ".");
    w.Key(text::kKeyAxisY, text::kDefaultAxisY);

    w.Section(text::kSectionMM);
    w.Comment("Homing when the driver opens: " + Narrow(text::kHomeAlways) + ", " +
              Narrow(text::kHomeIfNecessary) + " (when the controller asks for it) or " +
              Narrow(text::kHomeNever) + ".");
    w.Comment(ValidValues(text::kBadHomeMode) + " Letter case counts.");
    w.Key(text::kKeyHomeOnStartup, text::kHomeIfNecessary);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(w.out.data(), 1, w.out.size(), f) != w.out.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "ini_example: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
