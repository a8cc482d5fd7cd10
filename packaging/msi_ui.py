#!/usr/bin/env python3
"""The MSI's own dialogs, as Windows Installer tables: make_msi.cmake adds them with
msibuild to the package that wixl made (wixl has no UI elements). With them, the custom
actions and the secure properties that wixl cannot write.

A double-click (full UI) walks welcome -> folder (with Browse) -> progress -> finish; the
finish page names the folder and, when the package holds Ondak Stage Setup, offers to
start it. The same version double-clicked again shows what is installed where and how to
remove it. A removal or a repair shows the progress page only. A failure ends on the
failure page, a cancelled wizard on the cancel page. /qn and /qb never show these.

Every UI action has its sequence number given here, as the execute sequence's are in
Ondak.wxs.in: after costing (CostFinalize 1000, MigrateFeatureStates 1200) and before
ExecuteAction (1300).

Usage: msi_ui.py OUT_DIR [TABLE.idt...]
Writes one .idt file per table into OUT_DIR. msibuild -i replaces a table that exists:
the tables that wixl made already (as msiinfo export wrote them) are given, and their
rows are kept before ours.
"""
import os
import sys

TITLE = "[ProductName] [ProductVersion] Setup"
REFUSE_ELSEWHERE = (
    "The [ProductName] [ProductVersion] is already installed in "
    "[ONDAK_REMEMBERED_INSTALLDIR]. To have it in another folder, remove it first "
    "(Settings > Apps, or Programs and Features), then install it there; or install it "
    "again into the folder it is in."
)
WIDTH, HEIGHT = 370, 270

# Visible, enabled; sunken; no mnemonic prefix (for paths); fixed disks only (Browse).
SHOWN, HIDDEN, SUNKEN, NOPREFIX, FIXED_VOLUMES = 3, 2, 4, 0x20000, 0x20000
MODAL, MODELESS = 3, 1  # dialog attributes: visible (+ modal)

# The one property make_msi.cmake sets when the package holds OndakStageSetup.exe.
HAS_STAGE_SETUP = "ONDAK_HAS_STAGE_SETUP"

dialogs = []  # (name, attributes, first, default, cancel)
controls = []  # (dialog, name, type, x, y, w, h, attributes, property, text, next)
events = []  # (dialog, control, event, argument, condition, ordering)
conditions = []  # (dialog, control, action, condition)
mappings = []  # (dialog, control, event, attribute)


def dialog(name, attributes, items, default=None, cancel=None):
    """A dialog of `items` (name, type, x, y, w, h, attributes, property, text), in tab
    order: each takes the focus after the one before it, the last before the first. A
    label with a mnemonic is in the order too: its key moves to the control after it."""
    focusable = [
        i
        for i in items
        if i[1] not in ("Text", "Line", "ProgressBar") or (i[1] == "Text" and "&" in (i[8] or ""))
    ]
    for i, item in enumerate(items):
        nxt = None
        if item in focusable:
            nxt = focusable[(focusable.index(item) + 1) % len(focusable)][0]
            if len(focusable) == 1:
                nxt = None
        controls.append((name,) + tuple(item) + (nxt,))
    first = next(i[0] for i in focusable if i[1] != "Text")
    dialogs.append((name, attributes, first, default, cancel))


def title(text):
    return ("Title", "Text", 15, 12, 340, 24, SHOWN, None, "{\\OndakTitle}" + text)


def text(name, y, h, words, attributes=SHOWN):
    return (name, "Text", 15, y, 340, h, attributes, None, words)


LINE = ("BottomLine", "Line", 0, 232, WIDTH, 0, 1, None, None)


def button(name, x, words):
    return (name, "PushButton", x, 243, 56, 17, SHOWN, None, words)


BACK, NEXT, CANCEL = 168, 228, 300

dialog(
    "WelcomeDlg",
    MODAL,
    [
        title("Welcome to the [ProductName] [ProductVersion]"),
        text(
            "Intro",
            50,
            40,
            "This installs Ondak.dll, the driver through which MetaMorph moves the Ondak "
            "stage, with stagecheck.exe (the technician's tool) and the user's guide, for "
            "all users of this PC.",
        ),
        text("Close", 95, 30, "Close MetaMorph before you go on. Next lets you choose the folder."),
        LINE,
        button("Next", NEXT, "&Next >"),
        button("Cancel", CANCEL, "Cancel"),
    ],
    default="Next",
    cancel="Cancel",
)
events += [
    ("WelcomeDlg", "Next", "NewDialog", "FolderDlg", "1", 1),
    ("WelcomeDlg", "Cancel", "EndDialog", "Exit", "1", 1),
]

