// The removal of the folder that an install made above INSTALLDIR, done as SYSTEM at the
// removal: only that folder, only when it is empty, and never through a link.
//
// Between the install and the removal an ordinary user who may change a folder on the way
// (C:\MetaMorph of C:\MetaMorph\drivers\Stage) can rename a component and put a junction in
// its place; a removal by path would then take away an empty folder wherever the link
// leads, inside another user's profile say. So the folder is opened itself (backup
// semantics, not following a reparse point at its end, with the right to delete it), and
// is left in place when a component below the drive's root is a reparse point, when the
// open handle's final path is not the path remembered, when it is a reparse point or not a
// folder; else it is deleted through that handle, which fails for a folder that holds
// anything. Each outcome is a line for the MSI log; none of them fails the removal.
#pragma once

#include <cstdint>
#include <string>

#include "setupkit/file_seam.h"

namespace msi_actions {

inline constexpr std::uint32_t kDeleteAccess = 0x00010000u;  // DELETE
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;

// The one call the file seam lacks: SetFileInformationByHandle(FileDispositionInfo) on an
// open handle (the folder goes when the handle is closed); 0 or the platform's error.
class Disposal {
  public:
    virtual ~Disposal() = default;
    virtual std::uint32_t DeleteOpen(setupkit::fs::Handle handle) = 0;
};

struct Removal {
    bool removed = false;
    std::string log;  // what was done or found, for the MSI log
};

// Removes `folder` ("C:\A\B" or "C:\A\B\") as described above; a drive's root, a share or
// a relative path is never touched.
Removal RemoveCreatedFolder(setupkit::Files& files, Disposal& disposal, std::wstring folder);

}  // namespace msi_actions
