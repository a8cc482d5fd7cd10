// stagecheck --help, made from the declarations of the commands (commands.h), the options
// (options.cpp) and the exit statuses (setupkit/exit_status.h).
#pragma once

#include <string>

namespace stagecheck {

std::string HelpText();
void PrintHelp();

}  // namespace stagecheck
