// The removal of the folder the install made above INSTALLDIR, over a scripted file system
// (the file seam's fake): an empty folder the install made goes; one that holds anything,
// or that a link now stands for or lies behind, stays with a line saying why, and nothing
// anywhere else is touched. Junctions, object-manager links (not reported as reparse
// points), FILE_FLAG_OPEN_REPARSE_POINT honoured and a swap between the check and the
// delete are shown here, where Wine cannot show them.
#include "msi_actions/parent_removal.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>

#include "fake_files.h"

namespace {

using fake::FakeFiles;
using fake::Node;
using msi_actions::Removal;
namespace fs = setupkit::fs;

const std::wstring kParent = L"C:\\MetaMorph\\drivers";  // INSTALLDIR was ...\drivers\Stage
const std::wstring kAncestor = L"C:\\MetaMorph";         // ordinary users may change it
const std::wstring kAna = L"C:\\Users\\ana\\Elsewhere";  // a folder in another user's profile
const std::wstring kAnaDrivers = kAna + L"\\drivers";

// The fake with a race: `beforeDelete` runs just before the open that deletes.
class Racing final : public setupkit::Files {
  public:
    explicit Racing(FakeFiles& f) : f_(f) {}
    std::function<void()> beforeDelete;

    std::uint32_t Attributes(const std::wstring& p, std::uint32_t* e) override {
        return f_.Attributes(p, e);
    }
    std::uint32_t Open(const std::wstring& p, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags, fs::Handle* h) override {
        if ((access & msi_actions::kDeleteAccess) != 0) {
            // Only ever with backup semantics and on the link itself.
            EXPECT_EQ(flags, fs::kFlagBackupSemantics | fs::kFlagOpenReparsePoint);
            if (beforeDelete) beforeDelete();
        }
        return f_.Open(p, access, share, disposition, flags, h);
    }
    std::uint32_t FinalPath(fs::Handle h, std::wstring* p) override { return f_.FinalPath(h, p); }
    std::uint32_t Facts(fs::Handle h, fs::Facts* facts) override { return f_.Facts(h, facts); }
    std::uint32_t Write(fs::Handle h, const std::string& b) override { return f_.Write(h, b); }
    std::uint32_t Read(fs::Handle h, std::string* b) override { return f_.Read(h, b); }
    void Close(fs::Handle h) override { f_.Close(h); }
    std::uint32_t Replace(const std::wstring&, const std::wstring&) override {
        return Unexpected();
    }
    std::uint32_t Move(const std::wstring&, const std::wstring&) override { return Unexpected(); }
    std::uint32_t Delete(const std::wstring&) override { return Unexpected(); }
    std::uint32_t MakeFolder(const std::wstring&) override { return Unexpected(); }
    std::uint32_t RemoveFolder(const std::wstring&) override { return Unexpected(); }
    std::wstring RandomName() override { return f_.RandomName(); }

  private:
    // The removal deletes through its handle only, never by path.
    static std::uint32_t Unexpected() {
        ADD_FAILURE() << "a call by path";
        return fs::kErrorAccessDenied;
    }
    FakeFiles& f_;
};

// Deletes the node its handle stands for when it holds nothing (as FileDispositionInfo).
class FakeDisposal final : public msi_actions::Disposal {
  public:
    explicit FakeDisposal(FakeFiles& f) : f_(f) {}
    std::uint32_t error = 0;  // to fail with
    int calls = 0;

    std::uint32_t DeleteOpen(fs::Handle h) override {
        ++calls;
        if (error != 0) return error;
        std::wstring path;
        EXPECT_EQ(f_.FinalPath(h, &path), 0u);
        path = path.substr(4);
        for (const auto& n : f_.nodes) {
            if (n.first.rfind(path + L"\\", 0) == 0) return msi_actions::kErrorDirNotEmpty;
        }
        f_.nodes.erase(path);
        return 0;
    }

  private:
    FakeFiles& f_;
};

struct Machine {
    FakeFiles files;
    Racing racing{files};
    FakeDisposal disposal{files};

    Machine() {
        files.Folder(kParent);  // made by the install, emptied by the removal
        files.Folder(kAnaDrivers);
    }
    Removal Remove(const std::wstring& path = kParent + L"\\") {
        return msi_actions::RemoveCreatedFolder(racing, disposal, path);
    }
};

TEST(RemoveCreatedFolder, TheEmptyFolderTheInstallMadeGoesAndNothingElse) {
    Machine m;
    std::map<std::wstring, Node> others = m.files.nodes;
    others.erase(kParent);
    const Removal r = m.Remove();
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.log,
              "Ondak: removed the folder C:\\MetaMorph\\drivers, made by the install and empty");
    EXPECT_EQ(m.files.nodes, others);
}

