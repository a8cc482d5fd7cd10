#include "stagecheck/options.h"

#include <cmath>
#include <cwchar>

#include "config/rules.h"
#include "hostkit/hostkit.h"

namespace stagecheck {
namespace {

// An option: its name, its bit, and how its value is read (null: it takes none), and the
// words of --help. An option's other spelling ("-q") is an entry of its own with no help.
struct OptionEntry {
    const wchar_t* name;
    OptionBit bit;
    // Reads the value into the options; false with *problem for a bad one. Null for a
    // flag, which sets its `flag` member to true.
    bool (*value)(const wchar_t* text, Options* o, std::string* problem);
    bool Options::*flag;
    const char* valueName;  // --help: "PATH" for "--dll PATH"; null for a flag
    // --help: what it does; the commands it applies to are put in front of it unless it
    // applies to every command that opens the driver. Null: a second spelling.
    const char* help;
};

bool DllValue(const wchar_t* text, Options* o, std::string*) {
    o->dll = text;
    return true;
}

bool CountValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseCount(text, &o->count) && o->count >= 1) return true;
    *problem = "--count needs a number of samples, 1 or more";
    return false;
}

bool IntervalValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseCount(text, &o->intervalMs) && o->intervalMs >= 1 && o->intervalMs <= 3600000) {
        return true;
    }
    *problem = "--interval needs a number of milliseconds, 1 to 3600000";
    return false;
}

bool TimeoutValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseArgumentNumber(text, &o->timeoutS) && o->timeoutS > 0) return true;
    *problem = "--timeout needs a number of seconds above 0";
    return false;
}

bool PortValue(const wchar_t* text, Options* o, std::string* problem) {
    if (*text != 0) {
        o->ports.emplace_back(text);
        return true;
    }
    *problem = "--port needs a port name";
    return false;
}

bool BaudValue(const wchar_t* text, Options* o, std::string* problem) {
    long rate = 0;
    if (ParseCount(text, &rate) && ondak::IsValidBaudRate(static_cast<std::int32_t>(rate))) {
        o->bauds.push_back(static_cast<std::uint32_t>(rate));
        return true;
    }
    *problem = "--baud needs one of the driver's rates: 9600, 19200, 38400, 57600, 115200";
    return false;
}

bool DeviceValue(const wchar_t* text, Options* o, std::string* problem) {
    long device = 0;
    if (ParseCount(text, &device) &&
        ondak::IsValidDeviceNumber(static_cast<std::int32_t>(device))) {
        o->devices.push_back(static_cast<std::int32_t>(device));
        return true;
    }
    *problem = "--device needs a device number, 1 to 99";
    return false;
}

bool SquareValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseArgumentNumber(text, &o->square) && o->square >= 1 && o->square <= 4294967295.0) {
        o->square = std::floor(o->square);
        return true;
    }
    *problem = "--square needs the side of the square in controller units, 1 or more";
    return false;
}

bool ToleranceValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseArgumentNumber(text, &o->tolerance) && o->tolerance >= 0) return true;
    *problem = "--tolerance needs a number of controller units, 0 or more";
    return false;
}

// The longest trace a command takes: a day.
constexpr double kLongestTraceS = 86400;

bool SecondsValue(const wchar_t* text, Options* o, std::string* problem) {
    if (ParseArgumentNumber(text, &o->seconds) && o->seconds > 0 && o->seconds <= kLongestTraceS) {
        return true;
    }
    *problem = "--seconds needs a number of seconds above 0, at most 86400";
    return false;
}

bool OutValue(const wchar_t* text, Options* o, std::string* problem) {
    if (*text != 0) {
        o->out = text;
        return true;
    }
    *problem = "--out needs a file name";
    return false;
}

// report FILE --trace SECONDS: --trace with a number after it, in the report command.
bool TakesTraceSeconds(const std::vector<std::wstring>& words, const wchar_t* next, Options* o) {
    double s = 0;
    if (words.empty() || words[0] != L"report" || next == nullptr) return false;
    if (!ParseArgumentNumber(next, &s) || s <= 0 || s > kLongestTraceS) return false;
    o->traceSeconds = s;
    return true;
}

