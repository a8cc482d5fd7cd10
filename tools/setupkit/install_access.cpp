#include "setupkit/install_access.h"

#include "setupkit/text.h"

namespace setupkit {
namespace {

bool Trusted(Trustee who) {
    return who == Trustee::System || who == Trustee::Administrators ||
           who == Trustee::TrustedInstaller;
}

// The driver's files, when they are in the folder.
const wchar_t* const kDriverFiles[] = {L"Ondak.dll", L"stagecheck.exe", L"OndakStageSetup.exe"};

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at);
}

}  // namespace

// An entry counts when it is not inherit-only (it applies to the object itself), is not
// for a trusted account, and allows a right that changes the object. CREATOR OWNER stands
// for the owner only in inheritable entries, which are inherit-only here; on the object
// itself it grants nobody anything. Denied entries take their rights away from an allowed
// entry of the same name after them (Windows evaluates a DACL in order, and a correctly
// ordered DACL has its denied entries first); a denial for a group the user is in, with
// the allowance for the user, is not followed: the check may then warn where Windows
// would refuse, never the other way round.
std::string WhoMayChange(const ObjectAccess& object) {
    if (object.noDacl) return "no permissions set: everyone may change it";
    if (!Trusted(object.owner)) {
        return "owned by " + object.ownerName + ", who may change its permissions";
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < object.entries.size(); ++i) {
        const AccessEntry& e = object.entries[i];
        if (!e.allow || e.inheritOnly || Trusted(e.who) || e.who == Trustee::CreatorOwner) {
            continue;
        }
        std::uint32_t rights = e.mask & kChangeRights;
        for (std::size_t j = 0; j < i; ++j) {
            const AccessEntry& d = object.entries[j];
            if (!d.allow && !d.inheritOnly && d.name == e.name) rights &= ~d.mask;
        }
        if (rights == 0) continue;
        bool listed = false;
        for (const std::string& n : names) listed = listed || n == e.name;
        if (!listed) names.push_back(e.name);
    }
    if (names.empty()) return "";
    return JoinList(names.data(), names.size(), "and") + " may change it";
}

InstallAccess JudgeInstallAccess(const std::vector<ObjectAccess>& objects) {
    InstallAccess out;
    bool changeable = false;
    bool unknown = false;
    for (const ObjectAccess& o : objects) {
        if (!o.read) {
            unknown = true;
            out.details.push_back("  " + o.path + ": its permissions cannot be read (" + o.whyNot +
                                  ")");
            continue;
        }
        const std::string who = WhoMayChange(o);
        if (who.empty()) continue;
        changeable = true;
        out.details.push_back("  " + o.path + ": " + who);
    }
    const std::string folder = objects.empty() ? std::string() : objects.front().path;
    if (changeable) {
        out.state = InstallAccessState::Changeable;
        out.line =
            "warning: ordinary users can change the driver's folder or files (" + folder +
            "): whoever puts a file there has it run by the next administrator who starts "
            "MetaMorph or these tools from there. Install with the MSI, which locks them, or "
            "have the folder's permissions set as those of Program Files";
    } else if (unknown) {
        out.state = InstallAccessState::Unknown;
        out.line = "the driver's folder and files (" + folder +
                   "): their permissions could not all be read";
    } else {
        out.state = InstallAccessState::Locked;
        out.line = "the driver's folder and files (" + folder +
                   "): only administrators and the system can change them";
    }
    return out;
}

InstallAccess CheckInstallAccess(const std::wstring& dllPath, AccessReader& reader) {
    const std::wstring folder = FolderOf(dllPath);
    if (reader.UnderWine()) {
        InstallAccess out;
        out.state = InstallAccessState::NotChecked;
        out.line = "the driver's folder and files (" + Utf8(folder) +
                   "): permissions not checked under Wine, which has none";
        return out;
    }
    std::vector<ObjectAccess> objects;
    objects.push_back(reader.Read(folder));
    for (const wchar_t* name : kDriverFiles) {
        const std::wstring path = folder + L"\\" + name;
        if (reader.Exists(path)) objects.push_back(reader.Read(path));
    }
    return JudgeInstallAccess(objects);
}

}  // namespace setupkit
