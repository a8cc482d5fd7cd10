/*
 * Removes one folder through a chain of checks in which the first that fails decides the result
 * and its log line. The path is first judged as text, then searched for links, and the opened
 * handle is judged last, with the deletion as the final link of that chain.
 */
#include "msi_actions/parent_removal.h"

#include <vector>

#include "setupkit/file_guard.h"
#include "setupkit/text.h"

namespace msi_actions {
namespace fs = setupkit::fs;

namespace {

Removal Kept(const std::wstring& folder, const std::string& why) {
    return {false, "Ondak: the folder " + setupkit::Utf8(folder) + " stays: " + why};
}

// "C:\x..." with a drive letter: the only form the install remembers.
bool LocalFolder(const std::wstring& folder) {
    // With three characters or fewer, d stays 0 and letter is false, so the return below stops
    // before it indexes the text.
    const wchar_t d = folder.size() > 3 ? folder[0] : L'\0';
    const bool letter = (d >= L'A' && d <= L'Z') || (d >= L'a' && d <= L'z');
    return letter && folder[1] == L':' && folder[2] == L'\\' && folder[3] != L'\\';
}

// A final path as the log shows it: "C:\x" for "\\?\C:\x".
std::string Shown(const std::wstring& final) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // share's "\\?\UNC\server\x" shows as "UNC\server\x".
    return setupkit::Utf8(final.rfind(L"\\\\?\\", 0) == 0 ? final.substr(4) : final);
}

}  // namespace

Removal RemoveCreatedFolder(setupkit::Files& files, Disposal& disposal, std::wstring folder) {
    // Trimming comes first so that a root fails the length test: "C:\" becomes "C:".
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    if (!LocalFolder(folder) || folder.find(L'/') != std::wstring::npos) {
        return Kept(folder, "not a folder on a local drive");
    }
    // A reparse point among the components below the drive's root, a final path elsewhere.
    const setupkit::GuardedPlace place = {folder.substr(0, 3), folder, folder};
    const std::vector<std::string> links = setupkit::FindLinks(files, place);
    if (!links.empty()) return Kept(folder, links.front() + ", not followed");

    // The decision is taken on the handle that deletes: what was checked by path above may
    // have changed meanwhile.
    fs::Handle h = 0;
    std::uint32_t error =
        files.Open(folder, kDeleteAccess | fs::kReadAttributes, fs::kShareAll, fs::kOpenExisting,
                   fs::kFlagBackupSemantics | fs::kFlagOpenReparsePoint, &h);
    if (error == fs::kErrorFileNotFound || error == fs::kErrorPathNotFound) {
        return {false, "Ondak: the folder " + setupkit::Utf8(folder) + " is already gone"};
    }
    if (error != 0)
        return Kept(folder, "it cannot be opened (" + setupkit::FileErrorText(error) + ")");
    Removal done;
    std::wstring final;
    fs::Facts facts;
    // If FinalPath fails, Facts is not called and error keeps the first code; the branches below
    // read final and facts only after both succeeded.
    if ((error = files.FinalPath(h, &final)) != 0 || (error = files.Facts(h, &facts)) != 0) {
        done = Kept(folder, "it cannot be checked (" + setupkit::FileErrorText(error) + ")");
    } else if (!setupkit::SamePath(final, folder)) {
        done = Kept(folder, "it leads to " + Shown(final) + " (a link), not followed");
    } else if ((facts.attributes & fs::kAttributeReparsePoint) != 0) {
        // A link at the folder itself was opened unfollowed, so its final path can equal the
        // remembered one; only the attribute gives it away.
        done = Kept(folder, "it is a link (a reparse point), not followed");
    } else if ((facts.attributes & fs::kAttributeDirectory) == 0) {
        done = Kept(folder, "it is a file now, not the folder the install made");
    } else if ((error = disposal.DeleteOpen(h)) == kErrorDirNotEmpty) {
        done = Kept(folder, "it holds something else");
    } else if (error != 0) {
        done = Kept(folder, "it cannot be removed (" + setupkit::FileErrorText(error) + ")");
    } else {
        done = {true, "Ondak: removed the folder " + setupkit::Utf8(folder) +
                          ", made by the install and empty"};
    }
    // Every outcome after the open must reach this close, which also completes a deletion; an
    // early return above would leak the handle.
    files.Close(h);
    return done;
}

}  // namespace msi_actions
