// The support report's lines from what its collectors found, without platform calls: the
// settings file as stored, Windows' version.
#pragma once

#include <string>
#include <vector>

namespace setupkit {

// What reading the stored file gave: its bytes, or that it is missing, or why it does not
// read.
struct StoredRead {
    bool missing = false;
    std::string problem;  // a read that failed, in words ("access denied"); empty: it read
    std::string bytes;
};

// "path: ...", then its size and every line with its bytes shown safely (Printable, the
// line end as it is), or what kept them from the report.
std::vector<std::string> StoredFileLines(const std::string& path, const StoredRead& read);

// "Windows 6.1 build 7601 Service Pack 1" (the service pack only when there is one).
std::string WindowsLine(unsigned long major, unsigned long minor, unsigned long build,
                        const std::string& servicePack);

}  // namespace setupkit
