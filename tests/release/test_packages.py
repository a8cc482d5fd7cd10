#!/usr/bin/env python3
"""The release packages as made by CPack, looked at from Linux: the ZIP's content and
its SHA256SUMS, the text files, MetaMorph.ini.example, and the MSI's tables (msiinfo)
and files (msiextract)."""
import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid

import releasekit as kit

DEVELOPER_DOCS = {"building.md", "performance.md", "simulator.md"}  # not shipped to users

# Every key of the settings file with the default that the driver writes for it.
INI_DEFAULTS = [
    ("port", "name", "COM1"),
    ("port", "baudrate", "115200"),
    ("device", "number", "1"),
    ("device", "axisX", "2"),
    ("device", "axisY", "1"),
    ("MM", "home on startup", "if necessary"),
]


def version_strings(data):
    """The StringFileInfo values of a PE file's version resource: {key: value}."""
    values = {}
    for key in (
        "CompanyName",
        "FileDescription",
        "FileVersion",
        "OriginalFilename",
        "ProductName",
        "ProductVersion",
    ):
        at = data.find(key.encode("utf-16-le") + b"\0\0")
        if at < 0:
            continue
        at += 2 * len(key) + 2
        at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
        end = at
        while data[end : end + 2] != b"\0\0":
            end += 2
        values[key] = data[at:end].decode("utf-16-le")
    return values


def msiinfo(*args):
    """msiinfo's output, run in a folder of its own: an export of a table with binary
    columns (Binary) writes their streams as files into the current folder."""
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory(prefix="ondak-msiinfo-") as cwd:
        return subprocess.run(
            ["msiinfo"] + list(args),
            check=True,
            env=env,
            cwd=cwd,
            stdout=subprocess.PIPE,
            text=True,
        ).stdout