dialog(
    "FolderDlg",
    MODAL,
    [
        title("Choose the folder for the driver"),
        text(
            "Which",
            42,
            52,
            "MetaMorph loads its stage driver from a folder of its own: install into that "
            "folder, so that MetaMorph finds Ondak.dll there. MetaMorph's own documentation "
            "says which folder it is; Ondak docs\\installing.txt says more. stagecheck.exe "
            "and the documents go into the same folder.",
        ),
        ("FolderLabel", "Text", 15, 104, 340, 12, SHOWN, None, "&Folder:"),
        ("Folder", "PathEdit", 15, 118, 280, 18, SHOWN | SUNKEN, "INSTALLDIR", None),
        ("Browse", "PushButton", 300, 118, 56, 17, SHOWN, None, "B&rowse..."),
        text(
            "Remembered",
            146,
            40,
            "An upgrade or a removal later finds this folder again by itself.",
        ),
        LINE,
        button("Back", BACK, "< &Back"),
        button("Install", NEXT, "&Install"),
        button("Cancel", CANCEL, "Cancel"),
    ],
    default="Install",
    cancel="Cancel",
)
events += [
    ("FolderDlg", "Browse", "SpawnDialog", "BrowseDlg", "1", 1),
    ("FolderDlg", "Back", "NewDialog", "WelcomeDlg", "1", 1),
    ("FolderDlg", "Install", "SetTargetPath", "INSTALLDIR", "1", 1),
    ("FolderDlg", "Install", "EndDialog", "Return", "1", 2),
    ("FolderDlg", "Cancel", "EndDialog", "Exit", "1", 1),
]

dialog(
    "BrowseDlg",
    MODAL,
    [
        ("LookInLabel", "Text", 15, 12, 60, 12, SHOWN, None, "&Look in:"),
        ("LookIn", "DirectoryCombo", 75, 10, 200, 80, SHOWN | FIXED_VOLUMES, "INSTALLDIR", None),
        ("Up", "PushButton", 280, 10, 36, 17, SHOWN, None, "&Up"),
        ("NewFolder", "PushButton", 320, 10, 36, 17, SHOWN, None, "Ne&w"),
        ("List", "DirectoryList", 15, 34, 341, 150, SHOWN | SUNKEN, "INSTALLDIR", None),
        ("PathLabel", "Text", 15, 192, 80, 12, SHOWN, None, "&Folder name:"),
        ("Path", "PathEdit", 95, 190, 261, 18, SHOWN | SUNKEN, "INSTALLDIR", None),
        LINE,
        button("OK", NEXT, "OK"),
        button("Cancel", CANCEL, "Cancel"),
    ],
    default="OK",
    cancel="Cancel",
)
events += [
    ("BrowseDlg", "Up", "DirectoryListUp", "0", "1", 1),
    ("BrowseDlg", "NewFolder", "DirectoryListNew", "0", "1", 1),
    ("BrowseDlg", "OK", "SetTargetPath", "INSTALLDIR", "1", 1),
    ("BrowseDlg", "OK", "EndDialog", "Return", "1", 2),
    ("BrowseDlg", "Cancel", "Reset", "0", "1", 1),
    ("BrowseDlg", "Cancel", "EndDialog", "Return", "1", 2),
]

dialog(
    "ProgressDlg",
    MODELESS,
    [
        ("TitleInstall", "Text", 15, 12, 340, 24, HIDDEN, None, "{\\OndakTitle}Installing"),
        ("TitleRemove", "Text", 15, 12, 340, 24, HIDDEN, None, "{\\OndakTitle}Removing"),
        text("Wait", 50, 24, "Please wait while the [ProductName] is set up in [INSTALLDIR]."),
        ("ActionText", "Text", 15, 90, 340, 14, SHOWN, None, None),
        ("Bar", "ProgressBar", 15, 108, 340, 14, SHOWN, None, "Progress"),
        LINE,
        button("Cancel", CANCEL, "Cancel"),
    ],
    cancel="Cancel",
)
events += [("ProgressDlg", "Cancel", "EndDialog", "Exit", "1", 1)]
conditions += [
    ("ProgressDlg", "TitleInstall", "Show", 'NOT REMOVE~="ALL"'),
    ("ProgressDlg", "TitleRemove", "Show", 'REMOVE~="ALL"'),
]
mappings += [
    ("ProgressDlg", "ActionText", "ActionText", "Text"),
    ("ProgressDlg", "Bar", "SetProgress", "Progress"),
]

