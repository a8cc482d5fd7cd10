// The support report: one plain-text file for support, in sections, written as UTF-8 with
// a byte-order mark and CRLF line ends (what Notepad and a support desk's tools open as
// is). The collectors below gather each section as data; a face adds its own sections
// (what it printed, a search's verdicts) and writes the whole with WriteReport. Nothing
// here prints; nothing is written but the report's file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "setupkit/ports.h"
#include "setupkit/search.h"

namespace setupkit {

struct ReportSection {
    std::string title;
    std::vector<std::string> lines;  // UTF-8, without line ends
};

struct SupportReport {
    std::string heading;  // the first line
    std::vector<ReportSection> sections;
};

// A file's version resource ("1.1.0.0"), path and SHA-256 (or why they are unknown).
ReportSection VersionsSection(const std::string& toolName, const std::wstring& toolPath,
                              const std::wstring& dllPath);
// Windows' version and build, and whether this 32-bit process runs on 64-bit Windows.
ReportSection SystemSection();
// The settings file as stored: its path, size, and every line with its bytes shown safely
// (setupkit::Printable, the line end as it is).
ReportSection StoredFileSection(const std::string& title, const std::wstring& path);
// The ports and their states (ListPorts with a look at each).
ReportSection PortsSection(const std::vector<PortEntry>& ports);
// Whether ordinary users can change the driver's folder or files (install_access.h).
ReportSection InstallAccessSection(const std::wstring& dllPath);
// A search's verdict for each port.
ReportSection SearchSection(const std::vector<PortResult>& results);

// Writes the report to `path` (UTF-8 with BOM, CRLF); false with *error.
bool WriteReport(const std::wstring& path, const SupportReport& report, std::string* error);

// "ondak-support-20261224-183005.txt" in the user's Documents folder: the default path
// (the name alone, in the current folder, when Windows gives no Documents folder).
std::wstring DefaultReportName();

// The file version of a module's version resource ("1.1.0.0"); false with *error.
bool FileVersion(const std::wstring& path, std::string* version, std::string* error);

// The SHA-256 of a file as 64 hexadecimal digits; false with *error.
bool FileSha256(const std::wstring& path, std::string* hex, std::string* error);

// Every byte the loaded driver writes to and reads from its serial line, as time-stamped
// lines: its ReadFile and WriteFile imports are pointed at the recorder's (through
// hostkit::PatchImport, after hostkit::Intercept), which pass every call on unchanged.
// One recorder at a time; Stop() (or the destructor) ends the record (the hooks then pass
// every call on without a word; hostkit::UnloadDriver puts the imports back).
class LineRecorder {
  public:
    LineRecorder() = default;
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;
    ~LineRecorder() { Stop(); }

    // `sink` receives each line as it is complete ("sent \"/7 0 warnings\\n\"", "received
    // \"@07 0 OK IDLE -- 0\\r\\n\"", "read timed out after \"@07 0\""), on the driver's
    // thread. False when the module imports neither function.
    bool Start(void* module, void (*sink)(const std::string& line));
    void Stop();
};

}  // namespace setupkit
