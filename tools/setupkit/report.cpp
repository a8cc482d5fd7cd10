#include "setupkit/report.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

// clang-format off
#include "hostkit/win.h"
#include <shlobj.h>
#include <wincrypt.h>
// clang-format on

#include "hostkit/hostkit.h"
#include "setupkit/describe.h"
#include "setupkit/install_access.h"
#include "setupkit/report_lines.h"
#include "setupkit/settings_file.h"

namespace setupkit {

namespace {

std::string U(const std::wstring& w) {
    return hostkit::Utf8(w);
}

// Adds three lines for one file: version, full path and SHA-256. Both lookups use the resolved
// path, so the path printed is the one that was read.
void AddFile(ReportSection* s, const std::string& name, const std::wstring& given) {
    wchar_t full[MAX_PATH] = {};
    const DWORD n = ::GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    // GetFullPathNameW returns 0 on failure and the size it needs, not the length written, when
    // the buffer is too small. In both cases `full` is not usable and the path stays as given.
    const std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(full, n) : given;
    std::string version;
    std::string error;
    s->lines.push_back(name + ": version " +
                       (FileVersion(path, &version, &error) ? version : "unknown (" + error + ")"));
    s->lines.push_back("  path: " + U(path));
    std::string hex;
    // The error text of FileSha256 already begins with "unknown", so it stands here as it is,
    // unlike the version's error above, which gets wrapped.
    s->lines.push_back("  SHA-256: " + (FileSha256(path, &hex, &error) ? hex : error));
}

// ---- The line recorder -----------------------------------------------------------------

using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// The functions the hooks pass calls on to. Stop() leaves them set, because the hooks may still be
// called after it.
ReadFileFn g_realRead = nullptr;
WriteFileFn g_realWrite = nullptr;
// Null means no recording: the hooks then only pass the call on.
void (*g_sink)(const std::string&) = nullptr;
// Bytes received since the last recorded line, kept across reads until a line end, a time-out, a
// failed read or a write closes them.
std::string g_incoming;

void Tell(const std::string& line) {
    if (g_sink != nullptr) g_sink(line);
}

// The real write comes first, so its result is known when the line is told. Its error code is
// saved at once and set again at the end, since the work in between can change the thread's last
// error and the caller may ask for it.
BOOL WINAPI RecordWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                        LPOVERLAPPED overlapped) {
    const BOOL ok = g_realWrite(file, data, size, written, overlapped);
    if (g_sink == nullptr) return ok;
    const DWORD error = ok ? 0 : ::GetLastError();
    // A half-received line is told before the write, so that the record keeps the order in which
    // things happened on the line.
    if (!g_incoming.empty()) {
        Tell("received, without its line end: \"" + Printable(g_incoming) + "\"");
        g_incoming.clear();
    }
    const std::string bytes(static_cast<const char*>(data), size);
    Tell("sent \"" + Printable(bytes) + "\"" +
         (ok ? std::string() : " (refused: Windows error " + std::to_string(error) + ")"));
    if (!ok) ::SetLastError(error);
    return ok;
}

// Joins the pieces of a line that arrive in separate reads. For example "@07 0 O" is only stored,
// as it does not end in a line feed; when "K\r\n" follows, one line is told: received "@07 0
// OK\r\n".
BOOL WINAPI RecordRead(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    const BOOL ok = g_realRead(file, data, size, got, overlapped);
    if (g_sink == nullptr) return ok;
    const DWORD error = ok ? 0 : ::GetLastError();
    const DWORD n = got != nullptr ? *got : 0;
    // A serial read that runs into its time-out succeeds with zero bytes, so success alone does
    // not mean that something came.
    if (ok && n > 0) {
        g_incoming.append(static_cast<const char*>(data), n);
        if (g_incoming.back() == '\n') {
            Tell("received \"" + Printable(g_incoming) + "\"");
            g_incoming.clear();
        }
    } else {
        Tell((ok ? std::string("read timed out")
                 : "read refused (Windows error " + std::to_string(error) + ")") +
             (g_incoming.empty() ? ": nothing came" : " after \"" + Printable(g_incoming) + "\""));
        g_incoming.clear();
    }
    if (!ok) ::SetLastError(error);
    return ok;
}

}  // namespace

// Asks for the size of the version resource, loads it into a buffer and reads the fixed part.
// *version is set only on success, *error only on failure.
bool FileVersion(const std::wstring& path, std::string* version, std::string* error) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // Size 0 stands for a missing file as well as for a file without the resource; the error code
    // tells the two apart.
    if (size == 0) {
        const DWORD code = ::GetLastError();
        *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? "no such file"
                     : "it has no version resource (Windows error " + std::to_string(code) + ")";
        return false;
    }
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        *error = "its version resource does not read (Windows error " +
                 std::to_string(::GetLastError()) + ")";
        return false;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info) {
        *error = "its version resource has no fixed file version";
        return false;
    }
    *version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
               std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionLS));
    return true;
}

// Reads the whole file into memory and hashes it in one call. *hex is left alone on failure.
bool FileSha256(const std::wstring& path, std::string* hex, std::string* error) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) {
        *error = "unknown (the file does not read)";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[32] = {};
    DWORD length = sizeof digest;
    // The chain stops at the first call that fails, leaving the later handles at 0.
    // CRYPT_VERIFYCONTEXT asks for no stored key container, which a plain hash does not need.
    const bool ok =
        ::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        ::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        ::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()), 0) &&
        ::CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == sizeof digest;
    // Taken before the clean-up below, whose calls can change the last error. The hash goes before
    // the provider it was made from.
    const DWORD code = ok ? 0 : ::GetLastError();
    if (hash != 0) ::CryptDestroyHash(hash);
    if (provider != 0) ::CryptReleaseContext(provider, 0);
    if (!ok) {
        *error = "unknown (Windows' SHA-256 failed: Windows error " + std::to_string(code) + ")";
        return false;
    }
    hex->clear();
    for (const BYTE b : digest) {
        // Two digits and the terminator fit. The leading zero matters: 0x0a must give "0a", so
        // that 32 bytes always make 64 digits.
        char two[4];
        std::snprintf(two, sizeof two, "%02x", b);
        *hex += two;
    }
    return true;
}

