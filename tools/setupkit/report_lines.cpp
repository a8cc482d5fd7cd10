#include "setupkit/report_lines.h"

#include "setupkit/text.h"

namespace setupkit {

std::vector<std::string> StoredFileLines(const std::string& path, const StoredRead& read) {
    std::vector<std::string> lines = {"path: " + path};
    if (read.missing) {
        lines.push_back("the file does not exist");
        return lines;
    }
    if (!read.problem.empty()) {
        lines.push_back("the file exists but does not read: " + read.problem);
        return lines;
    }
    const std::string& bytes = read.bytes;
    lines.push_back(std::to_string(bytes.size()) +
                    " bytes, each line as stored (every byte that is not printable ASCII as "
                    "\\xNN):");
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back("  | " + Printable(bytes.substr(start, end - start)));
        start = end;
    }
    return lines;
}

std::string WindowsLine(unsigned long major, unsigned long minor, unsigned long build,
                        const std::string& servicePack) {
    return "Windows " + std::to_string(major) + "." + std::to_string(minor) + " build " +
           std::to_string(build) + (servicePack.empty() ? std::string() : " " + servicePack);
}

}  // namespace setupkit
