// stagecheck's commands and their dispatch. Each command is declared once, by its Command
// in its own file (cmd_NAME.cpp): its name, the options that apply to it, whether it loads
// the driver, its argument check and its run, and the words of --help. That one
// declaration feeds dispatch, the usage errors and --help. The list of commands is
// command_list.h (one line a command).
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
    // --help: each form of the command with its arguments ("move X Y"), and what it does.
    // A form and its text per pair; the text is wrapped by --help.
    struct Form {
        const char* usage;
        const char* text;
    };
    std::vector<Form> forms;
};

#define STAGECHECK_COMMAND(name) extern const Command name;
#include "stagecheck/command_list.h"
#undef STAGECHECK_COMMAND

// Every command, in the order of --help.
const std::vector<const Command*>& Commands();

// Loads the DLL (--dll, or the one beside stagecheck.exe) and starts watching it; false
// (after saying why) when it does not load or is not the driver. For a command without
// usesDriver that needs the driver after all (detect --write).
bool LoadAndWatch(const Options& options, Session& session);

// The Ondak.dll a command loads: --dll, or the one beside stagecheck.exe.
std::wstring DllPath(const Options& options);

// The command of that name, or null.
const Command* FindCommand(const std::string& name);

// Parses the command line, loads and watches the driver if the command needs it, runs the
// command and returns the exit status.
int Dispatch(int argc, wchar_t** argv);

}  // namespace stagecheck
