// The one-file writer and the link checks over a scripted file system (fake_files.h):
// every link an ordinary user can put into their own profile is refused with nothing
// changed anywhere, including those Wine cannot make (junctions, object-manager links,
// FILE_FLAG_OPEN_REPARSE_POINT honoured, access refused); and every failure of the write
// leaves the file as it was and nothing beside it.
#include "setupkit/file_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_files.h"
#include "setupkit/text.h"

namespace {

using fake::FakeFiles;
using fake::Node;
using setupkit::GuardedPlace;
using setupkit::WriteDone;
using setupkit::WriteJob;
namespace fs = setupkit::fs;

const std::wstring kRoot = L"C:\\Users\\ana\\AppData\\Roaming";
const std::wstring kFolder = kRoot + L"\\Ondak Technologies";
const std::wstring kFile = kFolder + L"\\MetaMorph.ini";
const std::wstring kSystem = L"C:\\Windows\\System32";
const std::wstring kSecret = L"C:\\ProgramData\\Other\\secret.ini";
const std::wstring kStartUp = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\StartUp";
const std::string kOld = "[port]\r\nname=COM3\r\n";
const std::string kNew = "[port]\r\nname=COM4\r\n";

const GuardedPlace kPlace = {kRoot, kFolder, kFile};

// Ana's profile with her settings file, and files she may not touch.
FakeFiles Profile() {
    FakeFiles f;
    f.File(kFile, kOld);
    f.Folder(kSystem);
    f.File(kSecret, "password=hunter2\r\n").denyWrite = true;
    f.Folder(kStartUp);
    return f;
}

WriteJob Job(bool exists = true, bool folderExists = true) {
    WriteJob job;
    job.place = kPlace;
    job.exists = exists;
    job.folderExists = folderExists;
    job.before = exists ? kOld : "";
    job.after = kNew;
    return job;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// Every file and folder outside ana's settings folder.
std::map<std::wstring, Node> Outside(const FakeFiles& f) {
    std::map<std::wstring, Node> out;
    for (const auto& n : f.nodes) {
        if (n.first.rfind(kFolder + L"\\", 0) != 0) out.insert(n);
    }
    return out;
}

struct LinkCase {
    const char* name;
    std::function<void(FakeFiles&)> prepare;
    const char* found;  // what the refusal names
};

// The refusal of every preparation, on Windows (links reported as reparse points,
// FILE_FLAG_OPEN_REPARSE_POINT honoured) and as Wine does it (a linked file not reported as
// one, the flag ignored): the whole file system is as it was, and the refusal says what it
// found and that the driver still follows it.
TEST(FileGuard, EveryLinkIsRefusedWithNothingChanged) {
    const std::vector<LinkCase> cases = {
        {"settings folder: a junction to the system folder",
         [](FakeFiles& f) {
             f.nodes.erase(kFile);
             f.nodes.erase(kFolder);
             f.Link(kFolder, kSystem);
         },
         "Ondak Technologies is a link (a reparse point"},
        {"settings folder: a link not reported as one (an object-manager link)",
         [](FakeFiles& f) {
             f.nodes.erase(kFile);
             f.nodes.erase(kFolder);
             f.Link(kFolder, kSystem, false);
         },
         "Ondak Technologies leads to C:\\Windows\\System32 (a link)"},
        {"settings file: a symbolic link to a protected file",
         [](FakeFiles& f) { f.Link(kFile, kSecret); }, "MetaMorph.ini is a link (a reparse point"},
        {"settings file: a link not reported as one (Wine)",
         [](FakeFiles& f) { f.Link(kFile, kSecret, false); },
         "MetaMorph.ini leads to C:\\ProgramData\\Other\\secret.ini (a link)"},
        {"settings file: a second hard link", [](FakeFiles& f) { f.nodes[kFile].hardLinks = 2; },
         "MetaMorph.ini has 2 hard links"},
    };
    for (const bool wine : {false, true}) {
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wine ? " (flag ignored)" : ""));
            FakeFiles f = Profile();
            f.honoursOpenReparse = !wine;
            c.prepare(f);
            const std::map<std::wstring, Node> before = f.nodes;
            const WriteDone done = setupkit::WriteGuarded(f, Job(f.Has(kFile), f.Has(kFolder)));
            const std::string said = Joined(done.errors);
            EXPECT_FALSE(done.ok);
            EXPECT_NE(said.find(c.found), std::string::npos) << said;
            EXPECT_NE(said.find("the driver itself still follows it"), std::string::npos);
            EXPECT_NE(said.find("nothing written: " + setupkit::Utf8(kFile) + " is unchanged"),
                      std::string::npos);
            EXPECT_EQ(f.nodes, before);
        }
    }
}

