/*
 * Prints the tool's compiled-in version before it asks for the DLL's, so the first line still
 * comes out when the DLL cannot be read and the call ends with kExitNoDll.
 */
#include "stagecheck/version_info.h"

#include "hostkit/hostkit.h"
#include "hostkit/win.h"
#include "ondak/version.h"
#include "setupkit/report.h"
#include "stagecheck/console.h"
#include "stagecheck/exit_status.h"

namespace stagecheck {

int PrintVersions(const std::wstring& dll) {
    Result(std::string("stagecheck ") + ONDAK_VERSION_TEXT);
    std::string version;
    std::string error;
    if (!setupkit::FileVersion(dll, &version, &error)) {
        Err("cannot tell the version of " + hostkit::Utf8(dll) + ": " + error);
        return kExitNoDll;
    }
    Result("Ondak.dll " + version + " (" + hostkit::Utf8(dll) + ")");
    return kExitOk;
}

}  // namespace stagecheck