TEST(RemoveCreatedFolder, AnHonestFolderThatCannotGoStays) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> prepare;
        const char* why;
    };
    const Case cases[] = {
        {"holds a file", [](Machine& m) { m.files.File(kParent + L"\\notes.txt", "ours"); },
         "it holds something else"},
        {"a file in its place",
         [](Machine& m) {
             m.files.nodes.erase(kParent);
             m.files.File(kParent, "a user's");
         },
         "it is a file now, not the folder the install made"},
        {"cannot be opened",
         [](Machine& m) { m.racing.beforeDelete = [&m] { m.files.FailOpen(kParent, 5); }; },
         "it cannot be opened (access denied)"},
        {"cannot be deleted", [](Machine& m) { m.disposal.error = fs::kErrorSharingViolation; },
         "it cannot be removed (another program holds it open)"},
        {"final path unknown", [](Machine& m) { m.files.Fail("FinalPath", 1, 2); },
         "it cannot be checked (error 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.prepare(m);
        const std::map<std::wstring, Node> before = m.files.nodes;
        const Removal r = m.Remove();
        EXPECT_FALSE(r.removed);
        EXPECT_EQ(r.log, std::string("Ondak: the folder C:\\MetaMorph\\drivers stays: ") + c.why);
        EXPECT_EQ(m.files.nodes, before);
    }
}

TEST(RemoveCreatedFolder, GoneAlreadyOrNeverOursIsLeftAlone) {
    Machine m;
    m.files.nodes.erase(kParent);
    EXPECT_EQ(m.Remove().log, "Ondak: the folder C:\\MetaMorph\\drivers is already gone");
    for (const wchar_t* path : {L"C:\\", L"C:", L"", L"\\\\server\\share\\x", L"drivers",
                                L"C:\\\\x", L"C:/MetaMorph/drivers"}) {
        SCOPED_TRACE(std::string(path, path + std::wcslen(path)));
        Machine other;
        const Removal r = other.Remove(path);
        EXPECT_FALSE(r.removed);
        EXPECT_NE(r.log.find("stays: not a folder on a local drive"), std::string::npos) << r.log;
        EXPECT_EQ(other.disposal.calls, 0);
    }
}

// A user renamed a folder on the way (or the folder itself) and put a link in its place,
// to a folder in another user's profile holding an empty folder of the same name: that
// folder is never removed, on Windows (junctions, object-manager links that are no reparse
// points, FILE_FLAG_OPEN_REPARSE_POINT honoured) as under Wine (not honoured), also when
// the link appears between the check and the delete.
TEST(RemoveCreatedFolder, NoLinkIsFollowed) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> prepare;
        const char* found;
    };
    const auto linked = [](const std::wstring& at, const std::wstring& to, bool reparse) {
        return [=](Machine& m) {
            m.files.nodes.erase(kParent);
            m.files.Link(at, to, reparse);
        };
    };
    const auto swapped = [](const std::wstring& at, const std::wstring& to, bool reparse) {
        return [=](Machine& m) {
            m.racing.beforeDelete = [&m, at, to, reparse] {
                m.files.nodes.erase(kParent);
                m.files.Link(at, to, reparse);
            };
        };
    };
    const Case cases[] = {
        {"a junction on the way", linked(kAncestor, kAna, true),
         "C:\\MetaMorph is a link (a reparse point"},
        {"a link on the way, no reparse point", linked(kAncestor, kAna, false),
         "C:\\MetaMorph\\drivers leads to C:\\Users\\ana\\Elsewhere\\drivers (a link)"},
        {"the folder a junction", linked(kParent, kAnaDrivers, true),
         "C:\\MetaMorph\\drivers is a link (a reparse point"},
        {"the folder a link, no reparse point", linked(kParent, kAnaDrivers, false),
         "C:\\MetaMorph\\drivers leads to C:\\Users\\ana\\Elsewhere\\drivers (a link)"},
        {"a junction on the way after the check", swapped(kAncestor, kAna, true),
         "it leads to C:\\Users\\ana\\Elsewhere\\drivers (a link), not followed"},
        {"a link on the way after the check", swapped(kAncestor, kAna, false),
         "it leads to C:\\Users\\ana\\Elsewhere\\drivers (a link), not followed"},
        {"the folder a junction after the check", swapped(kParent, kAnaDrivers, true),
         "it is a link (a reparse point), not followed"},
    };
    for (const bool honoured : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (honoured ? "" : ", the flag not honoured"));
            Machine m;
            m.files.honoursOpenReparse = honoured;
            c.prepare(m);
            const Removal r = m.Remove();
            // Under Wine a swapped junction at the folder is followed by the open itself and
            // found by its final path.
            const std::string found =
                !honoured && std::string(c.name) == "the folder a junction after the check"
                    ? "it leads to C:\\Users\\ana\\Elsewhere\\drivers"
                    : c.found;
            EXPECT_FALSE(r.removed);
            EXPECT_EQ(r.log.rfind("Ondak: the folder C:\\MetaMorph\\drivers stays: ", 0), 0u)
                << r.log;
            EXPECT_NE(r.log.find(found), std::string::npos) << r.log;
            EXPECT_TRUE(m.files.Has(kAnaDrivers));
            EXPECT_EQ(m.disposal.calls, 0);
        }
    }
}

}  // namespace
