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

// An entry counts when it is not inherit-only (it applies to the object itself), is not
// for a trusted account, and allows a right that changes the object. CREATOR OWNER stands
// for the owner only in inheritable entries, which are inherit-only here; on the object
// itself it grants nobody anything. Denied entries take their rights away from an allowed
// entry of the same name after them (Windows evaluates a DACL in order, and a correctly
// ordered DACL has its denied entries first); a denial for a group the user is in, with
// the allowance for the user, is not followed: the check may then warn where Windows
// would refuse, never the other way round.
//
// The accounts, not trusted, that an entry of `object` allows one of `rights`.
std::vector<std::string> Allowed(const ObjectAccess& object, std::uint32_t rights) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < object.entries.size(); ++i) {
        const AccessEntry& e = object.entries[i];
        if (!e.allow || e.inheritOnly || Trusted(e.who) || e.who == Trustee::CreatorOwner) {
            continue;
        }
        std::uint32_t granted = e.mask & rights;
        for (std::size_t j = 0; j < i; ++j) {
            const AccessEntry& d = object.entries[j];
            if (!d.allow && !d.inheritOnly && d.name == e.name) granted &= ~d.mask;
        }
        if (granted == 0) continue;
        bool listed = false;
        for (const std::string& n : names) listed = listed || n == e.name;
        if (!listed) names.push_back(e.name);
    }
    return names;
}

constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kDeleteChild = 0x00000040;
constexpr std::uint32_t kGenericAll = 0x10000000;

}  // namespace

std::string WhoMayChange(const ObjectAccess& object) {
    if (object.noDacl) return "no permissions set: everyone may change it";
    if (!Trusted(object.owner)) {
        return "owned by " + object.ownerName + ", who may change its permissions";
    }
    const std::vector<std::string> names = Allowed(object, kChangeRights);
    if (names.empty()) return "";
    return JoinList(names.data(), names.size(), "and") + " may change it";
}

// A folder is moved away by whoever may delete it (DELETE on it, or FILE_DELETE_CHILD on
// the folder it is in), or who owns it; a folder of the same name made in its place then
// holds what they put there.
std::string WhoMayMove(const ObjectAccess& folder, const ObjectAccess& parent) {
    if (folder.noDacl || parent.noDacl) return "no permissions set: everyone may move it";
    if (!Trusted(folder.owner)) {
        return "owned by " + folder.ownerName + ", who may move it away";
    }
    std::vector<std::string> names = Allowed(folder, kDelete | kGenericAll);
    for (const std::string& n : Allowed(parent, kDeleteChild | kGenericAll)) {
        bool listed = false;
        for (const std::string& m : names) listed = listed || m == n;
        if (!listed) names.push_back(n);
    }
    if (names.empty()) return "";
    return JoinList(names.data(), names.size(), "and") +
           " may move it away and put another folder in its place";
}

InstallAccess JudgeInstallAccess(const std::vector<ObjectAccess>& objects,
                                 const std::vector<ObjectAccess>& way) {
    InstallAccess out;
    bool changeable = false;
    bool unknown = false;
    const auto unread = [&](const ObjectAccess& o) {
        unknown = true;
        const std::string line =
            "  " + o.path + ": its permissions cannot be read (" + o.whyNot + ")";
        for (const std::string& d : out.details) {
            if (d == line) return;
        }
        out.details.push_back(line);
    };
    for (std::size_t i = 0; i + 1 < way.size(); ++i) {
        if (!way[i].read || !way[i + 1].read) {
            unread(way[i].read ? way[i + 1] : way[i]);
            continue;
        }
        const std::string who = WhoMayMove(way[i], way[i + 1]);
        if (who.empty()) continue;
        changeable = true;
        out.details.push_back("  " + way[i].path + ": " + who);
    }
    for (const ObjectAccess& o : objects) {
        if (!o.read) {
            unread(o);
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
    // The way to it: the folder, each folder above it and the drive's root ("D:\\"), for
    // who may move one of them away. Only for a path on a drive ("D:\\..."): a share's
    // folders above the share are the server's.
    std::vector<ObjectAccess> way;
    if (folder.size() > 3 && folder[1] == L':' && folder[2] == L'\\') {
        way.push_back(objects.front());
        for (std::wstring at = FolderOf(folder); at.size() > 2; at = FolderOf(at)) {
            way.push_back(reader.Read(at));
        }
        way.push_back(reader.Read(folder.substr(0, 3)));
    }
    return JudgeInstallAccess(objects, way);
}

}  // namespace setupkit