ReportSection VersionsSection(const std::string& toolName, const std::wstring& toolPath,
                              const std::wstring& dllPath) {
    ReportSection s;
    s.title = "Versions";
    AddFile(&s, toolName, toolPath);
    AddFile(&s, "Ondak.dll", dllPath);
    return s;
}

ReportSection SystemSection() {
    ReportSection s;
    s.title = "System";
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersionFn = const char*(CDECL*)();
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    auto getVersion = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (getVersion != nullptr && getVersion(&v) == 0) {
        s.lines.push_back(
            WindowsLine(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber, U(v.szCSDVersion)));
    } else {
        s.lines.push_back("Windows: version unknown");
    }
    auto wine = reinterpret_cast<WineVersionFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
    if (wine != nullptr) s.lines.push_back(std::string("running under Wine ") + wine());
    BOOL wow64 = FALSE;
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    const bool known = isWow64 != nullptr && isWow64(::GetCurrentProcess(), &wow64);
    s.lines.push_back(!known  ? std::string("32-bit process; whether Windows is 64-bit: unknown")
                      : wow64 ? std::string("32-bit process on 64-bit Windows (WOW64)")
                              : std::string("32-bit process on 32-bit Windows"));
    return s;
}

ReportSection StoredFileSection(const std::string& title, const std::wstring& path) {
    ReportSection s;
    s.title = title;
    StoredRead read;
    unsigned long error = 0;
    if (!ReadFileBytes(path, &read.bytes, &error)) {
        read.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        read.problem = FileErrorText(error);
    }
    s.lines = StoredFileLines(U(path), read);
    return s;
}

ReportSection PortsSection(const std::vector<PortEntry>& ports) {
    ReportSection s;
    s.title = "Ports";
    if (ports.empty()) s.lines.push_back("no serial ports found");
    for (const PortEntry& e : ports) {
        std::string line = U(e.name) + ": " + PortStateText(e.state);
        // A free port has no error worth showing, and the empty details below are left out too.
        if (e.state != PortState::Free) line += " (Windows error " + std::to_string(e.error) + ")";
        if (!e.friendly.empty()) line += "; adapter: " + U(e.friendly);
        if (!e.registry.empty()) line += "; registry: " + U(e.registry);
        if (!e.target.empty()) line += "; device: " + U(e.target);
        s.lines.push_back(line);
    }
    return s;
}

ReportSection InstallAccessSection(const std::wstring& dllPath) {
    const InstallAccess access = CheckInstallAccess(dllPath);
    ReportSection s;
    s.title = "Permissions of the driver's folder and files";
    s.lines.push_back(access.line);
    s.lines.insert(s.lines.end(), access.details.begin(), access.details.end());
    return s;
}

ReportSection SearchSection(const std::vector<PortResult>& results) {
    ReportSection s;
    s.title = "Search";
    for (const PortResult& r : results) s.lines.push_back(U(r.port) + ": " + DescribePort(r));
    return s;
}

bool WriteReport(const std::wstring& path, const SupportReport& report, std::string* error) {
    std::string text = "\xEF\xBB\xBF" + report.heading + "\r\n";
    for (const ReportSection& s : report.sections) {
        text += "\r\n== " + s.title + " ==\r\n";
        for (const std::string& line : s.lines) text += line + "\r\n";
    }
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        file != INVALID_HANDLE_VALUE &&
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    const DWORD code = ok ? 0 : ::GetLastError();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!ok) *error = "cannot write " + U(path) + " (" + FileErrorText(code) + ")";
    return ok;
}

std::wstring DefaultReportName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    wchar_t name[64];
    std::wcsftime(name, 64, L"ondak-support-%Y%m%d-%H%M%S.txt", &local);
    wchar_t documents[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) !=
            S_OK ||
        documents[0] == 0) {
        return name;
    }
    std::wstring path = documents;
    if (path.back() != L'\\') path += L'\\';
    return path + name;
}

// Points both imports at the hooks. One of the two is enough for true; a real function is stored
// only when its own import was patched.
bool LineRecorder::Start(void* module, void (*sink)(const std::string& line)) {
    g_sink = sink;
    g_incoming.clear();
    void* read = nullptr;
    void* write = nullptr;
    const bool r =
        hostkit::PatchImport(module, "ReadFile", reinterpret_cast<void*>(&RecordRead), &read);
    if (r) g_realRead = reinterpret_cast<ReadFileFn>(read);
    const bool w =
        hostkit::PatchImport(module, "WriteFile", reinterpret_cast<void*>(&RecordWrite), &write);
    if (w) g_realWrite = reinterpret_cast<WriteFileFn>(write);
    return r || w;
}

// The unfinished line is told while the sink is still set; after that Tell would drop it. Calling
// this twice, or without Start(), does nothing.
void LineRecorder::Stop() {
    if (!g_incoming.empty()) Tell("received, unfinished: \"" + Printable(g_incoming) + "\"");
    g_incoming.clear();
    g_sink = nullptr;
}

}  // namespace setupkit
