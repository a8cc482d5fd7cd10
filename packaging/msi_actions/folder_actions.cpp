// The MSI's custom actions for the folder above INSTALLDIR: msiexec creates every missing
// folder of the path given (INSTALLDIR=C:\Meta Morph\Stage driver creates "C:\Meta Morph"
// when it is not there; the default creates the company's folder), but a removal takes
// away only the folders of its components.
//
//   RememberCreatedParent  immediate, before anything is installed: when the folder just
//                          above INSTALLDIR does not exist yet, sets ONDAK_CREATED_PARENT
//                          to it (Ondak.wxs.in keeps it in the registry, for the upgrades
//                          and the removal).
//   RemoveCreatedParent    deferred (as SYSTEM), at the removal after the folders of the
//                          install have gone: removes that folder when it is empty, never
//                          through a link (parent_removal.h), with a line in the log. A
//                          folder that was there before the install was never remembered;
//                          one that holds anything else stays.
//
// Only the one folder above INSTALLDIR is remembered: a path of several new folders
// leaves the ones above it, as an install by hand would.
#include "hostkit/win.h"
// clang-format off
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>

#include "hostkit/hostkit.h"
#include "msi_actions/msi_property.h"
#include "msi_actions/parent_removal.h"
#include "setupkit/file_seam.h"

namespace {

using msi_actions::GetProperty;

// "C:\Meta Morph\" for "C:\Meta Morph\Stage driver\" (with or without the last
// backslash); empty for a drive's root or a folder right below it ("C:\X").
std::wstring Parent(std::wstring folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    const std::size_t at = folder.find_last_of(L"\\/");
    if (at == std::wstring::npos) return L"";
    const std::wstring parent = folder.substr(0, at + 1);
    // "C:\" (a drive's root) and "\\server\share\" are never ours to remove.
    if (parent.size() <= 3 || parent.compare(0, 2, L"\\\\") == 0) return L"";
    return parent;
}

// The folder deleted through the handle that was checked (it goes when that is closed);
// a folder that holds anything is refused with ERROR_DIR_NOT_EMPTY.
class HandleDisposal final : public msi_actions::Disposal {
  public:
    std::uint32_t DeleteOpen(setupkit::fs::Handle handle) override {
        FILE_DISPOSITION_INFO info = {};
        info.DeleteFile = TRUE;
        if (::SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), FileDispositionInfo,
                                         &info, sizeof info) == 0) {
            return ::GetLastError();
        }
        return 0;
    }
};

}  // namespace

extern "C" UINT __stdcall RememberCreatedParent(MSIHANDLE install) {
    const std::wstring parent = Parent(GetProperty(install, L"INSTALLDIR"));
    if (parent.empty()) return ERROR_SUCCESS;
    if (::GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    ::MsiSetPropertyW(install, L"ONDAK_CREATED_PARENT", parent.c_str());
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall RemoveCreatedParent(MSIHANDLE install) {
    const std::wstring parent = GetProperty(install, L"CustomActionData");
    if (parent.empty()) return ERROR_SUCCESS;
    HandleDisposal disposal;
    const msi_actions::Removal done =
        msi_actions::RemoveCreatedFolder(setupkit::RealFiles(), disposal, parent);
    const MSIHANDLE record = ::MsiCreateRecord(1);
    ::MsiRecordSetStringW(record, 0, L"[1]");
    ::MsiRecordSetStringW(record, 1, hostkit::Widen(done.log).c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    ::MsiCloseHandle(record);
    // Whatever was found, the removal goes on: the folder only stays.
    return ERROR_SUCCESS;
}
