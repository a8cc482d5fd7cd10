/*
 * Decides from plain counts which found controller a save takes, and words the message for a
 * cancelled search, without touching any device or file.
 */
#include "setupkit/found_choice.h"

namespace setupkit {
namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

FoundChoice ChooseFoundToSave(std::size_t found, int picked) {
    if (found == 0) return {SaveChoice::Nothing, 0};
    // The sign is tested before the cast, as -1 would become a huge index. A pick out of range
    // counts as none: 5 with two found asks, with one found saves index 0.
    if (picked >= 0 && static_cast<std::size_t>(picked) < found) {
        return {SaveChoice::Save, static_cast<std::size_t>(picked)};
    }
    if (found == 1) return {SaveChoice::Save, 0};
    return {SaveChoice::AskWhich, 0};
}

std::string CancelledSearchKeeps(std::size_t found, std::size_t portsNotDone) {
    std::string kept = found == 0
                           ? std::string("Search cancelled: no controller was found before it")
                           : "Search cancelled: " + Count(found, "controller", "controllers") +
                                 " found before it " + (found == 1 ? "is" : "are") +
                                 " kept and can be saved";
    // With 2 found and 1 port left, both parts are joined by a semicolon.
    if (portsNotDone > 0) {
        kept += "; " + Count(portsNotDone, "port was", "ports were") +
                " not searched to the end (marked in the list)";
    }
    return kept + ".";
}

}  // namespace setupkit
