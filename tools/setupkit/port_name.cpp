/*
 * Checks the form of a port name, reads the number of a COM name and orders names for lists. The
 * ordering relies on the number reading, with 0 marking a name that is not a COM port.
 */
#include "setupkit/port_name.h"

#include <algorithm>

namespace setupkit {
namespace {

bool Letter(char16_t c) {
    // Latin-1 letters count too; 0xD7 and 0xF7 are the multiplication and division signs among
    // them.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool Digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

wchar_t Upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
}

constexpr int kHighestComNumber = 256;

}  // namespace

FaceText PortNameProblem(const std::u16string& name) {
    // The first offending character picks the message: "COM 3:" is told about its blank, not its
    // colon.
    for (const char16_t c : name) {
        if (c == u' ' || c == u'\t') {
            return Said("a port name has no blanks: \"COM3\", not \"COM 3\"");
        }
        if (c == u':') return Said("a port name has no colon: \"COM3\", not \"COM3:\"");
        if (c == u'\\' || c == u'/') {
            return Said("a port name is the device's name alone (\"COM3\"), without a path");
        }
    }
    // An empty name passes the loop above and is refused here.
    bool form = !name.empty() && Letter(name[0]);
    for (const char16_t c : name) form = form && (Letter(c) || Digit(c) || c == u'_' || c == u'-');
    if (!form) {
        return "not the name of a port: a port's name is a word such as \"COM3\" (a letter "
               "first, then letters and digits); " +
               PortsPlace() + " lists the ports";
    }
    return Said("");
}

int ComNumber(const std::wstring& name) {
    // At most three digits follow "COM", so the sum below stays within 999 and cannot overflow.
    if (name.size() < 4 || name.size() > 6) return 0;
    if (Upper(name[0]) != L'C' || Upper(name[1]) != L'O' || Upper(name[2]) != L'M') return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return 0;
        n = n * 10 + (name[i] - L'0');
    }
    // COM0 and COM257 give 0, while COM007 gives 7.
    return n >= 1 && n <= kHighestComNumber ? n : 0;
}

bool PortBefore(const std::wstring& a, const std::wstring& b) {
    const int na = ComNumber(a);
    const int nb = ComNumber(b);
    if ((na == 0) != (nb == 0)) return nb == 0;  // COM ports first
    if (na != nb) return na < nb;
    // Reached by two other names or by equal numbers: COM07 comes before COM7, and "com7" and
    // "COM7" tie.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
    }
    return a.size() < b.size();
}

}  // namespace setupkit
