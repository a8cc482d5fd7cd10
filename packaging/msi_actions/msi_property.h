// A property of the running install, as wide text: empty when it is not set or cannot be
// read (MsiGetPropertyW asked for its length first, then for the text).
#pragma once

#include "hostkit/win.h"
// clang-format off
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>

namespace msi_actions {

inline std::wstring GetProperty(MSIHANDLE install, const wchar_t* name) {
    wchar_t none[1] = {L'\0'};
    DWORD length = 0;
    if (::MsiGetPropertyW(install, name, none, &length) != ERROR_MORE_DATA) return L"";
    std::wstring value(length + 1, L'\0');
    length += 1;
    if (::MsiGetPropertyW(install, name, &value[0], &length) != ERROR_SUCCESS) return L"";
    value.resize(length);
    return value;
}

}  // namespace msi_actions
