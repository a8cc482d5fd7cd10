// stagecheck --help.
#pragma once

namespace stagecheck {

void PrintHelp();

}  // namespace stagecheck
