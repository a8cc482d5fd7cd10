// Whether ordinary users can change the driver's folder or files: the judgement of the
// DACLs as read, and the check through a fake reader (Windows' own DACLs, which Wine does
// not have, are what the fake stands for).
#include "setupkit/install_access.h"

#include <gtest/gtest.h>

#include <map>

namespace setupkit {
namespace {

constexpr std::uint32_t kFull = 0x001F01FF;     // full control
// Compared with full control it lacks 0x000C0040, and so the 0x40 bit that lets users delete what
// is in a folder. It does include the right to delete the object itself, which is what lets a
// folder be moved away.
constexpr std::uint32_t kModify = 0x001301BF;   // modify
constexpr std::uint32_t kReadRun = 0x001200A9;  // read and execute
// On a file the same bit is the right to write its data, so one test of the mask serves both
// folders and files.
constexpr std::uint32_t kAddFile = 0x00000002;  // a folder: create files
// Shares no bit with kFull, so a check of the specific rights alone would miss an entry that
// grants everything this way.
constexpr std::uint32_t kGenericAll = 0x10000000;

// An inherit-only entry is passed on to what is made below the object and grants nothing on the
// object itself. The same mask therefore counts or not depending on this flag.
AccessEntry Allow(Trustee who, const char* name, std::uint32_t mask, bool inheritOnly = false) {
    return AccessEntry{true, inheritOnly, mask, who, name};
}
AccessEntry Deny(Trustee who, const char* name, std::uint32_t mask) {
    return AccessEntry{false, false, mask, who, name};
}

const AccessEntry kSystem = Allow(Trustee::System, "NT AUTHORITY\\SYSTEM", kFull);
const AccessEntry kAdmins = Allow(Trustee::Administrators, "BUILTIN\\Administrators", kFull);
// Other is the kind of trustee whose rights count against the object, so this entry passes only
// because its mask holds no right to change anything.
const AccessEntry kUsersRead = Allow(Trustee::Other, "BUILTIN\\Users", kReadRun);

// The default owner is the administrators, so in most rows the entries alone decide the answer.
// Rows about ownership pass another owner together with the name the message should show.
ObjectAccess Object(std::vector<AccessEntry> entries, Trustee owner = Trustee::Administrators,
                    const char* ownerName = "BUILTIN\\Administrators") {
    ObjectAccess o;
    o.path = "C:\\MetaMorph";
    o.read = true;
    o.owner = owner;
    o.ownerName = ownerName;
    o.entries = std::move(entries);
    return o;
}

// An empty answer means no ordinary user can change the object. Entries are judged in their order,
// as Windows does: a denial takes effect only on rights not already granted by an entry above it,
// so the same two entries give opposite answers when swapped. An account named by two entries
// appears once in the answer, at its first place. An owner counts even without a granting entry,
// since an owner may change the permissions.
TEST(WhoMayChange, EachKindOfEntry) {
    const AccessEntry installer =
        Allow(Trustee::TrustedInstaller, "NT SERVICE\\TrustedInstaller", kFull);
    const AccessEntry creator = Allow(Trustee::CreatorOwner, "CREATOR OWNER", kFull, true);
    ObjectAccess none = Object({kSystem});
    // The one entry kept here would give an empty answer by itself, so the row shows that the flag
    // outweighs the list. In Windows a missing DACL gives everyone full access, while an empty one
    // gives none.
    none.noDacl = true;
    const struct {
        const char* what;
        ObjectAccess object;
        const char* expected;
    } cases[] = {
        {"as the MSI sets it", Object({kSystem, kAdmins, kUsersRead}), ""},
        {"as Program Files has it",
         Object({installer, kSystem, kAdmins, kUsersRead, creator}, Trustee::TrustedInstaller,
                "NT SERVICE\\TrustedInstaller"),
         ""},
        {"a new folder below C:\\ (modify for its files and folders only)",
         Object({kSystem, kAdmins, kUsersRead,
                 Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", kModify, true)}),
         ""},
        {"what a new folder's files inherit",
         Object({kSystem, kAdmins, kUsersRead,
                 Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", kModify)}),
         "NT AUTHORITY\\Authenticated Users may change it"},
        {"users may add a file (a DLL beside the programs)",
         Object({kSystem, kAdmins, Allow(Trustee::Other, "BUILTIN\\Users", kReadRun | kAddFile)}),
         "BUILTIN\\Users may change it"},
        {"a generic right", Object({Allow(Trustee::Other, "Everyone", kGenericAll)}),
         "Everyone may change it"},
        {"denied first",
         Object({Deny(Trustee::Other, "BUILTIN\\Users", kModify),
                 Allow(Trustee::Other, "BUILTIN\\Users", kModify)}),
         ""},
        {"denied after: not in the way",
         Object({Allow(Trustee::Other, "BUILTIN\\Users", kModify),
                 Deny(Trustee::Other, "BUILTIN\\Users", kModify)}),
         "BUILTIN\\Users may change it"},
        {"two accounts, one of them twice",
         Object({Allow(Trustee::Other, "BUILTIN\\Users", kModify),
                 Allow(Trustee::Other, "PC\\ana", kAddFile),
                 Allow(Trustee::Other, "BUILTIN\\Users", kGenericAll)}),
         "BUILTIN\\Users and PC\\ana may change it"},
        {"owned by a user", Object({kSystem, kAdmins, kUsersRead}, Trustee::Other, "PC\\ana"),
         "owned by PC\\ana, who may change its permissions"},
        {"no DACL", none, "no permissions set: everyone may change it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhoMayChange(c.object), c.expected) << c.what;
    }
}

// A drive's root as Windows sets it up: users may make folders there (this folder only),
// and may change what they make in them (inherit-only).
const AccessEntry kAuthenticatedAddFolder =
    Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", 0x00000004);
// On the root itself this grants nothing. Its effect shows in a folder made there, which receives
// the same mask as an entry that does count.
const AccessEntry kAuthenticatedModifyBelow =
    Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", kModify, true);
// Must stay below the entries it copies: objects in one source file are initialised in the order
// they are defined, and an earlier place would copy entries not yet built.
const std::vector<AccessEntry> kRoot = {kSystem, kAdmins, kUsersRead, kAuthenticatedAddFolder,
                                        kAuthenticatedModifyBelow};

// A folder can be moved away through either of two objects: by the right to delete the folder
// itself, or by the right to delete children (0x40) in the folder it is in. The right to add
// folders to the root (0x4) is not enough, so a locked folder there stays put.
TEST(WhoMayMove, TheFolderItselfAndTheFolderItIsIn) {
    const ObjectAccess root = Object(kRoot);
    const struct {
        const char* what;
        ObjectAccess folder;
        ObjectAccess parent;
        const char* expected;
    } cases[] = {
        {"locked, in a drive's root", Object({kSystem, kAdmins, kUsersRead}), root, ""},
        {"a new folder in a drive's root (what it inherits)",
         Object({kSystem, kAdmins, kUsersRead,
                 Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", kModify)}),
         root,
         "NT AUTHORITY\\Authenticated Users may move it away and put another folder in its "
         "place"},
        {"users may delete in the folder above", Object({kSystem, kAdmins, kUsersRead}),
         Object({kSystem, kAdmins, Allow(Trustee::Other, "BUILTIN\\Users", kReadRun | 0x40)}),
         "BUILTIN\\Users may move it away and put another folder in its place"},
        {"owned by a user", Object({kSystem, kAdmins}, Trustee::Other, "PC\\ana"), root,
         "owned by PC\\ana, who may move it away"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhoMayMove(c.folder, c.parent), c.expected) << c.what;
    }
}

// The folder and the files as a reader would give them, by path.
class FakeReader : public AccessReader {
  public:
    bool wine = false;
    std::map<std::wstring, ObjectAccess> objects;
    // Counts calls of Read, including those for unknown paths, but not those of Exists. The tests
    // use it to see which objects were really asked for.
    int reads = 0;

    bool UnderWine() override { return wine; }
    // Shares the map with Read, so a path is there exactly when it was put in. The match is on the
    // exact text, letter case and backslashes included.
    bool Exists(const std::wstring& path) override { return objects.count(path) != 0; }
    ObjectAccess Read(const std::wstring& path) override {
        ++reads;
        auto at = objects.find(path);
        if (at != objects.end()) return at->second;
        // An unknown path is answered with a reason instead of entries, so a check that reads one
        // without asking Exists first would have that reason to report.
        ObjectAccess o;
        o.path = "?";
        o.whyNot = "Windows error 2";
        return o;
    }

    // The first path is the key the check asks for, and the second is the text its messages show.
    // Putting a path again replaces the earlier object, which lets a test change one file between
    // two checks.
    void Put(const std::wstring& path, const char* shown, std::vector<AccessEntry> entries) {
        ObjectAccess o = Object(std::move(entries));
        o.path = shown;
        objects[path] = o;
    }
};

// One reader serves three checks in turn, each differing from the locked state in a single object,
// so the state and the one detail line can be traced to that object.
TEST(CheckInstallAccess, TheFolderAndTheDriversFilesInIt) {
    FakeReader r;
    const std::vector<AccessEntry> locked = {kSystem, kAdmins, kUsersRead};
    r.Put(L"D:\\MetaMorph", "D:\\MetaMorph", locked);
    r.Put(L"D:\\MetaMorph\\Ondak.dll", "D:\\MetaMorph\\Ondak.dll", locked);
    r.Put(L"D:\\MetaMorph\\stagecheck.exe", "D:\\MetaMorph\\stagecheck.exe", locked);
    r.Put(L"D:\\", "D:\\", kRoot);
    // The check is given the DLL's path and works out the folder from it. It then looks at the
    // folder, the driver's files that exist in it, and the folders above up to the drive's root.
    InstallAccess a = CheckInstallAccess(L"D:\\MetaMorph\\Ondak.dll", r);
    EXPECT_EQ(a.state, InstallAccessState::Locked);
    EXPECT_EQ(a.line,
              "the driver's folder and files (D:\\MetaMorph): only administrators and the "
              "system can change them");
    EXPECT_TRUE(a.details.empty());
    // The folder, the two files there (no OndakStageSetup.exe) and the drive's root.
    EXPECT_EQ(r.reads, 4);

    // One file that users may replace is enough.
    r.Put(L"D:\\MetaMorph\\stagecheck.exe", "D:\\MetaMorph\\stagecheck.exe",
          {kSystem, kAdmins, Allow(Trustee::Other, "BUILTIN\\Users", kModify)});
    a = CheckInstallAccess(L"D:\\MetaMorph\\Ondak.dll", r);
    EXPECT_EQ(a.state, InstallAccessState::Changeable);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix; the advice that follows it is checked separately.
    EXPECT_EQ(a.line.rfind("warning: ordinary users can change the driver's folder or files "
                           "(D:\\MetaMorph): ",
                           0),
              0u)
        << a.line;
    EXPECT_NE(a.line.find("Install with the MSI"), std::string::npos);
    EXPECT_EQ(a.details, std::vector<std::string>{
                             "  D:\\MetaMorph\\stagecheck.exe: BUILTIN\\Users may change it"});

    // Permissions that cannot be read are said, and not taken for locked ones.
    r.Put(L"D:\\MetaMorph\\stagecheck.exe", "D:\\MetaMorph\\stagecheck.exe", locked);
    // The entries stay as they were, and they would pass as locked, so only this flag can lead to
    // the Unknown state.
    r.objects[L"D:\\MetaMorph"].read = false;
    r.objects[L"D:\\MetaMorph"].whyNot = "Windows error 5";
    a = CheckInstallAccess(L"D:\\MetaMorph\\Ondak.dll", r);
    EXPECT_EQ(a.state, InstallAccessState::Unknown);
    EXPECT_EQ(a.details, std::vector<std::string>{"  D:\\MetaMorph: its permissions cannot be "
                                                  "read (Windows error 5)"});
}

TEST(CheckInstallAccess, AFolderAboveThatUsersMayMoveAway) {
    // INSTALLDIR=C:\Meta Morph\Stage driver: the files locked, the folder above made new
    // in the drive's root.
    FakeReader r;
    const std::vector<AccessEntry> locked = {kSystem, kAdmins, kUsersRead};
    r.Put(L"C:\\Meta Morph\\Stage driver", "C:\\Meta Morph\\Stage driver", locked);
    r.Put(L"C:\\Meta Morph\\Stage driver\\Ondak.dll", "C:\\Meta Morph\\Stage driver\\Ondak.dll",
          locked);
    // Modify lets users delete this folder but not the children of others in it, as the mask lacks
    // 0x40. The locked "Stage driver" below therefore gives no line of its own, and the one detail
    // is about this folder.
    r.Put(L"C:\\Meta Morph", "C:\\Meta Morph",
          {kSystem, kAdmins, kUsersRead,
           Allow(Trustee::Other, "NT AUTHORITY\\Authenticated Users", kModify)});
    r.Put(L"C:\\", "C:\\", kRoot);
    const InstallAccess a = CheckInstallAccess(L"C:\\Meta Morph\\Stage driver\\Ondak.dll", r);
    EXPECT_EQ(a.state, InstallAccessState::Changeable);
    // The line speaks of moving and not of changing: for a folder above the driver's own, what
    // counts is whether it can be swapped for another.
    EXPECT_EQ(a.details, std::vector<std::string>{
                             "  C:\\Meta Morph: NT AUTHORITY\\Authenticated Users may move it "
                             "away and put another folder in its place"});
}

TEST(CheckInstallAccess, NotCheckedUnderWine) {
    FakeReader r;
    r.wine = true;
    const InstallAccess a = CheckInstallAccess(L"C:\\Stage\\Ondak.dll", r);
    EXPECT_EQ(a.state, InstallAccessState::NotChecked);
    EXPECT_EQ(a.line,
              "the driver's folder and files (C:\\Stage): permissions not checked under Wine, "
              "which has none");
    // No object was put in, and none is asked for: under Wine the answer comes before any
    // permissions are read, with the folder's name taken from the path alone.
    EXPECT_EQ(r.reads, 0);
}

}  // namespace
}  // namespace setupkit