TEST(FileGuard, LinksAboveTheAppDataFolderAreTheSystemsOwn) {
    // A redirected application-data folder (the profile's Roaming behind a link): its
    // settings file is written there.
    FakeFiles f;
    f.File(L"D:\\Redirected\\ana\\Ondak Technologies\\MetaMorph.ini", kOld);
    f.Link(kRoot, L"D:\\Redirected\\ana");
    EXPECT_TRUE(setupkit::FindLinks(f, kPlace).empty());
    const WriteDone done = setupkit::WriteGuarded(f, Job());
    EXPECT_TRUE(done.ok) << Joined(done.errors);
    EXPECT_EQ(f.Bytes(L"D:\\Redirected\\ana\\Ondak Technologies\\MetaMorph.ini"), kNew);
}

// The temporary name: whatever ana put at any name in her folder (the old fixed name, or
// the very name drawn) is neither written nor moved nor removed.
TEST(FileGuard, TheTemporaryFileIsNewAndUnforeseeable) {
    FakeFiles f = Profile();
    f.Link(kFolder + L"\\MetaMorph.ini.stagecheck-new", kSecret);
    f.Link(kFolder + L"\\~MetaMorph-guess.tmp", kStartUp + L"\\run.bat");  // dangling
    f.names = {L"guess"};
    const auto outside = Outside(f);
    const WriteDone done = setupkit::WriteGuarded(f, Job());
    ASSERT_TRUE(done.ok) << Joined(done.errors);
    EXPECT_EQ(f.Bytes(kFile), kNew);
    EXPECT_EQ(Outside(f), outside);
    EXPECT_FALSE(f.Has(kStartUp + L"\\run.bat"));
    EXPECT_TRUE(f.Has(kFolder + L"\\MetaMorph.ini.stagecheck-new"));
    // Every create was new, in the checked folder, not following a link.
    int created = 0;
    for (const fake::OpenCall& o : f.opens) {
        if (o.disposition != fs::kCreateNew) continue;
        ++created;
        EXPECT_EQ(FakeFiles::Parent(o.path), kFolder);
        EXPECT_NE(o.flags & fs::kFlagOpenReparsePoint, 0u);
    }
    EXPECT_EQ(created, 2);  // the name ana's link holds, then the next one
    // Nothing else is left in the folder.
    std::vector<std::wstring> left;
    for (const auto& n : f.nodes) {
        if (FakeFiles::Parent(n.first) == kFolder) left.push_back(n.first);
    }
    EXPECT_EQ(left.size(), 3u);  // the file and ana's two links
}

TEST(FileGuard, TheWriteRightProbeNeverTakesAnExistingName) {
    FakeFiles f = Profile();
    f.names = {L"a", L"b", L"c", L"d"};
    for (const wchar_t* n : {L"a", L"b", L"c", L"d"}) {
        f.Link(kFolder + L"\\~stagecheck-right-" + n + L".tmp", kSecret);
    }
    EXPECT_EQ(setupkit::CreateRight(f, kFolder), fs::kErrorFileExists);
    EXPECT_EQ(f.Bytes(kSecret), "password=hunter2\r\n");

    FakeFiles g = Profile();
    const auto before = g.nodes;
    EXPECT_EQ(setupkit::CreateRight(g, kFolder), 0u);
    EXPECT_EQ(g.nodes, before);  // nothing left
    // A missing folder: asked of the nearest one above it.
    g.nodes[kRoot].denyCreate = true;
    EXPECT_EQ(setupkit::CreateRight(g, kRoot + L"\\Missing\\Deeper"), fs::kErrorAccessDenied);
}

// Another program holds the file open: the driver's own open (read and write, no sharing)
// fails whatever that program's sharing, as the driver's would.
TEST(FileGuard, TheDriversOpenFailsWhileAnotherProgramHoldsTheFile) {
    struct Holder {
        std::uint32_t access, share;
    };
    for (const Holder h :
         {Holder{fs::kGenericRead, fs::kShareRead},
          Holder{fs::kGenericRead | fs::kGenericWrite, fs::kShareRead | fs::kShareWrite},
          Holder{fs::kGenericRead, fs::kShareAll}}) {
        FakeFiles f = Profile();
        Node& n = f.nodes[kFile];
        n.held = true;
        n.heldAccess = h.access;
        n.heldShare = h.share;
        EXPECT_EQ(setupkit::DriverOpen(f, kFile), fs::kErrorSharingViolation) << h.share;
    }
    FakeFiles free = Profile();
    EXPECT_EQ(setupkit::DriverOpen(free, kFile), 0u);
}

struct FailCase {
    const char* name;
    bool exists;
    std::function<void(FakeFiles&)> prepare;
    std::vector<std::string> said;
    bool folderLeft;
};

