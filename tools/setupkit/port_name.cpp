/*
 * Checks a name in two passes: the first returns a specific message at the first blank, colon or
 * slash, and the second holds the whole name to the required form under one general message.
 */
#include "setupkit/port_name.h"

namespace setupkit {
namespace {

// Beyond ASCII, Latin-1's accented letters count; the two codes left out are the multiplication
// and division signs.
bool Letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool Digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

std::string PortNameProblem(const std::u16string& name) {
    for (const char16_t c : name) {
        if (c == u' ' || c == u'\t') {
            return "a port name has no blanks: \"COM3\", not \"COM 3\"";
        }
        if (c == u':') return "a port name has no colon: \"COM3\", not \"COM3:\"";
        if (c == u'\\' || c == u'/') {
            return "a port name is the device's name alone (\"COM3\"), without a path";
        }
    }
    // The empty test comes first, so name[0] is read only when it exists.
    bool form = !name.empty() && Letter(name[0]);
    for (const char16_t c : name) form = form && (Letter(c) || Digit(c) || c == u'_' || c == u'-');
    if (!form) {
        return "not the name of a port: a port's name is a word such as \"COM3\" (a letter "
               "first, then letters and digits); \"stagecheck ports\" lists the ports";
    }
    return "";
}

}  // namespace setupkit