dialog(
    "ExitDlg",
    MODAL,
    [
        title("The [ProductName] is installed"),
        text("Where", 46, 14, "Ondak.dll and stagecheck.exe are in this folder:"),
        text("Folder", 62, 28, "[INSTALLDIR]", SHOWN | NOPREFIX),
        text(
            "Guide",
            96,
            40,
            "Start with README.txt in that folder. The Start menu has Ondak Stage Setup, "
            "the Ondak stage command prompt and the user's guide under [ProductName].",
        ),
        LINE,
        button("Finish", NEXT, "&Finish"),
        (
            "StartSetup",
            "CheckBox",
            15,
            146,
            340,
            17,
            HIDDEN,
            "ONDAK_START_SETUP",
            "&Start Ondak Stage Setup now",
        ),
    ],
    default="Finish",
    cancel="Finish",
)
events += [
    (
        "ExitDlg",
        "Finish",
        "DoAction",
        "StartStageSetup",
        'ONDAK_START_SETUP = "1" AND %s' % HAS_STAGE_SETUP,
        1,
    ),
    ("ExitDlg", "Finish", "EndDialog", "Return", "1", 2),
]
conditions += [("ExitDlg", "StartSetup", "Show", HAS_STAGE_SETUP)]

dialog(
    "MaintenanceDlg",
    MODAL,
    [
        title("The [ProductName] [ProductVersion] is installed"),
        text("Where", 46, 14, "It is installed in this folder:"),
        text("Folder", 62, 28, "[INSTALLDIR]", SHOWN | NOPREFIX),
        text(
            "What",
            96,
            52,
            "Installing it again changes nothing. To remove it, use Settings > Apps (or "
            "Programs and Features); the users' settings files stay.",
        ),
        LINE,
        button("Close", NEXT, "&Close"),
    ],
    default="Close",
    cancel="Close",
)
events += [("MaintenanceDlg", "Close", "EndDialog", "Exit", "1", 1)]

# When each dialog shows: a new install or an upgrade walks the wizard; the same version
# again shows the maintenance page; a removal (msiexec /x, Add/Remove) only the progress.
# The wizard's pages need the full UI (UILevel 5): the reduced UI (/qr) shows no wizard,
# which Windows does by itself and Wine only when told.
FULL_UI = "UILevel = 5"
ui_sequence = [
    ("WelcomeDlg", "NOT Installed AND " + FULL_UI, 1250),
    ("MaintenanceDlg", 'Installed AND NOT REMOVE~="ALL" AND NOT REINSTALL AND ' + FULL_UI, 1260),
    ("ProgressDlg", None, 1290),
    ("ExitDlg", "NOT Installed AND " + FULL_UI, -1),
]

# The pages that end a full-UI run early: the failure page when the install, repair or
# removal failed (a refused setting, the same version into another folder, an error), the
# cancel page when the user cancelled the wizard of a new install (the page of the same
# version again ends by Close, which is no cancel); each says that nothing was changed
# (Windows Installer rolls back what was done) and ends with Finish. Without them the
# wizard just closes.
END_PAGES = [
    (
        "FatalErrorDlg",
        "Setup ended with an error",
        "Setup of the [ProductName] ended with an error, and nothing on this PC was "
        "changed: what was done is undone. The message shown before this page says why; "
        "to keep it, run the setup from a command prompt with msiexec /i and /l*v and a "
        "log file's name (Ondak docs\\installing.txt says more).",
        FULL_UI,
        -3,
    ),
    (
        "UserExitDlg",
        "Setup was cancelled",
        "The [ProductName] was not installed, and nothing on this PC was changed: what "
        "was done is undone. Run the setup again to install it.",
        "NOT Installed AND " + FULL_UI,
        -2,
    ),
]
for name, heading, words, condition, number in END_PAGES:
    dialog(
        name,
        MODAL,
        [
            title(heading),
            text("Why", 50, 80, words),
            LINE,
            button("Finish", NEXT, "&Finish"),
        ],
        default="Finish",
        cancel="Finish",
    )
    events.append((name, "Finish", "EndDialog", "Exit", "1", 1))
    ui_sequence.append((name, condition, number))

