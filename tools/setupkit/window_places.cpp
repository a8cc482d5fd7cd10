/*
 * Turns window labels into names that fit in a sentence.
 */
#include "setupkit/window_places.h"

#include "hostkit/text.h"

namespace setupkit::window {

std::string Named(const wchar_t* label) {
    std::wstring shown;
    for (const wchar_t* c = label; *c != L'\0'; ++c) {
        // The increment steps onto the character after the mark, so "&&" adds one "&" and a
        // trailing "&" stops before the terminator is passed.
        if (*c == L'&' && *++c == L'\0') break;
        shown += *c;
    }
    return hostkit::Utf8(shown);
}

std::string TabNamed(const wchar_t* tab) {
    return "the " + Named(tab) + " tab";
}

}  // namespace setupkit::window
