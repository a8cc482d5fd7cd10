// Writing one settings file without following a link, through the file seam (file_seam.h):
//
//   setupkit::WriteJob job;           // job.place: the app-data folder, the folder, the file
//   job.after = bytes;                // what the file is to hold (job.before: what it holds)
//   job.readBack = [] { return std::vector<std::string>(); };  // the mismatches, if any
//   const setupkit::WriteDone done = setupkit::WriteGuarded(files, job);
//
// No write of the tools follows a link that it did not expect: a settings folder or file
// that is a reparse point (a junction, a symbolic link, a mount point), that lies below the
// profile's application-data folder behind one, whose final path (asked of its open
// handle) is not the path meant, or a settings file with a second hard link is refused,
// with what was found. The driver itself still follows such a link: the refusal says so.
//
// The temporary file and the write-right probe get names nobody can foresee and are
// created only new (CREATE_NEW, not following a link), never counting a name that exists
// as theirs. A failed write leaves the old file as it was and nothing beside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "setupkit/file_seam.h"

namespace setupkit {

// A settings file and where it lies: `root` is the profile's application-data folder (no
// link below it is taken; empty: none known), `folder` the settings folder below it.
struct GuardedPlace {
    std::wstring root;
    std::wstring folder;
    std::wstring path;
};

// Every link on the way from `root` to the file, in words ("C:\...\Ondak Technologies is a
// link (a reparse point)", "... leads to D:\x (a link)", "... has 2 hard links ..."); empty
// when there is none. Opens only to ask, creates nothing.
std::vector<std::string> FindLinks(Files& files, const GuardedPlace& place);

// Two paths alike as the file system compares them: letter case (A-Z) not counting, a
// leading "\\?\" (as a final path has it) and trailing backslashes left out.
bool SamePath(const std::wstring& a, const std::wstring& b);

// The refusal of a write for the links `found`: what was found, and that the driver itself
// still follows it.
std::vector<std::string> LinkRefusal(const std::vector<std::string>& found);

// The driver's own open of an existing file (read and write access, no sharing), closed at
// once: 0 when it works, else the platform's error (another program holding the file open
// in any way makes it fail).
unsigned long DriverOpen(Files& files, const std::wstring& path);

// Whether this process may create a file in `folder` (or, when it does not exist, in the
// nearest folder above it that does), asked by creating a new file of an unforeseeable
// name that goes with its handle: 0, or the platform's error.
unsigned long CreateRight(Files& files, const std::wstring& folder);

struct WriteJob {
    GuardedPlace place;
    bool exists = false;        // the file exists (and is replaced; else it is created)
    bool folderExists = false;  // else it is made, with the folders above it up to `root`
    std::string before;         // the bytes it holds (restored when the read-back differs)
    std::string after;          // the bytes it is to hold
    // After the write: what does not read back as written (one line each); empty when all
    // does. Absent: no read-back.
    std::function<std::vector<std::string>()> readBack;
};

struct WriteDone {
    bool ok = false;
    bool madeFolder = false;  // the settings folder was made by this write
    // Written, but another program holds the file open now (it took it between the check
    // and the write, sharing even its deletion): the driver's own open fails while it does.
    bool heldAfter = false;
    std::vector<std::string> errors;  // why not, in lines (a line led by two blanks goes on)
};

// Writes `job.after` into the file: a new file of an unforeseeable name in the checked
// folder, then put in the file's place (replaced as Windows replaces a file, keeping its
// attributes and permissions; a new file moved there); read back, and restored when it does
// not read back as written. On any failure the file is as it was and nothing is left beside.
WriteDone WriteGuarded(Files& files, const WriteJob& job);

// A platform error of reading, writing or creating the file or its folder, in words:
// "access denied", "another program holds it open", ...; "error N" for the others.
std::string FileErrorText(unsigned long error);

}  // namespace setupkit