TABLES = {
    # name: (columns, types, keys, rows)
    "Dialog": (
        [
            "Dialog",
            "HCentering",
            "VCentering",
            "Width",
            "Height",
            "Attributes",
            "Title",
            "Control_First",
            "Control_Default",
            "Control_Cancel",
        ],
        ["s72", "i2", "i2", "i2", "i2", "I4", "L128", "s50", "S50", "S50"],
        ["Dialog"],
        [(n, 50, 50, WIDTH, HEIGHT, a, TITLE, f, d, c) for n, a, f, d, c in dialogs],
    ),
    "Control": (
        [
            "Dialog_",
            "Control",
            "Type",
            "X",
            "Y",
            "Width",
            "Height",
            "Attributes",
            "Property",
            "Text",
            "Control_Next",
            "Help",
        ],
        ["s72", "s50", "s20", "i2", "i2", "i2", "i2", "I4", "S72", "L0", "S50", "L50"],
        ["Dialog_", "Control"],
        [c + (None,) for c in controls],
    ),
    "ControlEvent": (
        ["Dialog_", "Control_", "Event", "Argument", "Condition", "Ordering"],
        ["s72", "s50", "s50", "s255", "S255", "I2"],
        ["Dialog_", "Control_", "Event", "Argument", "Condition"],
        events,
    ),
    "ControlCondition": (
        ["Dialog_", "Control_", "Action", "Condition"],
        ["s72", "s50", "s50", "s255"],
        ["Dialog_", "Control_", "Action", "Condition"],
        conditions,
    ),
    "EventMapping": (
        ["Dialog_", "Control_", "Event", "Attribute"],
        ["s72", "s50", "s50", "s50"],
        ["Dialog_", "Control_", "Event"],
        mappings,
    ),
    "CustomAction": (
        ["Action", "Type", "Source", "Target", "ExtendedType"],
        ["s72", "i2", "S72", "S255", "I4"],
        ["Action"],
        [
            # Starts Ondak Stage Setup from the finish page, without waiting for it (type
            # 34: a program in a folder of the install, + 0xC0: not waited for).
            ("StartStageSetup", 34 + 0xC0, "INSTALLDIR", '"[INSTALLDIR]OndakStageSetup.exe"', None),
            # The same version into another folder (Ondak.wxs.in schedules it; type 19:
            # the install ends with this message). wixl writes no such action.
            ("RefuseSameVersionElsewhere", 19, None, REFUSE_ELSEWHERE, None),
            # A failed install puts the machine settings back as they were (Ondak.wxs.in
            # schedules it before StoreMachineSettings; type 1: a DLL in the Binary table,
            # + 0x40 its result ignored, + 0x100 + 0x400 rollback, + 0x800 as the system).
            # wixl writes no rollback actions.
            (
                "RestoreMachineSettings",
                1 + 0x40 + 0x100 + 0x400 + 0x800,
                "OndakSettingsActions",
                "RestoreMachineSettings",
                None,
            ),
        ],
    ),
    "CheckBox": (["Property", "Value"], ["s72", "S64"], ["Property"], [("ONDAK_START_SETUP", 1)]),
    "TextStyle": (
        ["TextStyle", "FaceName", "Size", "Color", "StyleBits"],
        ["s72", "s32", "i2", "I4", "I2"],
        ["TextStyle"],
        [("OndakNormal", "Tahoma", 8, None, None), ("OndakTitle", "Tahoma", 12, None, 1)],
    ),
    "InstallUISequence": (
        ["Action", "Condition", "Sequence"],
        ["s72", "S255", "I2"],
        ["Action"],
        ui_sequence,
    ),
}


def idt(columns, types, table, keys, rows, kept=()):
    """One table in the text form that msibuild -i (MsiDatabaseImport) reads; `kept` are
    rows of the table as it was, already in that form."""
    lines = ["\t".join(columns), "\t".join(types), "\t".join([table] + keys)] + list(kept)
    for row in rows:
        assert len(row) == len(columns), (table, row)
        lines.append("\t".join("" if v is None else str(v) for v in row))
    return "\r\n".join(lines) + "\r\n"


def exported_rows(path, columns):
    """The rows of an exported table, after checking that its columns are ours."""
    with open(path, encoding="cp1252", newline="") as f:
        lines = [line for line in f.read().replace("\r\n", "\n").split("\n") if line]
    if lines[0].split("\t") != columns:
        sys.exit("msi_ui: %s has the columns %s, not %s" % (path, lines[0], columns))
    return lines[3:]


# The public properties that a UI run hands on to the execute sequence of a per-machine
# install (the stage's settings at install time); wixl writes none but its own.
SECURE = ["PORT", "BAUDRATE", "DEVICE", "AXISX", "AXISY", "HOME"]


def secured(rows):
    """The Property table's rows with SECURE added to SecureCustomProperties."""
    out = []
    for row in rows:
        name, _, value = row.partition("\t")
        if name == "SecureCustomProperties":
            row = name + "\t" + ";".join([v for v in value.split(";") if v] + SECURE)
        out.append(row)
    return out


def main():
    out, existing = sys.argv[1], sys.argv[2:]
    kept = {}
    for path in existing:
        table = os.path.basename(path).split(".")[0]
        if table == "Property":
            columns, types, keys = ["Property", "Value"], ["s72", "l0"], ["Property"]
            TABLES[table] = (columns, types, keys, [])
            kept[table] = secured(exported_rows(path, columns))
            continue
        kept[table] = exported_rows(path, TABLES[table][0])
    os.makedirs(out, exist_ok=True)
    for table, (columns, types, keys, rows) in TABLES.items():
        text = idt(columns, types, table, keys, rows, kept.get(table, ()))
        with open(os.path.join(out, table + ".idt"), "w", encoding="cp1252", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
