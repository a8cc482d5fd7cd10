// stagecheck help [diagnose]: the usage (as --help), or the guide to the diagnoses.
#include <string>

#include "stagecheck/commands.h"
#include "stagecheck/diagnosis.h"
#include "stagecheck/exit_status.h"
#include "stagecheck/help.h"

namespace stagecheck {
namespace {

bool CheckHelpArgs(const std::vector<std::wstring>& args, std::string* problem) {
    // The word must match exactly, letter case included: "help Diagnose" is refused, as is a
    // second argument.
    if (args.empty() || (args.size() == 1 && args[0] == L"diagnose")) return true;
    *problem = "help takes no argument but diagnose: help diagnose";
    return false;
}

int RunHelp(const Options& o, Session&) {
    // Does not compare the word again: after CheckHelpArgs, a non-empty list can only be
    // "diagnose". Both branches succeed, since they only print.
    if (o.args.empty()) {
        PrintHelp();
    } else {
        PrintDiagnosisGuide();
    }
    return kExitOk;
}

}  // namespace

extern const Command kHelpCommand = {
    "help",
    0,
    false,
    CheckHelpArgs,
    RunHelp,
    {
        {"help diagnose", "what each diagnosis means and what to change"},
    }};

}  // namespace stagecheck