// Each failure of the write, reached through the seam: what it says, and that the file
// (or its absence, and its folder's) is as it was, with nothing beside it.
TEST(FileGuard, EveryFailureLeavesTheFileAsItWas) {
    const std::string file = setupkit::Utf8(kFile);
    const std::string folder = setupkit::Utf8(kFolder);
    const std::vector<FailCase> cases = {
        {"the temporary file cannot be made (a full disk)",
         true,
         [](FakeFiles& f) { f.Fail("Open", fs::kErrorDiskFull, 4); },
         {"cannot write " + file + " (the disk is full): it is unchanged"},
         true},
        {"the bytes cannot be written",
         true,
         [](FakeFiles& f) { f.Fail("Write", fs::kErrorHandleDiskFull); },
         {"cannot write " + file + " (the disk is full): it is unchanged"},
         true},
        {"locked in between: the replacement fails",
         true,
         [](FakeFiles& f) { f.Fail("Replace", fs::kErrorSharingViolation); },
         {"cannot write " + file + " (another program holds it open): it is unchanged"},
         true},
        {"a new file cannot be moved into place",
         false,
         [](FakeFiles& f) { f.Fail("Move", fs::kErrorAccessDenied); },
         {"cannot write " + file + " (access denied): it is unchanged"},
         false},
        {"the folder cannot be made",
         false,
         [](FakeFiles& f) { f.nodes[kRoot].denyCreate = true; },
         {"cannot create the folder " + folder + " (access denied): " + file + " is unchanged"},
         false},
        {"read back otherwise: restored",
         true,
         [](FakeFiles&) {},
         {"differs", "the file was restored as it was: edit it by hand"},
         true},
        {"read back otherwise, new file: removed with its folder",
         false,
         [](FakeFiles&) {},
         {"differs", "the file was restored as it was: edit it by hand"},
         false},
        {"read back otherwise, and the restore fails too",
         true,
         [](FakeFiles& f) { f.Fail("Replace", fs::kErrorAccessDenied, 1); },
         {"differs", "the file could not be restored (access denied): check it by hand"},
         true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiles f = Profile();
        if (!c.exists) {
            f.nodes.erase(kFile);
            f.nodes.erase(kFolder);
        }
        c.prepare(f);
        const auto before = f.nodes;
        WriteJob job = Job(c.exists, c.exists);
        if (c.said.front() == "differs") {
            job.readBack = [] { return std::vector<std::string>{"differs"}; };
        }
        const WriteDone done = setupkit::WriteGuarded(f, job);
        EXPECT_FALSE(done.ok);
        EXPECT_EQ(done.errors, c.said);
        if (c.said.back().find("check it by hand") != std::string::npos) {
            EXPECT_EQ(f.Bytes(kFile), kNew);  // the new bytes stay, and say so
            continue;
        }
        EXPECT_EQ(f.nodes, before);
        EXPECT_EQ(f.Has(kFolder), c.folderLeft);
        EXPECT_FALSE(done.madeFolder);
    }
}

TEST(FileGuard, MakesTheMissingFoldersAndTakesOneThatAppearsMeanwhile) {
    FakeFiles f;
    f.Folder(L"C:\\Users\\ana\\AppData");
    WriteDone done = setupkit::WriteGuarded(f, Job(false, false));
    ASSERT_TRUE(done.ok) << Joined(done.errors);
    EXPECT_TRUE(done.madeFolder);
    EXPECT_EQ(f.Bytes(kFile), kNew);

    // Made by another program between the look and the write.
    FakeFiles g;
    g.Folder(kFolder);
    done = setupkit::WriteGuarded(g, Job(false, false));
    ASSERT_TRUE(done.ok) << Joined(done.errors);
    EXPECT_FALSE(done.madeFolder);
    EXPECT_EQ(g.Bytes(kFile), kNew);

    // ... but not as a link: the folder is checked again once it is there.
    FakeFiles h;
    h.Folder(kRoot);
    h.Folder(kSystem);
    h.beforeMakeFolder = [&h] { h.Link(kFolder, kSystem); };
    done = setupkit::WriteGuarded(h, Job(false, false));
    EXPECT_FALSE(done.ok);
    EXPECT_NE(Joined(done.errors).find("Ondak Technologies is a link"), std::string::npos);
    for (const auto& n : h.nodes) EXPECT_NE(FakeFiles::Parent(n.first), kSystem);
}

TEST(FileGuard, SaysWhenAnotherProgramTookTheFileMeanwhile) {
    FakeFiles f = Profile();
    WriteDone done = setupkit::WriteGuarded(f, Job());
    ASSERT_TRUE(done.ok);
    EXPECT_FALSE(done.heldAfter);
    // The driver's open after the write (the first open of the file asks where it leads)
    // meets another program's handle.
    FakeFiles g = Profile();
    g.FailOpen(kFile, fs::kErrorSharingViolation, 1);
    done = setupkit::WriteGuarded(g, Job());
    ASSERT_TRUE(done.ok) << Joined(done.errors);
    EXPECT_TRUE(done.heldAfter);
    EXPECT_EQ(g.Bytes(kFile), kNew);
}

TEST(FileGuard, KeepsTheFilesAttributes) {
    FakeFiles f = Profile();
    f.nodes[kFile].attributes = 0x20 | 0x02;  // archive, hidden
    ASSERT_TRUE(setupkit::WriteGuarded(f, Job()).ok);
    EXPECT_EQ(f.nodes[kFile].attributes, 0x22u);
}

}  // namespace
