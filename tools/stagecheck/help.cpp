#include "stagecheck/help.h"

#include <cstdio>
#include <string>

#include "setupkit/exit_status.h"
#include "stagecheck/commands.h"
#include "stagecheck/options.h"

namespace stagecheck {
namespace {

constexpr std::size_t kWidth = 90;   // the text's columns
constexpr std::size_t kColumn = 18;  // where a command's or option's text starts

const char kHead[] =
    "stagecheck - check the Ondak XY stage through its driver, Ondak.dll, as MetaMorph uses "
    "it\n\n"
    "usage: stagecheck [options] COMMAND [ARGUMENTS]\n"
    "       stagecheck --version [--dll PATH]\n"
    "       stagecheck help [diagnose]\n";

const char* const kTail[] = {
    "Opening the driver homes the stage when \"home on startup\" is \"always\", or \"if "
    "necessary\" and the controller reports that the stage needs homing: stagecheck asks "
    "first, and without a terminal it refuses unless --yes is given.",
    "Results go to stdout, errors and diagnoses to stderr. Positions and ranges are in the "
    "controller's own units. Settings: %APPDATA%\\Ondak Technologies\\MetaMorph.ini.",
};

// `text` wrapped into lines of kWidth columns, the first led by `first` (padded to
// `indent`, or on a line of its own when longer), the others by `indent` blanks.
std::string Wrap(const std::string& first, const std::string& text, std::size_t indent) {
    std::string out = first;
    if (out.size() + 1 > indent && indent > 0) {
        out += "\n";
        out += std::string(indent, ' ');
    } else {
        out.resize(indent, ' ');
    }
    std::size_t column = indent;
    std::size_t at = 0;
    bool lineEmpty = true;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!lineEmpty && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += " ";
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
        at = end + 1;
    }
    return out + "\n";
}

// The commands an option applies to, "watch: ", unless it is one of every command that
// opens the driver (or of every command).
std::string Owners(OptionBit bit) {
    if ((bit & (kOptDriver | kOptEverywhere)) != 0) return "";
    std::string owners;
    for (const Command* c : Commands()) {
        if ((c->options & bit) != 0) owners += (owners.empty() ? "" : ", ") + std::string(c->name);
    }
    return owners.empty() ? "" : owners + ": ";
}

}  // namespace

std::string HelpText() {
    std::string out = kHead;
    out += "\ncommands:\n";
    for (const Command* c : Commands()) {
        for (const Command::Form& f : c->forms)
            out += Wrap(std::string("  ") + f.usage, f.text, kColumn);
    }
    out += "\noptions:\n";
    for (const OptionHelp& o : OptionsHelp()) {
        out += Wrap("  " + o.names, Owners(o.bit) + o.text, kColumn);
    }
    std::string statuses;
    for (const setupkit::ExitStatusInfo& e : setupkit::kExitStatuses) {
        statuses += (statuses.empty() ? "" : "; ") + std::to_string(e.code) + " " + e.meaning;
    }
    for (const char* paragraph : kTail) out += "\n" + Wrap("", paragraph, 0);
    out += "\n" + Wrap("", "exit status: " + statuses + ".", 0);
    return out;
}

void PrintHelp() {
    const std::string text = HelpText();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace stagecheck
