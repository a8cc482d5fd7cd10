#!/usr/bin/env python3
"""The installed files locked down, as a Windows Installer table that make_msi.cmake adds
with msibuild (wixl has no permission elements).

Every installed file and every folder that holds them gets permissions of
its own, whatever those of the folder it is installed into: administrators and the
system full control, users read and execute, nothing inherited from above. A facility
may install into MetaMorph's own folder, which ordinary users can often change; without
this, any of them could replace Ondak.dll or stagecheck.exe, which an administrator runs
later.

The table is MsiLockPermissionsEx (Windows Installer 5.0, Windows 7 and later): its
permissions are SDDL, with the well-known groups by their SIDs (SY, BA, BU), so the same
package works on a Windows of any language. The older LockPermissions table names users
by their localized names (a German Windows has no group "Users"), and a package may
not hold both. Wine's msi reads neither: under Wine the files get the folder's
permissions, which Wine does not have.

Every folder of the install has a CreateFolder row (make_msi.cmake), also a folder of
folders only: Wine's msi removes the folders of CreateFolder rows bottom-up at the
removal, and would leave a folder without one that holds such folders.

Usage: msi_folders.py OUT_DIR FILE.idt CREATEFOLDER.idt
The tables as msiinfo export wrote them; writes MsiLockPermissionsEx.idt.
"""
import os
import sys

# Protected (P: nothing inherited from the folder above), auto-inherited (AI).
# FA: full control; 0x1200a9: read, read attributes, execute, synchronize (read & execute).
OWN = "(A;{0};FA;;;SY)(A;{0};FA;;;BA)(A;{0};0x1200a9;;;BU)"
FILE_SDDL = "D:PAI" + OWN.format("")
# A folder's entries pass on to what is put into it (OI: files, CI: folders).
FOLDER_SDDL = "D:PAI" + OWN.format("OICI")

LOCKS = (
    ["MsiLockPermissionsEx", "LockObject", "Table", "SDDLText", "Condition"],
    ["s72", "s72", "s32", "l0", "S255"],
    ["MsiLockPermissionsEx"],
)


def exported(path, columns):
    """The rows of a table that msiinfo export wrote, as text lines, after checking that
    its columns are `columns`."""
    with open(path, encoding="cp1252", newline="") as f:
        lines = [line for line in f.read().replace("\r\n", "\n").split("\n") if line]
    if lines[0].split("\t") != columns:
        sys.exit("msi_folders: %s has the columns %s, not %s" % (path, lines[0], columns))
    return lines[3:]


def lock_rows(files, folders):
    """(key, object, table, SDDL, condition) for every file and created folder; the keys
    are short ("l" and a number) since a table key is at most 72 characters."""
    out = []
    for n, folder in enumerate(sorted(set(folders))):
        out.append(("lf%d" % n, folder, "CreateFolder", FOLDER_SDDL, None))
    for n, file in enumerate(sorted(files)):
        out.append(("l%d" % n, file, "File", FILE_SDDL, None))
    return out


def write(out, table, shape, rows, kept=()):
    columns, types, keys = shape
    lines = ["\t".join(columns), "\t".join(types), "\t".join([table] + keys)] + list(kept)
    for row in rows:
        assert len(row) == len(columns), (table, row)
        lines.append("\t".join("" if v is None else str(v) for v in row))
    with open(os.path.join(out, table + ".idt"), "w", encoding="cp1252", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    out, file_table, folder_table = sys.argv[1:4]
    first = ["File", "Component_", "FileName", "FileSize", "Version", "Language"]
    files = [
        line.split("\t")[0] for line in exported(file_table, first + ["Attributes", "Sequence"])
    ]
    folders = [line.split("\t")[0] for line in exported(folder_table, ["Directory_", "Component_"])]
    os.makedirs(out, exist_ok=True)
    write(out, "MsiLockPermissionsEx", LOCKS, lock_rows(files, folders))


if __name__ == "__main__":
    main()
