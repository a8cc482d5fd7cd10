// stagecheck's command line: the options, their values, and the words after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stagecheck {

// One bit for each option, so that a command can say which ones apply to it.
enum OptionBit : unsigned {
    kOptDll = 1u << 0,
    kOptTrace = 1u << 1,
    kOptNoBoxes = 1u << 2,
    kOptCount = 1u << 3,
    kOptInterval = 1u << 4,
    kOptTimeout = 1u << 5,
    kOptUsage = 1u << 6,
    kOptYes = 1u << 7,
    kOptKeepGoing = 1u << 8,
    kOptQuiet = 1u << 9,
    kOptVersion = 1u << 10,
    kOptPort = 1u << 11,
    kOptWrite = 1u << 12,
    kOptAllUsers = 1u << 13,
    kOptCheck = 1u << 14,
    kOptFirst = 1u << 15,
    kOptBaud = 1u << 16,
    kOptDevice = 1u << 17,
    kOptDetect = 1u << 18,
    kOptOpen = 1u << 19,
    kOptSquare = 1u << 20,
    kOptTolerance = 1u << 21,
    kOptSelfTest = 1u << 22,
    kOptFromMachine = 1u << 23,
    kOptVerbose = 1u << 24,
    kOptAll = 1u << 25,
    kOptSeconds = 1u << 26,
    kOptOut = 1u << 27,
};

// The options of every command that opens the driver.
constexpr unsigned kOptDriver = kOptDll | kOptTrace | kOptNoBoxes | kOptYes;
// Options that apply to every command.
constexpr unsigned kOptEverywhere = kOptQuiet;

struct Options {
    std::wstring dll;  // empty: the Ondak.dll beside stagecheck.exe
    bool trace = false;
    bool noBoxes = false;
    bool usage = false;      // info: ask the usage codes (opens the driver)
    bool yes = false;        // homing is confirmed
    bool keepGoing = false;  // watch: on after failed reads
    bool quiet = false;
    bool version = false;
    long count = -1;  // watch: samples (-1: until Ctrl+C)
    long intervalMs = 250;
    double timeoutS = 120;
    std::vector<std::wstring> ports;    // detect: --port NAME, repeatable
    bool write = false;                 // detect: --write
    bool allUsers = false;              // config, config set, detect --write: every user
    bool fromMachine = false;           // config set: take the machine settings
    bool verbose = false;               // config --all-users: each profile's verdicts
    bool check = false;                 // config set: judge only, write nothing
    bool first = false;                 // detect: --first, stop at the first controller found
    std::vector<std::uint32_t> bauds;   // detect: --baud RATE, repeatable
    std::vector<std::int32_t> devices;  // detect: --device N, repeatable
    bool detect = false;                // report: --detect, search now
    bool open = false;                  // report: --open, open the driver and record the line
    double square = 0;                  // selftest: --square N (0: the whole travel)
    double tolerance = 0;               // selftest: --tolerance N, A's two readings apart
    bool selfTest = false;              // report: --selftest, run the self-test for it
    bool all = false;                   // trace: every program's lines
    double seconds = -1;                // trace: --seconds N (-1: until Ctrl+C)
    std::wstring out;                   // trace: --out FILE
    double traceSeconds = 0;            // report: --trace SECONDS, collect the debug output
    bool help = false;
    unsigned given = 0;              // the OptionBits given on the command line
    std::string command;             // the first word
    std::vector<std::wstring> args;  // the words after it
};

// Parses argv into *options. False (with *problem) for an unknown option or a bad value.
// Stops at -h/--help (options->help).
bool ParseCommandLine(int argc, wchar_t** argv, Options* options, std::string* problem);

// "--count" for kOptCount.
const char* OptionName(OptionBit bit);

// An option as --help shows it: "-q, --quiet", "--count N", and what it does.
struct OptionHelp {
    OptionBit bit;
    std::string names;
    const char* text;
};
// Every option, in the order of --help.
std::vector<OptionHelp> OptionsHelp();

// Number parsing shared by the options and the commands' arguments: the whole word a
// finite number, nothing after it (the window's ParseTypedNumber allows blanks around a
// typed one).
bool ParseArgumentNumber(const wchar_t* text, double* value);
bool ParseCount(const wchar_t* text, long* value);

}  // namespace stagecheck
