// Which texts can name a port for the driver.
#include "setupkit/port_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace setupkit {
namespace {

TEST(PortNameProblem, RefusesWhatCannotNameAPort) {
    // An accepted name leaves both texts empty. Underscore and hyphen pass inside a name, and so
    // do accented letters up to U+00FF, at the start as well.
    for (const char16_t* ok : {u"COM3", u"COM10", u"CNCA0", u"USB_SER-1", u"COM\u00e9", u"ZCOM1",
                               u"COM\u00ff", u"\u00c0X"}) {
        EXPECT_EQ(PortNameProblem(ok).console, "");
        EXPECT_EQ(PortNameProblem(ok).window, "");
    }
    // A blank, a colon and a device path each have a message of their own; the rest share the
    // general one. U+00D7 lies among the accepted accented letters but is a multiplication sign,
    // and U+0137 is a letter beyond U+00FF.
    struct Row {
        const char16_t* name;
        const char* starts;
    } rows[] = {
        {u"COM 3", "a port name has no blanks"},
        {u"COM3:", "a port name has no colon"},
        {u"3", "not the name of a port"},
        {u"\\\\.\\COM3", "a port name is the device's name alone"},
        {u"COM#3", "not the name of a port"},
        {u"COM\u0137", "not the name of a port"},
        {u"COM\u00d7", "not the name of a port"},
        {u"[COM3", "not the name of a port"},
        {u"_COM3", "not the name of a port"},
    };
    for (const Row& r : rows) {
        const FaceText problem = PortNameProblem(r.name);
        SCOPED_TRACE(problem.console);
        // With position 0, rfind tests for a prefix. Only the start is compared because the two
        // faces end differently.
        EXPECT_EQ(problem.console.rfind(r.starts, 0), 0u);
        EXPECT_EQ(problem.window.rfind(r.starts, 0), 0u);
    }
    // What lists the ports, in each face's words.
    const FaceText other = PortNameProblem(u"3");
    EXPECT_EQ(other.console,
              "not the name of a port: a port's name is a word such as \"COM3\" (a letter first, "
              "then letters and digits); \"stagecheck ports\" lists the ports");
    EXPECT_EQ(other.window,
              "not the name of a port: a port's name is a word such as \"COM3\" (a letter first, "
              "then letters and digits); the Ports tab lists the ports");
}

TEST(PortBefore, ComPortsByNumberThenTheOthers) {
    std::vector<std::wstring> ports = {L"COM123", L"CNCA0", L"COM10", L"com4", L"COM257",
                                       L"COM2",   L"cnca1", L"COM19", L"COM1", L"COMX"};
    // PortBefore must be a strict weak ordering, as std::sort requires. COM257 is expected among
    // the other names, between cnca1 and COMX, so it sorts as text and not by its number; com4 and
    // cnca1 show that case does not count.
    std::sort(ports.begin(), ports.end(), PortBefore);
    EXPECT_EQ(ports,
              (std::vector<std::wstring>{L"COM1", L"COM2", L"com4", L"COM10", L"COM19", L"COM123",
                                         L"CNCA0", L"cnca1", L"COM257", L"COMX"}));
    EXPECT_EQ(ComNumber(L"COM256"), 256);
    EXPECT_EQ(ComNumber(L"cOm7"), 7);
    // Zero means that the name has no COM number, which is why COM0 gives it too. The others have
    // no digits, too many digits, a trailing letter or a wrong prefix.
    for (const wchar_t* none : {L"COM0", L"COM", L"COM1234", L"COM1a", L"CUM1", L"XCOM1"}) {
        EXPECT_EQ(ComNumber(none), 0) << none;
    }
}

}  // namespace
}  // namespace setupkit