def table(msi, name):
    """The rows of one MSI table as lists of fields (the three header lines dropped)."""
    lines = msiinfo("export", msi, name).replace("\r\n", "\n").split("\n")
    return [line.split("\t") for line in lines[3:] if line]


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = kit.ARGS
        cls.build = a.build
        cls.version = kit.version_header(a.build)["ONDAK_VERSION_TEXT"]
        cls.name = kit.package_name(a.build)
        cls.zip = os.path.join(a.dist, cls.name + ".zip")
        cls.msi = os.path.join(a.dist, cls.name + ".msi")
        cls.scratch = tempfile.mkdtemp(prefix="ondak-release-")
        cls.root = kit.extract_zip(cls.zip, os.path.join(cls.scratch, "zip"))
        cls.files = kit.tree(cls.root)
        user_docs = sorted(
            d
            for d in os.listdir(os.path.join(a.source, "docs"))
            if d.endswith(".md") and d not in DEVELOPER_DOCS
        )
        cls.doc_txts = ["Ondak docs/" + d[:-3] + ".txt" for d in user_docs]
        # The pictures that the docs show travel with them, under the same relative paths.
        cls.doc_pictures = set()
        for d in user_docs:
            with open(os.path.join(a.source, "docs", d), encoding="utf-8") as f:
                for m in re.finditer(r"!\[[^\]]*\]\(([^)\s]+)\)", f.read()):
                    cls.doc_pictures.add("Ondak docs/" + os.path.normpath(m.group(1)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_names_carry_the_version(self):
        self.assertEqual(self.name, "Ondak-Stage-%s-win32" % self.version)
        self.assertEqual(os.path.basename(self.root), self.name)
        self.assertEqual(
            sorted(os.listdir(kit.ARGS.dist)),
            [self.name + ".msi", self.name + ".zip", "SHA256SUMS.txt"],
        )

    def test_zip_content(self):
        expected = {
            "Ondak.dll",
            "stagecheck.exe",
            "OndakStageSetup.exe",
            "SHA256SUMS.txt",
            "README.txt",
            "Ondak docs/MetaMorph.ini.example",
            "Ondak docs/CHANGELOG.txt",
        }
        expected.update(self.doc_txts)
        expected.update(self.doc_pictures)
        self.assertEqual(set(self.files), expected)
        for user_doc in ("installing", "configuration", "messages", "debug-output"):
            self.assertIn("Ondak docs/%s.txt" % user_doc, self.files)
        # The build is unsigned here: the packaged binaries are the built ones.
        for binary in ("Ondak.dll", "stagecheck.exe"):
            with open(os.path.join(self.build, binary), "rb") as f:
                self.assertEqual(self.files[binary], f.read(), binary)

    def test_version_resources_carry_the_version(self):
        four = self.version + ".0"
        for binary, description in (
            ("Ondak.dll", "Ondak XY stage driver for MetaMorph"),
            ("stagecheck.exe", "Ondak stage check tool for technicians"),
        ):
            with self.subTest(binary):
                self.assertEqual(
                    version_strings(self.files[binary]),
                    {
                        "CompanyName": "Ondak Technologies",
                        "FileDescription": description,
                        "FileVersion": four,
                        "OriginalFilename": binary,
                        "ProductName": "Ondak stage driver",
                        "ProductVersion": four,
                    },
                )

    def test_sha256sums_beside_the_packages(self):
        # sha256sum -c reads it as certutil's and Get-FileHash's users compare by eye.
        dist = kit.ARGS.dist
        with open(os.path.join(dist, "SHA256SUMS.txt"), "rb") as f:
            sums = f.read().decode("ascii")
        self.assertEqual(
            sums,
            "".join(
                "%s  %s\r\n"
                % (hashlib.sha256(open(os.path.join(dist, p), "rb").read()).hexdigest(), p)
                for p in (self.name + ".msi", self.name + ".zip")
            ),
        )
        check = subprocess.run(
            ["sha256sum", "--check", "--strict", "SHA256SUMS.txt"],
            cwd=dist,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.assertEqual(check.returncode, 0, check.stdout)

    def test_sha256sums_cover_every_other_file(self):
        sums = self.files["SHA256SUMS.txt"].decode("ascii")
        self.assertTrue(sums.endswith("\r\n"))
        self.assertNotIn("\n", sums.replace("\r\n", ""))
        listed = {}
        for line in sums.splitlines():
            m = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
            self.assertIsNotNone(m, line)
            listed[m.group(2)] = m.group(1)
        self.assertEqual(set(listed), set(self.files) - {"SHA256SUMS.txt"})
        for path, digest in listed.items():
            self.assertEqual(hashlib.sha256(self.files[path]).hexdigest(), digest, path)

    def test_text_files_open_in_notepad(self):
        """Every shipped text read as Notepad reads it: CRLF, UTF-8 with its byte-order mark
        unless plain ASCII, no Markdown left, no line wider than 100 columns, and every
        .txt it names shipped beside it."""
        texts = [p for p in self.files if p.endswith((".txt", ".example"))]
        self.assertGreater(len(texts), 4)
        shipped = {os.path.basename(p) for p in self.files}
        for path in texts:
            data = self.files[path]
            with self.subTest(path):
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "bare LF")
                if data.startswith(b"\xef\xbb\xbf"):
                    text = data[3:].decode("utf-8")
                else:
                    text = data.decode("ascii")  # no BOM: then nothing Notepad could misread
                self.assertNotIn("`", text)
                self.assertNotIn("](", text)
                self.assertNotRegex(text, r"(?m)^#+ ", "a Markdown heading is left")
                self.assertNotIn("**", text)
                self.assertNotIn("<version>", text)
                if path == "SHA256SUMS.txt":
                    continue  # a hash and a path a line, for the tools that check them
                for n, line in enumerate(text.split("\r\n"), 1):
                    self.assertLessEqual(len(line), 100, "line %d: %s" % (n, line))
                for name in re.findall(r"[\w.-]+\.txt\b", text):
                    self.assertIn(name, shipped, "names a text that is not shipped")
        readme = self.files["README.txt"].decode("utf-8-sig")
        for doc in ("installing", "setup", "configuration", "messages", "CHANGELOG"):
            self.assertIn("Ondak docs\\%s.txt" % doc, readme)
        installing = self.files["Ondak docs/installing.txt"].decode()
        self.assertIn("msiexec /i %s.msi /qn INSTALLDIR=" % self.name, installing)
        changelog = self.files["Ondak docs/CHANGELOG.txt"].decode()
        # What is not yet released stands above the newest version, under "Unreleased".
        headings = re.findall(r"\r\n(\S+)\r\n-+\r\n", changelog)
        newest = [h for h in headings if h != "Unreleased"][0]
        self.assertEqual(newest, self.version, "CHANGELOG's newest entry")

    def test_ini_example_lists_every_key_with_its_default(self):
        lines = self.files["Ondak docs/MetaMorph.ini.example"].decode("ascii").split("\r\n")
        section, found, previous = None, [], ""
        for line in lines:
            if line.startswith("["):
                section = line.strip("[]")
            elif line and not line.startswith(";"):
                key, _, value = line.partition("=")
                found.append((section, key, value))
                self.assertTrue(previous.startswith("; "), "no comment above " + key)
            previous = line
        self.assertEqual(found, INI_DEFAULTS)
        self.assertIn(self.version, lines[0])

    def test_msi_tables(self):
        tables = set(msiinfo("tables", self.msi).split())
        for t in (
            "File",
            "Component",
            "Directory",
            "Feature",
            "Registry",
            "RegLocator",
            "AppSearch",
            "Upgrade",
            "LaunchCondition",
            "CustomAction",
            "RemoveFile",
            "InstallExecuteSequence",
            "Property",
            "Media",
        ):
            self.assertIn(t, tables)
        props = dict(table(self.msi, "Property"))
        upgrade_code = uuid.UUID(props["UpgradeCode"])
        self.assertEqual(props["ProductVersion"], self.version)
        self.assertEqual(
            props["ProductCode"],
            "{%s}" % str(uuid.uuid5(upgrade_code, "product:" + self.version)).upper(),
        )
        self.assertEqual(props["Manufacturer"], "Ondak Technologies")
        self.assertEqual(props["ALLUSERS"], "1")  # per-machine
        installed = sum(len(d) for p, d in self.files.items() if p != "SHA256SUMS.txt")
        self.assertEqual(props["ARPSIZE"], str((installed + 1023) // 1024))  # KB

        dirs = {r[0]: (r[1], r[2]) for r in table(self.msi, "Directory")}
        self.assertEqual(dirs["INSTALLDIR"], ("CompanyFolder", "Stage Driver"))
        self.assertEqual(dirs["CompanyFolder"], ("ProgramFilesFolder", "Ondak Technologies"))

        key = "Software\\Ondak Technologies\\Stage Driver"
        registry = {r[3]: r for r in table(self.msi, "Registry") if r[2] == key}
        self.assertEqual(set(registry), {"InstallDir", "StartMenuFolder", "CreatedParent"})
        reg = registry["InstallDir"]
        self.assertEqual(reg[1:5], ["2", key, "InstallDir", "[INSTALLDIR]"])  # 2: HKLM
        locators = {r[3]: r for r in table(self.msi, "RegLocator")}
        self.assertEqual(set(locators), {"InstallDir", "CreatedParent"})
        self.assertEqual(locators["InstallDir"][1:4], ["2", key, "InstallDir"])
        searches = {r[1]: r[0] for r in table(self.msi, "AppSearch")}
        self.assertEqual(searches[locators["InstallDir"][0]], "ONDAK_REMEMBERED_INSTALLDIR")

        upgrades = {r[6]: r[1:5] for r in table(self.msi, "Upgrade")}
        self.assertEqual(upgrades["WIX_UPGRADE_DETECTED"][:2], ["", self.version])
        self.assertEqual(upgrades["WIX_DOWNGRADE_DETECTED"][:2], [self.version, ""])
        (cond,) = table(self.msi, "LaunchCondition")
        self.assertEqual(cond[0], "NOT WIX_DOWNGRADE_DETECTED")
        self.assertIn("newer version", cond[1])

    def test_msi_sequence(self):
        rows = table(self.msi, "InstallExecuteSequence")
        seq = {r[0]: int(r[2]) for r in rows}
        numbers = [int(r[2]) for r in rows]
        self.assertEqual(len(numbers), len(set(numbers)), "two actions share a number")
        order = [
            "FindRelatedProducts",
            "AppSearch",
            "UseRememberedInstallDir",
            "LaunchConditions",
            "CostFinalize",
            "SetArpInstallLocation",
            "InstallValidate",
            "RemoveExistingProducts",
            "InstallInitialize",
            "RemoveFiles",
            "InstallFiles",
            "WriteRegistryValues",
            "RegisterProduct",
            "InstallFinalize",
        ]
        self.assertEqual([seq[a] for a in order], sorted(seq[a] for a in order))
        self.assertEqual(
            (seq["AppSearch"], seq["UseRememberedInstallDir"], seq["SetArpInstallLocation"]),
            (50, 51, 1001),
        )
        cond = {r[0]: r[1] for r in rows}
        self.assertEqual(
            cond["UseRememberedInstallDir"], "ONDAK_REMEMBERED_INSTALLDIR AND NOT INSTALLDIR"
        )
        # The UI sequence costs first when it runs (reduced and full UI, a double-click,
        # Add/Remove Programs): the remembered folder is put in place before that too.
        ui = {r[0]: (r[1], int(r[2])) for r in table(self.msi, "InstallUISequence")}
        self.assertEqual(ui["UseRememberedInstallDir"], (cond["UseRememberedInstallDir"], 51))
        self.assertLess(ui["AppSearch"][1], 51)
        self.assertLess(51, ui["CostInitialize"][1])
        # The same version given another folder: refused with a message naming the
        # folder it is in, whether the folder given ends in a backslash or not.
        given = 'INSTALLDIR AND ONDAK_REMEMBERED_INSTALLDIR AND Installed AND NOT REMOVE~="ALL"'
        for sequence in (cond, {r[0]: r[1] for r in table(self.msi, "InstallUISequence")}):
            self.assertEqual(sequence["GivenInstallDirAsIs"], given + ' AND INSTALLDIR >> "\\"')
            self.assertEqual(
                sequence["GivenInstallDirSlashed"], given + ' AND NOT (INSTALLDIR >> "\\")'
            )
            self.assertEqual(
                sequence["RefuseSameVersionElsewhere"],
                given + " AND NOT (ONDAK_GIVEN_INSTALLDIR ~= ONDAK_REMEMBERED_INSTALLDIR)",
            )
        self.assertEqual(
            [seq[a] for a in ("GivenInstallDirAsIs", "GivenInstallDirSlashed")], [52, 53]
        )
        self.assertEqual(seq["RefuseSameVersionElsewhere"], 54)
        actions = {r[0]: r[1:4] for r in table(self.msi, "CustomAction")}
        self.assertEqual(
            actions["GivenInstallDirSlashed"][1:], ["ONDAK_GIVEN_INSTALLDIR", "[INSTALLDIR]\\"]
        )
        refusal = actions["RefuseSameVersionElsewhere"]
        self.assertEqual(refusal[0], "19")  # ends the install with its message
        self.assertTrue(
            refusal[2].startswith(
                "The [ProductName] [ProductVersion] is already installed in "
                "[ONDAK_REMEMBERED_INSTALLDIR]. To have it in another folder, remove it first"
            ),
            refusal[2],
        )
        actions = {r[0]: r[2:4] for r in table(self.msi, "CustomAction")}
        self.assertEqual(
            actions["UseRememberedInstallDir"], ["INSTALLDIR", "[ONDAK_REMEMBERED_INSTALLDIR]"]
        )
        self.assertEqual(actions["SetArpInstallLocation"], ["ARPINSTALLLOCATION", "[INSTALLDIR]"])
        for action, prop in (("SetArpHelpLink", "ARPHELPLINK"), ("SetArpReadme", "ARPREADME")):
            self.assertEqual(actions[action], [prop, "[INSTALLDIR]README.txt"])
            self.assertLess(seq["CostFinalize"], seq[action])
            self.assertLess(seq[action], seq["RegisterProduct"])

    def test_msi_settings_at_install_time(self):
        seq = {r[0]: (r[1], int(r[2])) for r in table(self.msi, "InstallExecuteSequence")}
        # Judged (and the machine settings read) before anything is removed or installed,
        # stored after the files; removed at the product's removal, before its registry
        # values, but not at an upgrade's removal of the older version.
        self.assertEqual(seq["CheckSettings"], ('NOT REMOVE~="ALL"', 1004))
        self.assertLess(seq["CheckSettings"][1], seq["RemoveExistingProducts"][1])
        self.assertLess(seq["CheckSettings"][1], seq["InstallInitialize"][1])
        self.assertEqual(
            seq["StoreMachineSettings"], ('StoreMachineSettings AND NOT REMOVE~="ALL"', 5001)
        )
        self.assertLess(seq["InstallFiles"][1], seq["StoreMachineSettings"][1])
        self.assertLess(seq["StoreMachineSettings"][1], seq["InstallFinalize"][1])
        self.assertEqual(
            seq["RemoveMachineSettings"], ('REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE', 2550)
        )
        self.assertLess(seq["InstallInitialize"][1], seq["RemoveMachineSettings"][1])
        self.assertLess(seq["RemoveMachineSettings"][1], seq["RemoveRegistryValues"][1])
        actions = {r[0]: r[1:4] for r in table(self.msi, "CustomAction")}
        # The DLL's only actions: none of them writes below a user's profile (the machine
        # settings are in HKLM; each user's own sign-in applies them).
        ours = {name: a for name, a in actions.items() if a[1] == "OndakSettingsActions"}
        self.assertEqual(
            {name: a[2] for name, a in ours.items()},
            {
                "CheckSettings": "CheckSettings",
                "StoreMachineSettings": "StoreMachineSettings",
                "RestoreMachineSettings": "RestoreMachineSettings",
                "RemoveMachineSettings": "RemoveMachineSettings",
                # The folder above INSTALLDIR that the install made, removed when empty.
                "RememberCreatedParent": "RememberCreatedParent",
                "RemoveCreatedParent": "RemoveCreatedParent",
            },
        )
        self.assertEqual(int(actions["CheckSettings"][0]) & 0x43F, 1)  # immediate, checked
        # Deferred and as the system, for HKLM; the removal's failure does not stop it.
        self.assertEqual(int(actions["StoreMachineSettings"][0]) & 0xC7F, 1 | 0x400 | 0x800)
        self.assertEqual(int(actions["RemoveMachineSettings"][0]) & 0xC7F, 1 | 0x40 | 0x400 | 0x800)
        # A failed install puts them back as they were: the rollback action, before.
        self.assertEqual(
            int(actions["RestoreMachineSettings"][0]) & 0xD7F, 1 | 0x40 | 0x100 | 0x400 | 0x800
        )
        self.assertEqual(
            seq["RestoreMachineSettings"], ('RestoreMachineSettings AND NOT REMOVE~="ALL"', 4999)
        )
        self.assertEqual([r[0] for r in table(self.msi, "Binary")], ["OndakSettingsActions"])
        props = dict(table(self.msi, "Property"))
        secure = props["SecureCustomProperties"].split(";")
        for name in ("PORT", "BAUDRATE", "DEVICE", "AXISX", "AXISY", "HOME"):
            self.assertIn(name, secure)
        # No registry row below a user's hive or a profile.
        rows = table(self.msi, "Registry")
        self.assertEqual({r[1] for r in rows}, {"2"})  # HKLM only
        # The Active Setup entry that runs each user's own apply at sign-in, with the
        # program it starts.
        entry = "Software\\Microsoft\\Active Setup\\Installed Components\\"
        entry += "{B86DD007-B305-4A1D-93E0-377BFF5FA45C}"
        active = {r[3]: (r[4], r[5]) for r in rows if r[2] == entry}
        self.assertEqual(
            active,
            {
                "": ("Ondak stage: the machine settings", "c_OndakStageSetup_exe"),
                "StubPath": (
                    '"[INSTALLDIR]OndakStageSetup.exe" --apply-machine-settings',
                    "c_OndakStageSetup_exe",
                ),
                "IsInstalled": ("#1", "c_OndakStageSetup_exe"),
            },
        )

    def test_msi_no_action_writes_below_a_profile(self):
        """No custom action and no table row of the MSI writes below a user's profile: the
        actions set properties, end the install with a message, store or remove the machine
        settings (the DLL, HKLM) or start Ondak Stage Setup from the finish page as the user
        who installs; every folder the tables name lies in the program files or the
        all-users Start menu."""
        sequence = {r[0] for r in table(self.msi, "InstallExecuteSequence")}
        for action, kind, source, target, _ in table(self.msi, "CustomAction"):
            base = int(kind) & 0x3F
            with self.subTest(action):
                if base in (51, 19):  # a property set; the install ended with a message
                    continue
                if base == 1:  # a DLL of the Binary table
                    # The machine settings (HKLM), and the empty folder that msiexec made
                    # above INSTALLDIR (remembered in HKLM, removed only when empty).
                    self.assertEqual(source, "OndakSettingsActions")
                    self.assertIn(
                        target,
                        (
                            "CheckSettings",
                            "StoreMachineSettings",
                            "RestoreMachineSettings",
                            "RemoveMachineSettings",
                            "RememberCreatedParent",
                            "RemoveCreatedParent",
                        ),
                    )
                    continue
                # A program of the install, only from the finish page: not deferred, not as
                # the system, in no execute sequence.
                self.assertEqual(
                    (action, base, source, target),
                    ("StartStageSetup", 34, "INSTALLDIR", '"[INSTALLDIR]OndakStageSetup.exe"'),
                )
                self.assertEqual(int(kind) & 0xC00, 0)
                self.assertNotIn(action, sequence)
        tables = set(msiinfo("tables", self.msi).split())
        for name in ("IniFile", "RemoveIniFile", "MoveFile", "DuplicateFile", "Environment"):
            self.assertNotIn(name, tables)
        # The folders of the installed and removed files, folders and shortcuts, each
        # followed up to the system folder it is in; the Start menu is the all-users one.
        self.assertEqual(dict(table(self.msi, "Property"))["ALLUSERS"], "1")
        parents = {r[0]: r[1] for r in table(self.msi, "Directory")}
        named = [r[2] for r in table(self.msi, "Component")]
        named += [r[0] for r in table(self.msi, "CreateFolder")]
        named += [r[1] for r in table(self.msi, "Shortcut")]
        named += [r[3] for r in table(self.msi, "RemoveFile")]
        tops = set()
        for folder in named:
            while parents.get(folder) not in (None, "", "TARGETDIR"):
                folder = parents[folder]
            tops.add(folder)
        self.assertLessEqual(tops, {"ProgramFilesFolder", "ProgramMenuFolder", "TARGETDIR"})

    def test_msi_dialogs(self):
        ui = {r[0]: (r[1], int(r[2])) for r in table(self.msi, "InstallUISequence")}
        full = "UILevel = 5"  # the reduced UI (/qr) shows no wizard
        self.assertEqual(ui["WelcomeDlg"], ("NOT Installed AND " + full, 1250))
        self.assertEqual(ui["ExitDlg"], ("NOT Installed AND " + full, -1))
        self.assertEqual(ui["ProgressDlg"], ("", 1290))
        self.assertLess(ui["MigrateFeatureStates"][1], 1250)
        self.assertLess(1290, ui["ExecuteAction"][1])
        numbers = [n for _, n in ui.values()]
        self.assertEqual(len(numbers), len(set(numbers)), "two UI actions share a number")

        dialogs = {r[0]: r for r in table(self.msi, "Dialog")}
        self.assertEqual(
            set(dialogs),
            {
                "WelcomeDlg",
                "FolderDlg",
                "BrowseDlg",
                "ProgressDlg",
                "ExitDlg",
                "MaintenanceDlg",
                "FatalErrorDlg",
                "UserExitDlg",
            },
        )
        controls = {}
        for r in table(self.msi, "Control"):
            controls.setdefault(r[0], {})[r[1]] = r
        events = {}
        for r in table(self.msi, "ControlEvent"):
            events.setdefault((r[0], r[1]), []).append((int(r[5]), r[2], r[3]))
        for name, row in dialogs.items():
            with self.subTest(name):
                # Every control reachable by Tab: the chain from the first control comes
                # round to it again through every control that takes the focus.
                chain, at = [], row[7]
                while at and at not in chain:
                    chain.append(at)
                    at = controls[name][at][10]
                focusable = {
                    c
                    for c, r in controls[name].items()
                    if r[2] not in ("Text", "Line", "ProgressBar")
                }
                self.assertTrue(focusable <= set(chain), (focusable, chain))
                for default in row[8:10]:
                    self.assertIn(default or row[7], controls[name])
        folder = controls["FolderDlg"]
        self.assertEqual(folder["Folder"][2:3] + folder["Folder"][8:9], ["PathEdit", "INSTALLDIR"])
        self.assertIn("MetaMorph", folder["Which"][9])
        self.assertEqual(events[("FolderDlg", "Browse")], [(1, "SpawnDialog", "BrowseDlg")])
        self.assertEqual(
            sorted(events[("FolderDlg", "Install")]),
            [(1, "SetTargetPath", "INSTALLDIR"), (2, "EndDialog", "Return")],
        )
        self.assertIn("[INSTALLDIR]", [r[9] for r in controls["ExitDlg"].values()])
        # The finish page offers Ondak Stage Setup only when the package holds it.
        shown = [
            r for r in table(self.msi, "ControlCondition") if r[:2] == ["ExitDlg", "StartSetup"]
        ]
        self.assertEqual(shown, [["ExitDlg", "StartSetup", "Show", "ONDAK_HAS_STAGE_SETUP"]])
        props = dict(table(self.msi, "Property"))
        self.assertEqual("ONDAK_HAS_STAGE_SETUP" in props, "OndakStageSetup.exe" in self.files)
        self.assertEqual(
            {
                (r[2], r[3]): r[4]
                for r in table(self.msi, "ControlEvent")
                if r[:2] == ["ExitDlg", "Finish"]
            },
            {
                (
                    "DoAction",
                    "StartStageSetup",
                ): 'ONDAK_START_SETUP = "1" AND ONDAK_HAS_STAGE_SETUP',
                ("EndDialog", "Return"): "1",
            },
        )

    def test_programs_run_as_invoker_on_the_windows_they_are_made_for(self):
        """stagecheck.exe and Ondak Stage Setup carry a manifest: no elevation and no UAC
        virtualization (asInvoker), Windows 7 to 11 named."""
        for name in ("stagecheck.exe", "OndakStageSetup.exe"):
            if name not in self.files:
                continue
            with self.subTest(name):
                data = self.files[name]
                start = data.find(b"<assembly")
                self.assertGreaterEqual(start, 0, "no manifest")
                manifest = data[start : data.find(b"</assembly>", start)].decode()
                self.assertIn('requestedExecutionLevel level="asInvoker"', manifest)
                found = set(re.findall(r'supportedOS Id="\{([0-9a-f-]+)\}"', manifest))
                self.assertEqual(
                    found,
                    {
                        "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
                        "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
                        "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
                        "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  # 10 and 11
                    },
                )

    def test_msi_custom_actions_are_exported(self):
        """Every entry point that the MSI calls in its custom-action DLL is exported by it
        (an entry the DLL lacks fails in silence under Wine)."""
        entries = {r[3] for r in table(self.msi, "CustomAction") if r[2] == "OndakSettingsActions"}
        dll = kit.cpack_config(self.build)["CPACK_ONDAK_MSI_ACTIONS"]
        dump = subprocess.run(
            ["i686-w64-mingw32-objdump", "-p", dll], check=True, stdout=subprocess.PIPE, text=True
        ).stdout
        names = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
        exported = set(re.findall(r"^\s*\[\s*\d+\] (\w+)$", names, re.M))
        self.assertIn("RemoveCreatedParent", entries)
        self.assertLessEqual(entries, exported, dump[-2000:])

    def test_msi_end_pages(self):
        """A failed and a cancelled full-UI run end on a page of their own, which says
        that nothing was changed and closes with Finish."""
        ui = {r[0]: (r[1], int(r[2])) for r in table(self.msi, "InstallUISequence")}
        self.assertEqual(ui["FatalErrorDlg"], ("UILevel = 5", -3))
        # Only the wizard of a new install is cancelled: Close on the page of the same
        # version again ends that run as a cancel does, and is none.
        self.assertEqual(ui["UserExitDlg"], ("NOT Installed AND UILevel = 5", -2))
        texts = {(r[0], r[1]): r[9] for r in table(self.msi, "Control")}
        events = {(r[0], r[1]): (r[2], r[3]) for r in table(self.msi, "ControlEvent")}
        for page, heading in (
            ("FatalErrorDlg", "Setup ended with an error"),
            ("UserExitDlg", "Setup was cancelled"),
        ):
            with self.subTest(page):
                self.assertEqual(texts[(page, "Title")], "{\\OndakTitle}" + heading)
                self.assertIn("nothing on this PC was changed", texts[(page, "Why")])
                self.assertEqual(events[(page, "Finish")], ("EndDialog", "Exit"))
        self.assertIn("/l*v", texts[("FatalErrorDlg", "Why")])

    def test_msi_locks_the_installed_files(self):
        """Every installed file and folder has permissions of its own (no inherited ones):
        the system and administrators full control, users read and execute."""
        files = {r[0]: r[2] for r in table(self.msi, "File")}
        folders = {r[0] for r in table(self.msi, "CreateFolder")}
        # Every folder of the install, also a folder of folders only (Ondak docs\img).
        dirs = {r[0]: r[1] for r in table(self.msi, "Directory")}
        below = {d for d in dirs if d == "INSTALLDIR" or d.startswith("d_")}
        self.assertIn("d_Ondak_docs_img", below)
        self.assertEqual(folders, below, "a folder of the install without a CreateFolder row")
        locks = {(r[2], r[1]): r[3:] for r in table(self.msi, "MsiLockPermissionsEx")}
        own = "(A;{0};FA;;;SY)(A;{0};FA;;;BA)(A;{0};0x1200a9;;;BU)"
        expected = {("File", f): ["D:PAI" + own.format(""), ""] for f in files}
        expected.update({("CreateFolder", d): ["D:PAI" + own.format("OICI"), ""] for d in folders})
        self.assertEqual(locks, expected)
        self.assertEqual(
            {files[f].split("|")[-1] for t, f in locks if t == "File"},
            {os.path.basename(p) for p in self.files if p != "SHA256SUMS.txt"},
        )
        self.assertNotIn("LockPermissions", msiinfo("tables", self.msi).split())

    def test_msi_removes_the_folder_it_created_and_repairs(self):
        """The folder above INSTALLDIR, when the install created it: found by a custom
        action before the files, remembered in the registry, removed by another at the
        removal (it removes empty folders only). Repair is offered."""
        actions = {r[0]: r[1:4] for r in table(self.msi, "CustomAction")}
        self.assertEqual(
            actions["RememberCreatedParent"][1:], ["OndakSettingsActions", "RememberCreatedParent"]
        )
        self.assertEqual(int(actions["RememberCreatedParent"][0]) & 0x43F, 1)  # immediate
        seq = {r[0]: (r[1], int(r[2])) for r in table(self.msi, "InstallExecuteSequence")}
        self.assertEqual(
            seq["RememberCreatedParent"][0], "NOT Installed AND NOT ONDAK_CREATED_PARENT"
        )
        self.assertLess(seq["CostFinalize"][1], seq["RememberCreatedParent"][1])
        self.assertLess(seq["RememberCreatedParent"][1], seq["InstallInitialize"][1])
        # Removed as the system, after the install's own folders have gone.
        self.assertEqual(
            actions["RemoveCreatedParent"][1:], ["OndakSettingsActions", "RemoveCreatedParent"]
        )
        self.assertEqual(int(actions["RemoveCreatedParent"][0]) & 0xC3F, 1 | 0x400 | 0x800)
        self.assertEqual(
            actions["SetRemoveCreatedParent"][1:], ["RemoveCreatedParent", "[ONDAK_CREATED_PARENT]"]
        )
        when = 'REMOVE~="ALL" AND ONDAK_CREATED_PARENT'
        self.assertEqual(seq["SetRemoveCreatedParent"][0], when)
        self.assertEqual(seq["RemoveCreatedParent"][0], when)
        self.assertLess(seq["RemoveFolders"][1], seq["RemoveCreatedParent"][1])
        self.assertLess(seq["RemoveCreatedParent"][1], seq["InstallFinalize"][1])
        registry = {r[3]: r[4] for r in table(self.msi, "Registry")}
        self.assertEqual(registry["CreatedParent"], "[ONDAK_CREATED_PARENT]")
        locators = {r[0]: r[3] for r in table(self.msi, "RegLocator")}
        searches = {r[0]: locators[r[1]] for r in table(self.msi, "AppSearch")}
        self.assertEqual(searches["ONDAK_CREATED_PARENT"], "CreatedParent")
        self.assertNotIn("ARPNOREPAIR", dict(table(self.msi, "Property")))
        # A repair with the full UI is not taken for "the same version again", whose page
        # would end it.
        ui = {r[0]: r[1] for r in table(self.msi, "InstallUISequence")}
        self.assertIn("NOT REINSTALL", ui["MaintenanceDlg"])

    def test_msi_start_menu(self):
        dirs = {r[0]: (r[1], r[2]) for r in table(self.msi, "Directory")}
        self.assertEqual(dirs["OndakMenuFolder"], ("ProgramMenuFolder", "Ondak stage driver"))
        shortcuts = {r[0]: r[1:] for r in table(self.msi, "Shortcut")}
        # Each entry comes with the file it starts: (name, component, target, arguments).
        expected = {
            "CommandPrompt": (
                "stagecheck.exe",
                "Ondak stage command prompt",
                "[SystemFolder]cmd.exe",
                "/k stagecheck.exe --help",
            ),
            "UsersGuide": ("README.txt", "Ondak stage user's guide", "[INSTALLDIR]README.txt", ""),
            "StageSetup": (
                "OndakStageSetup.exe",
                "Ondak Stage Setup",
                "[INSTALLDIR]OndakStageSetup.exe",
                "",
            ),
        }
        wanted = {k: v for k, v in expected.items() if v[0] in self.files}
        self.assertIn("CommandPrompt", wanted)
        self.assertEqual(set(shortcuts), set(wanted))
        for key, (path, name, target, arguments) in wanted.items():
            with self.subTest(key):
                row = shortcuts[key]
                self.assertEqual(row[0], "OndakMenuFolder")
                self.assertEqual(row[1], name)
                self.assertEqual(row[2], "c_" + path.replace(".", "_"))  # the file's component
                self.assertEqual(row[3:5], [target, arguments])
        self.assertEqual(shortcuts["CommandPrompt"][10], "INSTALLDIR")  # where the console starts
        (menu,) = [r for r in table(self.msi, "RemoveFile") if r[3] == "OndakMenuFolder"]
        self.assertEqual(menu[4], "2")  # the folder goes at the removal

    def test_msi_files_are_the_zip_files(self):
        files = table(self.msi, "File")
        self.assertEqual(sorted(int(r[7]) for r in files), list(range(1, len(files) + 1)))
        out = os.path.join(self.scratch, "msi")
        os.makedirs(out)
        subprocess.run(["msiextract", "-C", out, self.msi], check=True, stdout=subprocess.DEVNULL)
        base = os.path.join(out, "Program Files", "Ondak Technologies", "Stage Driver")
        expected = dict(self.files)
        del expected["SHA256SUMS.txt"]
        self.assertEqual(kit.tree(base), expected)

    def test_msi_summary_is_fixed_by_the_commit(self):
        summary = msiinfo("suminfo", self.msi)
        epoch = int(kit.cpack_config(self.build)["CPACK_ONDAK_SOURCE_DATE_EPOCH"])
        stamp = time.asctime(time.gmtime(epoch))
        self.assertIn("Created: " + stamp, summary)
        self.assertIn("Last saved: " + stamp, summary)
        self.assertIn("Subject: Ondak stage driver " + self.version, summary)


if __name__ == "__main__":
    kit.main()
