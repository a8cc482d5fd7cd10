// Whether ordinary users can change the driver's folder or its files. MetaMorph loads
// Ondak.dll, and an administrator runs stagecheck.exe and Ondak Stage Setup, from that
// folder: whoever can replace one of them, or put a DLL of their own beside them, runs
// their code as that administrator; so does whoever can move the folder, or one above it,
// away and put one of their own in its place. The MSI gives these files permissions of
// their own; a ZIP unpacked into a folder that users may change (MetaMorph's own folder
// is often one) leaves them open. `stagecheck info`, `stagecheck report` and the window
// show what this finds.
//
// The judgement is pure: it reads the permissions through an AccessReader (the Windows
// backend asks the files' DACLs; the native tests give a fake). Wine has no file
// permissions: under Wine nothing is read, and the result says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setupkit {

// Who an entry of a DACL (or the owner) is, as far as the judgement needs to know.
enum class Trustee {
    System,            // S-1-5-18
    Administrators,    // S-1-5-32-544
    TrustedInstaller,  // NT SERVICE\TrustedInstaller
    CreatorOwner,      // S-1-3-0: a placeholder in inheritable entries
    Other,             // anyone else: Users, Everyone, Authenticated Users, a user...
};

struct AccessEntry {
    bool allow = true;         // an allowed entry; false: a denied one
    bool inheritOnly = false;  // applies to what is created below, not to the object
    std::uint32_t mask = 0;    // the access rights (FILE_*, DELETE, WRITE_DAC, GENERIC_*)
    Trustee who = Trustee::Other;
    std::string name;  // as shown: "BUILTIN\Users", or the SID when it has no name
};

// One file's or folder's permissions as read.
struct ObjectAccess {
    std::string path;   // UTF-8, as shown
    bool read = false;  // false: they could not be read (whyNot says why)
    std::string whyNot;
    bool noDacl = false;  // no DACL at all: everyone has every right
    Trustee owner = Trustee::System;
    std::string ownerName;
    std::vector<AccessEntry> entries;  // in the DACL's order
};

// The rights that change a file or a folder: write or append data (a folder: add a file
// or a folder), extended attributes, delete it or what is in it, change its permissions
// or owner, and the generic rights that hold these.
constexpr std::uint32_t kChangeRights = 0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x00010000 |
                                        0x00040000 | 0x00080000 | 0x10000000 | 0x40000000;

// The reader of permissions (the seam).
class AccessReader {
  public:
    virtual ~AccessReader() = default;
    // Whether this runs under Wine, which has no file permissions.
    virtual bool UnderWine() = 0;
    virtual bool Exists(const std::wstring& path) = 0;
    virtual ObjectAccess Read(const std::wstring& path) = 0;
};

enum class InstallAccessState {
    Locked,      // only administrators and the system can change them
    Changeable,  // ordinary users can change the folder or a file
    Unknown,     // the permissions of one of them could not be read
    NotChecked,  // under Wine
};

struct InstallAccess {
    InstallAccessState state = InstallAccessState::NotChecked;
    std::string line;                  // one line for every face
    std::vector<std::string> details;  // what was found, a line each ("  C:\...: ...")
};

// What ordinary users could do to one object, or "" when nothing: a line's text after
// the path ("BUILTIN\Users may change it").
std::string WhoMayChange(const ObjectAccess& object);

// Who, not trusted, could move `folder` away (and put a folder of their own in its place),
// `parent` being the folder it is in; "" when nobody.
std::string WhoMayMove(const ObjectAccess& folder, const ObjectAccess& parent);

// The judgement over the objects read (the folder first, then the files) and the way to
// the folder (the folder, each folder above it, the drive's root: may be empty).
InstallAccess JudgeInstallAccess(const std::vector<ObjectAccess>& objects,
                                 const std::vector<ObjectAccess>& way);

// The folder of `dllPath` and the driver's files in it (Ondak.dll, stagecheck.exe,
// OndakStageSetup.exe, those that exist), and the folders above it, read through
// `reader` and judged.
InstallAccess CheckInstallAccess(const std::wstring& dllPath, AccessReader& reader);

// The same with the Windows backend (win32 builds only: install_access_win.cpp).
InstallAccess CheckInstallAccess(const std::wstring& dllPath);

}  // namespace setupkit
