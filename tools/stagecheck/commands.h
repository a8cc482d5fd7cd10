// stagecheck's commands and their dispatch. A command is one file (cmd_NAME.cpp) that
// defines its Command; dispatch.cpp lists them. To add one: write cmd_NAME.cpp with
// `extern const Command kNameCommand = {...};`, declare it below, add it to the list in
// dispatch.cpp and to the help text (help.cpp), and the file to CMakeLists.txt.
#pragma once

#include <string>
#include <vector>

#include "stagecheck/options.h"
#include "stagecheck/session.h"

namespace stagecheck {

struct Command {
    const char* name;
    unsigned options;  // the OptionBits that apply to it
    bool usesDriver;   // Ondak.dll is loaded and watched before run
    // Checks the words after the command's name; false with *problem for a usage error.
    // Null: the command takes no arguments.
    bool (*checkArgs)(const std::vector<std::wstring>& args, std::string* problem);
    // Runs the command; returns the exit status. The session's driver is loaded when
    // usesDriver is set.
    int (*run)(const Options& options, Session& session);
};

extern const Command kInfoCommand;
extern const Command kOpenCommand;
extern const Command kMoveCommand;
extern const Command kWatchCommand;
extern const Command kHelpCommand;
extern const Command kConfigCommand;
extern const Command kPortsCommand;
extern const Command kDetectCommand;

// Loads the DLL (--dll, or the one beside stagecheck.exe) and starts watching it; false
// (after saying why) when it does not load or is not the driver. For a command without
// usesDriver that needs the driver after all (detect --write).
bool LoadAndWatch(const Options& options, Session& session);

// The command of that name, or null.
const Command* FindCommand(const std::string& name);

// Parses the command line, loads and watches the driver if the command needs it, runs the
// command and returns the exit status.
int Dispatch(int argc, wchar_t** argv);

}  // namespace stagecheck
