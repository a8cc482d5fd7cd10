// The support report's lines: the settings file as stored, in every state it can be found
// in, and Windows' version.
#include "setupkit/report_lines.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// Checks how StoredFileLines words a missing, a refused, a read and an empty settings file, and
// how WindowsLine joins version, build and service pack. Each file result opens with the path, and
// stored bytes are escaped so that line endings and odd bytes stay visible.
TEST(StoredFileLines, EveryStateOfTheFile) {
    StoredRead missing;
    missing.missing = true;
    missing.problem = "error 2";
    StoredRead refused;
    refused.problem = "another program holds it open";
    StoredRead read;
    // The length is given because the text holds a NUL, at which a plain C string would end: 8
    // bytes up to the first line feed, 10 to the second, then \0 and x.
    read.bytes = std::string("[port]\r\nname=COM\xB3\n\0x", 20);
    StoredRead empty;
    const struct {
        const StoredRead& read;
        std::vector<std::string> lines;
    } rows[] = {
        {missing, {"path: C:\\a.ini", "the file does not exist"}},
        {refused,
         {"path: C:\\a.ini", "the file exists but does not read: another program holds it open"}},
        {read,
         {"path: C:\\a.ini",
          "20 bytes, each line as stored (every byte that is not printable ASCII as \\xNN):",
          "  | [port]\\x0D\\x0A", "  | name=COM\\xB3\\x0A", "  | \\x00x"}},
        {empty,
         {"path: C:\\a.ini",
          "0 bytes, each line as stored (every byte that is not printable ASCII as \\xNN):"}},
    };
    for (const auto& r : rows) EXPECT_EQ(StoredFileLines("C:\\a.ini", r.read), r.lines);
}

TEST(WindowsLine, WithAServicePackOnlyWhenThereIsOne) {
    EXPECT_EQ(WindowsLine(6, 1, 7601, "Service Pack 1"), "Windows 6.1 build 7601 Service Pack 1");
    EXPECT_EQ(WindowsLine(10, 0, 19045, ""), "Windows 10.0 build 19045");
}

}  // namespace
}  // namespace setupkit
