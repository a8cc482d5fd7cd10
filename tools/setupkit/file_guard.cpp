/*
 * Writes a file below a known root without going through a link, and puts file errors into words.
 * WriteGuarded leads: it looks for links, makes missing folders and looks again, then has Place
 * write a temporary file and put it in the target's place. The caller's read-back then decides
 * whether the result stays or the earlier state is put back. FindLinks and Place both compare the
 * final path of an opened handle with the one Expected works out from the root. File operations go
 * through Files, and their errors travel as numbers, with 0 for success.
 */
#include "setupkit/file_guard.h"

#include <cstddef>

#include "setupkit/text.h"

namespace setupkit {
namespace {

// A temporary name is tried this often before the folder is given up as full of names
// that somebody else holds.
constexpr int kNameTries = 4;

// "C:\a" gives "C:" and "C:" gives an empty string, which ends the loops that climb towards the
// root.
std::wstring Parent(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

wchar_t Folded(wchar_t c) {
    // Only the letters a to z are folded; paths that differ in the case of another letter count as
    // different.
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The DOS form of a final path ("\\?\C:\x" → "C:\x", "\\?\UNC\s\x" → "\\s\x"), no
// trailing backslash.
std::wstring Plain(std::wstring path) {
    // The UNC form is tested first because the shorter prefix matches it too. Cutting 7 characters
    // from "\\?\UNC\s\x" leaves "\s\x", and the added backslash makes it "\\s\x".
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\" + path.substr(7);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // The size limit above keeps the backslash of a drive root, as "C:\" has just three
    // characters.
    return path;
}

}  // namespace

// Compares the texts alone and opens nothing, so two names of one file are different paths here
// unless the caller passes final paths.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    const std::wstring x = Plain(a);
    const std::wstring y = Plain(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (Folded(x[i]) != Folded(y[i])) return false;
    }
    return true;
}

namespace {

struct Opened {
    std::uint32_t error = 0;
    std::wstring final;
    fs::Facts facts;
};

// Opens `path` only to ask where it leads (with `itself`, the link itself where the
// platform honours that); error 0 and its final path and facts, or the error.
Opened Ask(Files& files, const std::wstring& path, bool itself = true) {
    Opened o;
    fs::Handle h = 0;
    // Backup semantics are what lets the platform open a folder as well as a file.
    o.error = files.Open(path, fs::kReadAttributes, fs::kShareAll, fs::kOpenExisting,
                         fs::kFlagBackupSemantics | (itself ? fs::kFlagOpenReparsePoint : 0), &h);
    if (o.error != 0) return o;
    o.error = files.FinalPath(h, &o.final);
    // The facts are asked only if the final path was found, so the first error is the one
    // returned; the handle is closed either way.
    if (o.error == 0) o.error = files.Facts(h, &o.facts);
    files.Close(h);
    return o;
}

// The path `meant` should have as a final path: the root's own final path (the system may
// have put the application-data folder anywhere) with the rest of `meant`.
std::wstring Expected(Files& files, const GuardedPlace& place, const std::wstring& meant) {
    // A path that is not longer than the root, or does not begin with it, has nothing to translate
    // and is returned as it came.
    if (place.root.empty() || meant.size() <= place.root.size() ||
        !SamePath(meant.substr(0, place.root.size()), place.root)) {
        return meant;
    }
    // The root is opened with links followed, so a redirected root is accepted while a link below
    // it still shows as a difference. If C:\A leads to D:\B, the path C:\A\x\f is expected at
    // D:\B\x\f.
    const Opened root = Ask(files, place.root, false);
    if (root.error != 0) return meant;
    return Plain(root.final) + meant.substr(place.root.size());
}

std::vector<std::wstring> Below(const GuardedPlace& place) {
    std::vector<std::wstring> parts;
    // Climbs from the file until the path is no longer than the root, which is itself left out.
    // With root C:\A and file C:\A\b\f the result is C:\A\b, then C:\A\b\f.
    for (std::wstring p = place.path; !p.empty() && p.size() > place.root.size(); p = Parent(p)) {
        parts.insert(parts.begin(), p);
    }
    return parts;
}

std::string Cannot(const GuardedPlace& place, std::uint32_t error) {
    return "cannot write " + Utf8(place.path) + " (" + FileErrorText(error) + "): it is unchanged";
}

// A new file of an unforeseeable name in `folder`, not following a link; 0 and its name
// and handle, or the error.
std::uint32_t CreateNew(Files& files, const std::wstring& folder, const wchar_t* stem,
                        std::uint32_t flags, std::wstring* name, fs::Handle* h) {
    // Starting with "file exists" lets the first pass run; after that only a taken name leads to
    // another try, and any other error ends the loop.
    std::uint32_t error = fs::kErrorFileExists;
    for (int i = 0; i < kNameTries && error == fs::kErrorFileExists; ++i) {
        *name = folder + L"\\" + stem + files.RandomName() + L".tmp";
        // Create-new fails on an existing name instead of opening it, and the share mode 0 keeps
        // others from opening the file while it is written.
        error = files.Open(*name, fs::kGenericWrite, 0, fs::kCreateNew,
                           flags | fs::kFlagOpenReparsePoint, h);
    }
    return error;
}

// `bytes` into a new temporary file in the folder, then put in the file's place; 0 or the
// error, with the temporary file gone.
std::uint32_t Place(Files& files, const GuardedPlace& place, const std::string& bytes,
                    bool replace) {
    std::wstring temp;
    fs::Handle h = 0;
    std::uint32_t error =
        CreateNew(files, place.folder, L"~MetaMorph-", fs::kAttributeNormal, &temp, &h);
    if (error != 0) return error;
    // The new file must be where it was meant: a folder swapped for a link meanwhile is
    // found here.
    std::wstring final;
    // This check stands before the write, so none of the bytes reach a folder that turns out to be
    // elsewhere.
    error = files.FinalPath(h, &final);
    if (error == 0 && !SamePath(Parent(Plain(final)), Expected(files, place, place.folder))) {
        error = fs::kErrorAccessDenied;
    }
    if (error == 0) error = files.Write(h, bytes);
    // The handle shares nothing, so it must be closed before the file can be renamed.
    files.Close(h);
    // Replace is for a target that exists, Move for one that does not. Note the order of the
    // paths: Replace takes the target first, Move takes it last.
    if (error == 0)
        error = replace ? files.Replace(place.path, temp) : files.Move(temp, place.path);
    if (error != 0) files.Delete(temp);
    return error;
}

void RemoveMade(Files& files, const std::vector<std::wstring>& made) {
    // The list runs from the highest folder down, so it is walked backwards to remove a child
    // before its parent.
    for (auto it = made.rbegin(); it != made.rend(); ++it) files.RemoveFolder(*it);
}

}  // namespace

// Looks in two ways and returns at most one finding: first the attributes of each part below the
// root, then where the folder and the file lead when opened. An empty result also covers a path
// that does not exist yet.
std::vector<std::string> FindLinks(Files& files, const GuardedPlace& place) {
    std::vector<std::string> found;
    for (const std::wstring& part : Below(place)) {
        std::uint32_t error = 0;
        const std::uint32_t a = files.Attributes(part, &error);
        if (a == fs::kInvalidAttributes) break;  // neither it nor anything below it exists
        if ((a & fs::kAttributeReparsePoint) != 0) {
            found.push_back(Utf8(part) + " is a link (a reparse point: a junction, a symbolic " +
                            "link or a mount point)");
            return found;
        }
    }
    for (const bool isFile : {false, true}) {
        const std::wstring& meant = isFile ? place.path : place.folder;
        const Opened o = Ask(files, meant);
        if (o.error != 0) continue;  // absent, or not to be opened: the write finds out
        const std::wstring expected = Expected(files, place, meant);
        // Compares where the handle really is with where it should be, which finds a redirection
        // that the attributes did not show.
        if (!SamePath(o.final, expected)) {
            found.push_back(Utf8(meant) + " leads to " + Utf8(Plain(o.final)) + " (a link)");
            return found;
        }
        if ((o.facts.attributes & fs::kAttributeReparsePoint) != 0) {
            found.push_back(Utf8(meant) + " is a link (a reparse point)");
            return found;
        }
        // A hard link has no reparse point and no other final path, so only the link count tells:
        // 2 means a second name for the same bytes.
        if (isFile && (o.facts.attributes & fs::kAttributeDirectory) == 0 && o.facts.links > 1) {
            found.push_back(Utf8(meant) + " has " + std::to_string(o.facts.links) +
                            " hard links: its bytes are also another file's");
            return found;
        }
    }
    return found;
}

std::vector<std::string> LinkRefusal(const std::vector<std::string>& found) {
    std::vector<std::string> lines;
    for (const std::string& f : found) lines.push_back("refused: " + f);
    lines.push_back("  the tool writes through no link; the driver itself still follows it and");
    lines.push_back("  reads and writes what it leads to");
    return lines;
}

unsigned long DriverOpen(Files& files, const std::wstring& path) {
    fs::Handle h = 0;
    // Asks for reading and writing with no sharing, so the open fails with a sharing violation
    // while another handle with such access is open. Nothing is written.
    const std::uint32_t error = files.Open(path, fs::kGenericRead | fs::kGenericWrite, 0,
                                           fs::kOpenExisting, fs::kAttributeNormal, &h);
    if (error == 0) files.Close(h);
    return error;
}

unsigned long CreateRight(Files& files, const std::wstring& folder) {
    std::wstring where = folder;
    std::uint32_t error = 0;
    // Climbs to the nearest folder that exists: for C:\A\b\c with only C:\A present, the trial
    // file is made in C:\A.
    while (files.Attributes(where, &error) == fs::kInvalidAttributes) {
        where = Parent(where);
        if (where.empty()) return fs::kErrorPathNotFound;
    }
    std::wstring name;
    fs::Handle h = 0;
    error = CreateNew(files, where, L"~stagecheck-right-",
                      fs::kAttributeTemporary | fs::kFlagDeleteOnClose, &name, &h);
    // Closing the handle also removes the trial file, because it was opened with delete-on-close.
    if (error == 0) files.Close(h);
    return error;
}

// `job.exists` must match the disk: it chooses between replacing and moving, and after a failed
// read-back between restoring `before` and deleting the new file.
WriteDone WriteGuarded(Files& files, const WriteJob& job) {
    WriteDone done;
    const GuardedPlace& place = job.place;
    const std::string unchanged = "nothing written: " + Utf8(place.path) + " is unchanged";
    std::vector<std::string> links = FindLinks(files, place);
    if (!links.empty()) {
        done.errors = LinkRefusal(links);
        done.errors.push_back(unchanged);
        return done;
    }
    // The missing folders, from the highest down; one that appears meanwhile is as good.
    std::vector<std::wstring> made;
    if (!job.folderExists) {
        std::vector<std::wstring> missing;
        std::uint32_t error = 0;
        for (std::wstring f = place.folder;
             !f.empty() && files.Attributes(f, &error) == fs::kInvalidAttributes; f = Parent(f)) {
            missing.insert(missing.begin(), f);
        }
        for (const std::wstring& f : missing) {
            error = files.MakeFolder(f);
            if (error == 0) {
                // Only folders made by this call are listed, so that undoing the work does not
                // touch one that somebody else made meanwhile.
                made.push_back(f);
            } else if (error != fs::kErrorAlreadyExists) {
                RemoveMade(files, made);
                done.errors.push_back("cannot create the folder " + Utf8(place.folder) + " (" +
                                      FileErrorText(error) + "): " + Utf8(place.path) +
                                      " is unchanged");
                return done;
            }
        }
        done.madeFolder = !made.empty() && made.back() == place.folder;
        // The first look stopped at the first missing folder; now that the folders exist, they are
        // looked at too.
        links = FindLinks(files, place);
        if (!links.empty()) {
            done.errors = LinkRefusal(links);
            done.errors.push_back(unchanged);
            return done;
        }
    }
    std::uint32_t error = Place(files, place, job.after, job.exists);
    if (error != 0) {
        RemoveMade(files, made);
        done.madeFolder = false;
        done.errors.push_back(Cannot(place, error));
        return done;
    }
    const std::vector<std::string> differs =
        job.readBack ? job.readBack() : std::vector<std::string>();
    // An empty list means the file reads back as intended; a job without a read-back counts as a
    // success as well.
    if (differs.empty()) {
        done.ok = true;
        // Only a sharing violation counts as held; another error leaves `heldAfter` unset.
        done.heldAfter = DriverOpen(files, place.path) == fs::kErrorSharingViolation;
        return done;
    }
    done.errors = differs;
    // The old bytes go back by the same guarded way, with replace true because the file exists by
    // now.
    error = job.exists ? Place(files, place, job.before, true) : files.Delete(place.path);
    if (error == 0) {
        RemoveMade(files, made);
        done.madeFolder = false;
        done.errors.push_back("the file was restored as it was: edit it by hand");
    } else {
        done.errors.push_back("the file could not be restored (" + FileErrorText(error) +
                              "): check it by hand");
    }
    return done;
}

std::string FileErrorText(unsigned long error) {
    switch (error) {
        case fs::kErrorAccessDenied:
            return "access denied";
        case fs::kErrorSharingViolation:
            return "another program holds it open";
        case fs::kErrorPathNotFound:
            return "the folder does not exist";
        case fs::kErrorWriteProtect:
            return "the disk is write-protected";
        case fs::kErrorDiskFull:
        case fs::kErrorHandleDiskFull:
            return "the disk is full";
        case fs::kErrorFileExists:
        case fs::kErrorAlreadyExists:
            return "a file of that name exists";
        default:
            return "error " + std::to_string(error);
    }
}

}  // namespace setupkit
