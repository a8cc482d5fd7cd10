// Which of the controllers a search found a Save writes, and what a cancelled search keeps.
// With one found, Save writes it; with two or more, only the one the user picked: Save
// asks which rather than guess (as detect --write refuses without --port).
#pragma once

#include <cstddef>
#include <string>

namespace setupkit {

enum class SaveChoice {
    Nothing,   // no controller found: nothing to save
    Save,      // save the controller at `index`
    AskWhich,  // two or more found and none picked: ask which
};

struct FoundChoice {
    SaveChoice what = SaveChoice::Nothing;
    std::size_t index = 0;
};

constexpr int kNonePicked = -1;

// `found`: the controllers found so far; `picked`: the one the user picked, or kNonePicked.
FoundChoice ChooseFoundToSave(std::size_t found, int picked);

// What a search ended by Cancel keeps, in words: the controllers found before it (they can
// still be saved) and the ports not searched to their end.
std::string CancelledSearchKeeps(std::size_t found, std::size_t portsNotDone);

}  // namespace setupkit
