// The Windows backend of install_access.h: each file's owner and DACL as Windows gives
// them (GetNamedSecurityInfoW), every allowed and denied entry with its account.
#include "hostkit/win.h"
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <string>

#include "setupkit/install_access.h"
#include "setupkit/text.h"

namespace setupkit {
namespace {

// NT SERVICE\TrustedInstaller, which owns Windows' own files.
const wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return ::IsWellKnownSid(sid, type) != FALSE;
}

// Falls back to Other when nothing matches. A null SID, or a TrustedInstaller string that fails to
// convert, also ends as Other, so a failure here can add a warning but not hide one.
Trustee Classify(PSID sid) {
    if (sid == nullptr) return Trustee::Other;
    if (IsWellKnown(sid, WinLocalSystemSid)) return Trustee::System;
    if (IsWellKnown(sid, WinBuiltinAdministratorsSid)) return Trustee::Administrators;
    if (IsWellKnown(sid, WinCreatorOwnerSid)) return Trustee::CreatorOwner;
    PSID installer = nullptr;
    bool same = false;
    if (::ConvertStringSidToSidW(kTrustedInstaller, &installer)) {
        same = ::EqualSid(sid, installer) != FALSE;
        ::LocalFree(installer);
    }
    return same ? Trustee::TrustedInstaller : Trustee::Other;
}

// "BUILTIN\Users", "PC\ana"; the SID's text when it has no name here.
std::string NameOf(PSID sid) {
    if (sid == nullptr) return "nobody";
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    // The result is more than display text: Allowed in install_access.cpp matches denied entries
    // to allowed ones, and drops duplicates, by this string. When the lookup fails, the SID's text
    // takes its place.
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        // Some well-known accounts have an empty domain: Everyone is shown as it is, without a
        // leading backslash.
        return domain[0] != 0 ? Utf8(std::wstring(domain) + L"\\" + name) : Utf8(name);
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
    const std::string out = Utf8(text);
    ::LocalFree(text);
    return out;
}

class WindowsAccessReader : public AccessReader {
  public:
    bool UnderWine() override {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

    bool Exists(const std::wstring& path) override {
        return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    ObjectAccess Read(const std::wstring& path) override {
        ObjectAccess o;
        o.path = Utf8(path);
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        // On success `owner` and `dacl` point into `sd`, so it is freed only after the loop has
        // copied what it needs.
        const DWORD r = ::GetNamedSecurityInfoW(
            path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &owner, nullptr, &dacl, nullptr, &sd);
        if (r != ERROR_SUCCESS) {
            o.whyNot = "Windows error " + std::to_string(r);
            return o;
        }
        o.read = true;
        o.owner = Classify(owner);
        o.ownerName = NameOf(owner);
        // A null DACL grants everyone everything; a DACL without entries grants nothing and just
        // leaves the list empty.
        o.noDacl = dacl == nullptr;
        for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
                header->AceType != ACCESS_DENIED_ACE_TYPE) {
                continue;  // object and callback entries do not occur on files
            }
            // Both types share the layout: header, mask, then the SID.
            auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // SidStart is only the first word of a SID of variable length, so its address is
            // taken, not its value.
            const PSID sid = static_cast<PSID>(&entry->SidStart);
            AccessEntry e;
            e.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            // Flags 0x0B (object inherit 1, container inherit 2, inherit only 8) give true; 0x03
            // gives false, as that entry applies to the folder itself too.
            e.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
            e.mask = entry->Mask;
            e.who = Classify(sid);
            e.name = NameOf(sid);
            // Kept in DACL order, because Allowed subtracts just the denials that stand before an
            // allowed entry.
            o.entries.push_back(e);
        }
        ::LocalFree(sd);
        return o;
    }
};

}  // namespace

InstallAccess CheckInstallAccess(const std::wstring& dllPath) {
    WindowsAccessReader reader;
    wchar_t full[MAX_PATH] = {};
    // A relative "Ondak.dll" would give the folder "." and skip the folders above it, which are
    // followed only from a drive path. When the call fails (0) or the buffer is too small (the
    // needed size is returned), the path is used as given.
    const DWORD n = ::GetFullPathNameW(dllPath.c_str(), MAX_PATH, full, nullptr);
    return CheckInstallAccess(n > 0 && n < MAX_PATH ? std::wstring(full, n) : dllPath, reader);
}

}  // namespace setupkit
