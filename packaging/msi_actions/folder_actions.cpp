// The MSI's custom actions for the folder above INSTALLDIR: msiexec creates every missing
// folder of the path given (INSTALLDIR=C:\Meta Morph\Stage driver creates "C:\Meta Morph"
// when it is not there; the default creates the company's folder), but a removal takes
// away only the folders of its components.
//
//   RememberCreatedParent  immediate, before anything is installed: when the folder just
//                          above INSTALLDIR does not exist yet, sets ONDAK_CREATED_PARENT
//                          to it (Ondak.wxs.in keeps it in the registry, for the upgrades
//                          and the removal).
//   RemoveCreatedParent    deferred, at the removal after the folders of the install have
//                          gone: removes that folder when it is empty. A folder that was
//                          there before the install was never remembered; one that holds
//                          anything else stays (RemoveDirectoryW removes empty folders only).
//
// Only the one folder above INSTALLDIR is remembered: a path of several new folders
// leaves the ones above it, as an install by hand would.
#include "hostkit/win.h"
// clang-format off
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>

namespace {

std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
    wchar_t none[1] = {L'\0'};
    DWORD length = 0;
    if (::MsiGetPropertyW(install, name, none, &length) != ERROR_MORE_DATA) return L"";
    std::wstring value(length + 1, L'\0');
    length += 1;
    if (::MsiGetPropertyW(install, name, &value[0], &length) != ERROR_SUCCESS) return L"";
    value.resize(length);
    return value;
}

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
    // Never a drive's root or a share, whatever the registry says.
    if (parent.size() > 3 && parent.compare(0, 2, L"\\\\") != 0) {
        ::RemoveDirectoryW(parent.c_str());
    }
    return ERROR_SUCCESS;
}
