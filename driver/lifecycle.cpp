// OpenDriver and CloseDriver: settings, serial line, start-up homing, and the handle.
#include "common/format.h"
#include "common/report.h"
#include "common/texts.h"
#include "config/rules.h"
#include "config/settings.h"
#include "driver/exports.h"
#include "link/homing.h"
#include "link/line_lock.h"
#include "link/serial.h"

namespace ondak {
namespace {

// The open sequence after the handle variable was set to -1. Returns the export's
// result; on success `*opened` holds the set-up line.
std::int32_t OpenSequence(Handle* opened) {
    WChar path[os::kMaxPath] = {};
    if (os::SHGetFolderPathW(os::kCsidlAppData, os::kShgfpTypeCurrent, path) < 0) {
        ShowErrorBox(text::kNoAppData);
        return 1;
    }
    // An append that does not fit leaves the path unchanged; going on would put the
    // settings somewhere else than they belong (the app-data folder itself), so an
    // over-long path counts as an app-data folder that cannot be used.
    if (!os::PathAppendW(path, text::kFolderName)) {
        ShowErrorBox(text::kNoAppData);
        return 1;
    }
    if (!os::CreateDirectoryW(path) && os::GetLastError() != os::kErrorAlreadyExists) {
        MessageBuffer message;
        FormatText(message, text::kCannotCreateFolder, {path});
        ShowErrorBox(message);
        return 1;
    }
    if (!os::PathAppendW(path, text::kFileName)) {
        ShowErrorBox(text::kNoAppData);
        return 1;
    }

    if (!LoadSettings(path)) return 0;
    const DriverSettings& s = Settings();

    char devicePath[kDevicePathChars];
    BuildDevicePath(s.portName, devicePath);
    // The lock that keeps the exchanges of several threads apart comes first: a line
    // that could not be kept to one exchange at a time is not opened at all, and the
    // user sees what any other failure to set up the line shows.
    Handle line = kInvalidHandle;
    if (CreateLineLock() != LinkResult::kOk ||
        OpenSerialLine(devicePath, &line) != LinkResult::kOk) {
        MessageBuffer message;
        FormatText(message, text::kConnectFailed, {s.portName, path});
        ShowErrorBox(message);
        if (line != kInvalidHandle) os::CloseHandle(line);
        return 1;
    }

    if (s.baudRate != kLineBaudRate) {
        const LinkResult baud = SetLineBaud(line, s.baudRate);
        if (baud == LinkResult::kBadRate) {
            MessageBuffer problem;
            FormatText(problem, text::kBadBaudRate, {s.baudRate});
            ReportConfigProblem(problem, path);
            os::CloseHandle(line);
            return 1;
        }
        if (baud != LinkResult::kOk) {
            MessageBuffer message;
            FormatText(message, text::kBaudSetFailed, {s.portName, s.baudRate});
            ShowErrorBox(message);
            os::CloseHandle(line);
            return 1;
        }
    }

    if (RunStartupHoming(line, s.deviceNumber, s.homeMode) != LinkResult::kOk) {
        os::CloseHandle(line);
        return 1;
    }
    *opened = line;
    return 1;
}

}  // namespace
}  // namespace ondak

extern "C" std::int32_t ONDAK_API OpenDriver(std::int32_t* handle) {
    using namespace ondak;
    DebugW(text::kTraceOpenDriver);
    // Without a place for the handle an opened line could never be closed again.
    if (handle == nullptr) return 0;
    *handle = kInvalidHandle;
    Handle line = kInvalidHandle;
    const std::int32_t result = OpenSequence(&line);
    *handle = line;
    return result;
}

extern "C" std::int32_t ONDAK_API CloseDriver(std::int32_t handle) {
    using namespace ondak;
    DebugW(text::kTraceCloseDriver);
    if (handle == kInvalidHandle) return 1;
    // An exchange of another thread on this line ends first (within the line's own
    // time-outs); one that starts after the close fails as on any closed handle.
    const LineGuard guard;
    os::CloseHandle(handle);
    return 1;
}