const OptionEntry kOptions[] = {
    {L"--dll", kOptDll, DllValue, nullptr, "PATH",
     "the Ondak.dll to load (default: the one beside stagecheck.exe)"},
    {L"--yes", kOptYes, nullptr, &Options::yes, nullptr,
     "confirm a homing of the stage without asking (for scripts)"},
    {L"--trace", kOptTrace, nullptr, &Options::trace, nullptr,
     "also print the driver's debug output, its calls and their results"},
    {L"--no-boxes", kOptNoBoxes, nullptr, &Options::noBoxes, nullptr,
     "print the driver's message boxes and answer OK at once (unattended runs)"},
    {L"-q", kOptQuiet, nullptr, &Options::quiet, nullptr, nullptr},
    {L"--quiet", kOptQuiet, nullptr, &Options::quiet, nullptr, "print only results and problems"},
    {L"--usage", kOptUsage, nullptr, &Options::usage, nullptr, "ask the usage codes"},
    {L"--count", kOptCount, CountValue, nullptr, "N", "stop after N samples"},
    {L"--interval", kOptInterval, IntervalValue, nullptr, "MS",
     "time between samples (default 250)"},
    {L"--keep-going", kOptKeepGoing, nullptr, &Options::keepGoing, nullptr,
     "go on after failed reads (default: stop after 3 in a row)"},
    {L"--timeout", kOptTimeout, TimeoutValue, nullptr, "S",
     "give up following a motion after S seconds (default 120)"},
    {L"--port", kOptPort, PortValue, nullptr, "NAME", "search this port only (repeatable)"},
    {L"--write", kOptWrite, nullptr, &Options::write, nullptr,
     "write what was found into MetaMorph.ini, then run open"},
    {L"--all-users", kOptAllUsers, nullptr, &Options::allUsers, nullptr,
     "this PC's machine settings (set: store; alone: show)"},
    {L"--from-machine", kOptFromMachine, nullptr, &Options::fromMachine, nullptr,
     "with set, take this PC's machine settings into your own file"},
    // Told by config --all-users itself (empty help: no row of its own).
    {L"--verbose", kOptVerbose, nullptr, &Options::verbose, nullptr, ""},
    {L"--check", kOptCheck, nullptr, &Options::check, nullptr,
     "with set, judge the values as a write would, and write nothing"},
    // Told in the words of detect, report and selftest (empty help: no row of its own).
    {L"--first", kOptFirst, nullptr, &Options::first, nullptr, ""},
    {L"--baud", kOptBaud, BaudValue, nullptr, "RATE", ""},
    {L"--device", kOptDevice, DeviceValue, nullptr, "N", ""},
    {L"--detect", kOptDetect, nullptr, &Options::detect, nullptr, ""},
    {L"--open", kOptOpen, nullptr, &Options::open, nullptr, ""},
    {L"--selftest", kOptSelfTest, nullptr, &Options::selfTest, nullptr, ""},
    {L"--square", kOptSquare, SquareValue, nullptr, "N", ""},
    {L"--tolerance", kOptTolerance, ToleranceValue, nullptr, "N", ""},
    // Told in the words of trace.
    {L"--all", kOptAll, nullptr, &Options::all, nullptr, ""},
    {L"--seconds", kOptSeconds, SecondsValue, nullptr, "N", ""},
    {L"--out", kOptOut, OutValue, nullptr, "FILE", ""},
    {L"--version", kOptVersion, nullptr, &Options::version, nullptr,
     "stagecheck's version and the file version of the Ondak.dll it loads"},
};

// A word that starts with '-' but is a number ("-5", "-.5") is an argument, not an option.
bool LooksLikeOption(const std::wstring& a) {
    return a.size() > 1 && a[0] == L'-' && !(a[1] >= L'0' && a[1] <= L'9') && a[1] != L'.';
}

}  // namespace

const char* OptionName(OptionBit bit) {
    static std::string names[32];
    for (const OptionEntry& s : kOptions) {
        if (s.bit != bit || s.help == nullptr) continue;
        int at = 0;
        while ((bit >> at) != 1u) ++at;
        if (names[at].empty()) names[at] = hostkit::Utf8(s.name);
        return names[at].c_str();
    }
    return "?";
}

std::vector<OptionHelp> OptionsHelp() {
    std::vector<OptionHelp> rows;
    std::string alias;
    for (const OptionEntry& s : kOptions) {
        if (s.help == nullptr) {
            alias += hostkit::Utf8(s.name) + ", ";
            continue;
        }
        if (*s.help == 0) continue;  // told in its commands' own words
        std::string names = alias + hostkit::Utf8(s.name);
        if (s.valueName != nullptr) names += std::string(" ") + s.valueName;
        rows.push_back({s.bit, names, s.help});
        alias.clear();
    }
    return rows;
}

bool ParseArgumentNumber(const wchar_t* text, double* value) {
    wchar_t* end = nullptr;
    const double v = std::wcstod(text, &end);
    if (end == text || *end != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool ParseCount(const wchar_t* text, long* value) {
    wchar_t* end = nullptr;
    const long v = std::wcstol(text, &end, 10);
    if (end == text || *end != 0 || v < 0) return false;
    *value = v;
    return true;
}

bool ParseCommandLine(int argc, wchar_t** argv, Options* o, std::string* problem) {
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"-h" || a == L"--help" || a == L"/?") {
            o->help = true;
            return true;
        }
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& s : kOptions) {
            if (a == s.name) entry = &s;
        }
        if (entry == nullptr) {
            if (LooksLikeOption(a)) {
                *problem = "unknown option " + hostkit::Utf8(a);
                return false;
            }
            words.push_back(a);
            continue;
        }
        o->given |= entry->bit;
        if (entry->value == nullptr) {
            o->*entry->flag = true;
            if (entry->bit == kOptTrace && i + 1 < argc &&
                TakesTraceSeconds(words, argv[i + 1], o)) {
                o->trace = false;
                ++i;
            }
            continue;
        }
        if (i + 1 >= argc) {
            // The message each value reader gives for a bad value fits a missing one too.
            if (entry->bit == kOptDll) {
                *problem = "--dll needs a path";
            } else {
                entry->value(L"", o, problem);
            }
            return false;
        }
        if (!entry->value(argv[++i], o, problem)) return false;
    }
    if (!words.empty()) {
        o->command = hostkit::Utf8(words[0]);
        o->args.assign(words.begin() + 1, words.end());
    }
    return true;
}

}  // namespace stagecheck
