#!/usr/bin/env python3
"""The MSI installed, upgraded, refused and removed by msiexec in a private Wine prefix,
at every UI level: no UI (/qn), basic (/qb), reduced (/qr) and full UI (/qf), a
double-click and Add/Remove Programs. The levels that run the MSI's UI sequence need a
display: each such prefix has its own Xvfb.

Under Wine, msiexec's exit status reaches Linux cut to 8 bits (1603 arrives as 67): the
tests tell success from failure, not the code.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

import releasekit as kit

WINE_SUITES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine")
sys.path.insert(0, WINE_SUITES)
import winekit as wt  # noqa: E402  (the Wine prefix)
import profile_traps  # noqa: E402  (profiles prepared as an attacker would)
import xdisplay  # noqa: E402  (Xvfb and the X queries)

TIMEOUT = 120
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
OUR_KEY = "HKLM\\Software\\Ondak Technologies"
MACHINE_KEY = OUR_KEY + "\\Stage Driver\\Machine settings"
RECEIVED_KEY = "HKCU\\Software\\Ondak Technologies\\Stage Driver\\Machine settings received"
ACTIVE_SETUP_KEY = (
    "HKLM\\Software\\Microsoft\\Active Setup\\Installed Components\\"
    "{B86DD007-B305-4A1D-93E0-377BFF5FA45C}"
)
DEFAULT_DIR = "C:\\Program Files\\Ondak Technologies\\Stage Driver"
CUSTOM_DIR = "C:\\Meta Morph\\Stage driver"
# The Start menu's folder of the product, and the entries that come with each file. The
# package is per-machine, so Windows puts them into the menu of all users; Wine's msi
# resolves ProgramMenuFolder to the installing user's menu all the same.
MENU_DIRS = (
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Ondak stage driver",
    "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ondak stage driver",
)
MENU_ENTRIES = {
    "stagecheck.exe": "Ondak stage command prompt.lnk",
    "README.txt": "Ondak stage user's guide.lnk",
    "OndakStageSetup.exe": "Ondak Stage Setup.lnk",
}
# A user's settings that no install, upgrade or uninstall may touch.
USER_INI = b"[port]\r\nname=COM7\r\nbaudrate=57600\r\n; tuned by hand\r\n[device]\r\nnumber=3\r\n"


# How a user starts the MSI at each UI level: msiexec's own options, or the double-click
# (the file's association, which runs msiexec with the full UI).
UI_LEVELS = ("/qn", "/qb", "/qr", "/qf", "double-click")
# The pictures of the pages that end a run early (docs/img/installer).
END_PICTURES = {"FatalErrorDlg": "failed.png", "UserExitDlg": "cancelled.png"}
# The title of every page of the MSI's wizard, whatever the version.
WIZARD_TITLE = r"^Ondak stage driver [0-9.]+ Setup$"


def read_log(log):
    """An msiexec log's text ("" while there is none yet)."""
    try:
        with open(log, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return ""
    text = data.decode("utf-16" if data[:2] == b"\xff\xfe" else "latin-1", "replace")
    return text.replace("\r\n", "\n")


def finish_shown(log, page="ExitDlg"):
    """Whether msiexec's log says that the finish page (ExitDlg, or `page`) has been shown."""
    return ": %s." % page in read_log(log)


class Prefix(wt.WinePrefix):
    """The test's own private prefix, with msiexec and the registry queries of the tests;
    with `display`, on an Xvfb of its own."""

    def __init__(self, display=False):
        super().__init__(keep=kit.ARGS.keep, name="msi")
        # Start-menu entries stay in the prefix: no menu entries of this machine's desktop.
        self.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        self.display = None
        if display:
            self.display = xdisplay.VirtualDisplay(self.logs)
            self.env["DISPLAY"] = self.display.start()

    def boot(self):
        super().boot()
        if self.display is not None:
            xdisplay.without_window_manager(self)

    def kill(self):
        super().kill()
        if self.display is not None:
            self.display.stop()

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C"
        return os.path.join(self.path, "drive_c", *rest.strip("\\").split("\\"))

    def menu_folders(self):
        """The product's Start-menu folders that exist (see MENU_DIRS)."""
        folders = [self.unix(d.replace("%s", self.user)) for d in MENU_DIRS]
        return [f for f in folders if os.path.exists(f)]

    def msiexec(self, *args, level="/qn"):
        status, _ = self.run(["wine", "msiexec", *args, level], "msiexec", timeout=TIMEOUT)
        return status

    def install(self, msi, level, *properties, folder=None, pictures=None):
        """Installs `msi` (a Unix path) as a user at `level` would start it; with the full
        UI through the wizard's pages (see walk_wizard)."""
        if level == "double-click":
            assert not properties, "a double-click gives no properties"
            argv = ["wine", "start", "/wait", "/unix", msi]
        else:
            argv = ["wine", "msiexec", "/i", wt.to_windows_path(msi), *properties, level]
        if level == "double-click":
            return self.walk_wizard(argv, folder, pictures)
        if level == "/qf":
            out_path, _ = self._files("msiexec-log")
            argv += ["/l*v", wt.to_windows_path(out_path)]
            return self.walk_wizard(argv, folder, pictures, log=out_path)
        status, _ = self.run(argv, "install", timeout=TIMEOUT)
        return status

    def walk_wizard(self, argv, folder=None, pictures=None, log=None):
        """Runs an install with the full UI and goes through its pages by keyboard, as a
        user does: Next (Alt+N) on the welcome page; on the folder page `folder` typed
        over the one shown (when given) and Install (Alt+I); Finish (Alt+F) on the
        finish page. Each page is a window of its own; the progress page, between the
        folder and the finish page, has none of these keys. msiexec's `log` tells when
        the finish page has come (a double-click writes none: then Alt+F goes to each
        page after the folder). With `pictures` (and a log), each page's picture is kept
        there as welcome.png, folder.png and finish.png. Returns msiexec's exit status."""
        out_path, err_path = self._files("wizard")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
        pages = []
        finish_from = None  # the pages from this index on are the finish page
        deadline = time.monotonic() + TIMEOUT
        try:
            while proc.poll() is None:
                if time.monotonic() > deadline:
                    raise AssertionError("the wizard did not end within %s s" % TIMEOUT)
                # The log first: a page listed after it says so is the finish page.
                if finish_from is None and (log is None or finish_shown(log)):
                    finish_from = max(len(pages), 2)
                for window in self.display.windows(None, WIZARD_TITLE):
                    if window in pages:
                        continue
                    pages.append(window)
                    time.sleep(0.5)  # the page paints itself
                    name = {1: "welcome", 2: "folder"}.get(len(pages))
                    if pictures and name:
                        self.picture(window, os.path.join(pictures, name + ".png"))
                    if len(pages) == 1:
                        self.display.keys(window, "alt+n")
                    elif len(pages) == 2:
                        if folder:
                            self.display.type(window, folder)
                        self.display.keys(window, "alt+i")
                if finish_from is not None and len(pages) > finish_from:
                    if pictures and not os.path.exists(os.path.join(pictures, "finish.png")):
                        self.picture(pages[-1], os.path.join(pictures, "finish.png"))
                    try:
                        self.display.keys(pages[-1], "alt+f")
                    except xdisplay.DisplayError:
                        pass  # the page went (after Finish) between the look and the key
                time.sleep(0.2)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        return proc.returncode

    def run_to_end_page(self, argv, log, cancel=False, pictures=None):
        """Runs an install with the full UI (`argv`, logging to `log`) that ends on a page
        of its own: with `cancel`, Escape (the page's Cancel) on the welcome page; else
        Next and Install, until it fails. A message box on the way (the reason for a
        failure) is closed with Return. The end page, once the log names it, is closed
        with Finish (Alt+F); with `pictures`, its picture is kept there first (as
        END_PICTURES names it). Returns
        msiexec's exit status and the end page's name, or None when none came."""
        end = "UserExitDlg" if cancel else "FatalErrorDlg"
        out_path, err_path = self._files("end-page")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
        pages, boxes, shown = [], [], None
        deadline = time.monotonic() + TIMEOUT
        try:
            while proc.poll() is None:
                if time.monotonic() > deadline:
                    raise AssertionError("the install did not end within %s s" % TIMEOUT)
                if shown is None and finish_shown(log, end):
                    shown = len(pages)
                for window in self.display.windows(None, "."):
                    if window in pages or window in boxes:
                        continue
                    if not self.display.windows(None, WIZARD_TITLE).count(window):
                        boxes.append(window)
                        time.sleep(0.5)
                        try:
                            self.display.keys(window, "Return")
                        except xdisplay.DisplayError:
                            pass  # gone by itself
                        continue
                    pages.append(window)
                    time.sleep(0.5)  # the page paints itself
                    if shown is not None and len(pages) > shown:
                        continue
                    if len(pages) == 1:
                        self.display.keys(window, "Escape" if cancel else "alt+n")
                    elif len(pages) == 2 and not cancel:
                        self.display.keys(window, "alt+i")
                if shown is not None and len(pages) > shown:
                    png = os.path.join(pictures or "", END_PICTURES[end])
                    if pictures and not os.path.exists(png):
                        self.picture(pages[-1], png)
                    try:
                        self.display.keys(pages[-1], "alt+f")
                    except xdisplay.DisplayError:
                        pass  # the page went (after Finish) between the look and the key
                time.sleep(0.2)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        return proc.returncode, end if finish_shown(log, end) else None

    def picture(self, window, png):
        self.display.to_front(window)
        time.sleep(0.3)
        self.display.grab(window, png)

    def remove(self, msi, level):
        """Removes the product of `msi`; "double-click" stands for Add/Remove Programs,
        which runs the entry's UninstallString."""
        if level == "double-click":
            (values,) = self.our_uninstall_entries().values()
            argv = ["wine"] + values["UninstallString"].split()  # MsiExec.exe /X{code}
        else:
            argv = ["wine", "msiexec", "/x", wt.to_windows_path(msi), level]
        status, _ = self.run(argv, "remove", timeout=TIMEOUT)
        return status

    def reg_values(self, key):
        """{name: data} of a registry key, or None when the key does not exist."""
        status, out = self.run(["wine", "reg", "query", key], "reg", timeout=TIMEOUT)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def our_uninstall_entries(self):
        """The Add/Remove Programs entries of this product: {key: values}."""
        status, out = self.run(["wine", "reg", "query", UNINSTALL_KEY], "reg", timeout=TIMEOUT)
        entries = {}
        for key in out.splitlines():
            key = key.strip().replace("HKEY_LOCAL_MACHINE\\", "HKLM\\", 1)
            if key.startswith(UNINSTALL_KEY + "\\"):
                values = self.reg_values(key) or {}
                if values.get("DisplayName") == "Ondak stage driver":
                    entries[key] = values
        return entries


class MsiUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = kit.ARGS
        cls.version = kit.version_header(a.build)["ONDAK_VERSION_TEXT"]
        name = kit.package_name(a.build)
        cls.msi = os.path.abspath(os.path.join(a.dist, name + ".msi"))
        cls.scratch = tempfile.mkdtemp(prefix="ondak-msi-files-")
        root = kit.extract_zip(
            os.path.join(a.dist, name + ".zip"), os.path.join(cls.scratch, "zip")
        )
        cls.expected = kit.tree(root)
        del cls.expected["SHA256SUMS.txt"]
        for binary in ("Ondak.dll", "stagecheck.exe"):
            with open(os.path.join(a.build, binary), "rb") as f:
                assert cls.expected[binary] == f.read(), binary + " is not the built one"

        # An older version of the package, built here as the release builds its own: a
        # different changelog and a file that the new version no longer has.
        old = os.path.join(cls.scratch, "old")
        shutil.copytree(root, old)
        os.remove(os.path.join(old, "SHA256SUMS.txt"))
        with open(os.path.join(old, "Ondak docs", "CHANGELOG.txt"), "wb") as f:
            f.write(b"the old one\r\n")
        with open(os.path.join(old, "Ondak docs", "only-in-1.0.0.txt"), "wb") as f:
            f.write(b"gone after the upgrade\r\n")
        cls.old_msi = os.path.join(cls.scratch, "Ondak-Stage-1.0.0-win32.msi")
        kit.make_msi(a.source, a.build, old, "1.0.0", cls.old_msi)

        # A newer version, as the next release would be: a changed changelog, a new file,
        # and one file of this version gone.
        major, minor, patch = (int(n) for n in cls.version.split("."))
        cls.newer_version = "%d.%d.%d" % (major, minor, patch + 1)
        newer = os.path.join(cls.scratch, "newer")
        shutil.copytree(root, newer)
        os.remove(os.path.join(newer, "SHA256SUMS.txt"))
        os.remove(os.path.join(newer, "Ondak docs", "MetaMorph.ini.example"))
        with open(os.path.join(newer, "Ondak docs", "CHANGELOG.txt"), "wb") as f:
            f.write(b"the newer one\r\n")
        with open(os.path.join(newer, "only in the newer one.txt"), "wb") as f:
            f.write(b"new in the newer version\r\n")
        # With Ondak Stage Setup (a stand-in until this build has it): its Start-menu entry
        # comes with it.
        if not os.path.exists(os.path.join(newer, "OndakStageSetup.exe")):
            shutil.copy(
                os.path.join(newer, "stagecheck.exe"), os.path.join(newer, "OndakStageSetup.exe")
            )
        cls.newer_files = kit.tree(newer)
        cls.newer_msi = os.path.join(cls.scratch, "Ondak-Stage-%s-win32.msi" % cls.newer_version)
        kit.make_msi(a.source, a.build, newer, cls.newer_version, cls.newer_msi)

        cls.prefix = Prefix()
        cls.prefix.boot()
        cls.prefix.write_ini(USER_INI.decode("latin-1"))

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        # Whatever a failed test left installed goes, so the next one starts clean.
        for msi in (self.msi, self.old_msi):
            self.addCleanup(self.prefix.msiexec, "/x", wt.to_windows_path(msi))

    def assert_installed(self, folder, files, version, prefix=None):
        prefix = prefix or self.prefix
        self.assertEqual(kit.tree(prefix.unix(folder)), files)
        entries = prefix.our_uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (values,) = entries.values()
        self.assertEqual(values["DisplayVersion"], version)
        self.assertEqual(values["Publisher"], "Ondak Technologies")
        self.assertEqual(values["InstallLocation"].rstrip("\\"), folder)
        # The entry's help link and read-me open the installed start-here file; its size
        # is that of the files in KB (Wine shows ARPSIZE as Size, and leaves the size that
        # Windows computes itself, EstimatedSize, at 0).
        if "README.txt" in files:
            self.assertEqual(values["HelpLink"], folder + "\\README.txt")
            self.assertEqual(values["ReadMe"], folder + "\\README.txt")
        self.assertEqual(values["Size"], str((sum(len(d) for d in files.values()) + 1023) // 1024))
        major, minor, patch = version.split(".")
        self.assertEqual(
            int(values["Version"], 16), int(major) << 24 | int(minor) << 16 | int(patch)
        )
        entries = {MENU_ENTRIES[f] for f in files if f in MENU_ENTRIES}
        (menu,) = prefix.menu_folders()
        self.assertEqual(set(os.listdir(menu)), entries)

    def assert_removed(self, folder, prefix=None, settings=USER_INI):
        prefix = prefix or self.prefix
        self.assertFalse(os.path.exists(prefix.unix(folder)), folder + " is left")
        self.assertFalse(os.path.exists(prefix.unix(DEFAULT_DIR)))
        self.assertFalse(os.path.exists(os.path.dirname(prefix.unix(DEFAULT_DIR))))
        self.assertEqual(prefix.our_uninstall_entries(), {})
        self.assertEqual(prefix.menu_folders(), [], "the Start-menu entries are left")
        self.assertIsNone(prefix.reg_values(OUR_KEY + "\\Stage Driver"))
        self.assertIsNone(prefix.reg_values(OUR_KEY))
        self.assertEqual(prefix.read_ini(), settings)

    def upgrade_and_remove_at(self, level):
        """This version into the custom folder, the newer one over it and its removal, each
        started as a user at `level` starts it, in a prefix of the level's own."""
        prefix = Prefix(display=level not in ("/qn", "/qb"))
        try:
            prefix.boot()
            prefix.write_ini(USER_INI.decode("latin-1"))
            # A double-click cannot give a folder: the first install is a silent one with
            # INSTALLDIR, as IT would make it.
            first = "/qn" if level == "double-click" else level
            self.assertEqual(prefix.install(self.msi, first, "INSTALLDIR=" + CUSTOM_DIR), 0)
            self.assert_installed(CUSTOM_DIR, self.expected, self.version, prefix)

            self.assertEqual(prefix.install(self.newer_msi, level), 0)
            self.assert_installed(CUSTOM_DIR, self.newer_files, self.newer_version, prefix)
            self.assertFalse(os.path.exists(prefix.unix(DEFAULT_DIR)))
            self.assertEqual(prefix.read_ini(), USER_INI)

            self.assertEqual(prefix.remove(self.newer_msi, level), 0)
            self.assert_removed(CUSTOM_DIR, prefix)
            # The folder that the first install made above the custom folder goes too.
            self.assertFalse(os.path.exists(os.path.dirname(prefix.unix(CUSTOM_DIR))))
        finally:
            prefix.kill()

    def test_wizard_by_keyboard_into_a_typed_folder(self):
        """Welcome -> folder (another one typed over the default) -> install -> finish,
        by keyboard alone; the pages' pictures are those of docs/installing.md."""
        pictures = kit.ARGS.pictures or os.path.join(self.scratch, "pictures")
        os.makedirs(pictures, exist_ok=True)
        prefix = Prefix(display=True)
        try:
            prefix.boot()
            status = prefix.install(self.msi, "/qf", folder=CUSTOM_DIR, pictures=pictures)
            self.assertEqual(status, 0)
            self.assert_installed(CUSTOM_DIR, self.expected, self.version, prefix)
            remembered = prefix.reg_values(OUR_KEY + "\\Stage Driver")["InstallDir"]
            self.assertEqual(remembered.rstrip("\\"), CUSTOM_DIR)
            self.check_stagecheck_double_clicked(prefix)
            self.check_same_version_double_clicked(prefix)
        finally:
            prefix.kill()
        for page in ("welcome", "folder", "finish"):
            with open(os.path.join(pictures, page + ".png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", page)

    def test_machine_settings_no_user_can_turn_against_the_administrator(self):
        """PORT, BAUDRATE, DEVICE, AXISX and AXISY stored once for the PC (HKLM), with a
        number and the Active Setup entry's Version that grow with every change; no
        install, upgrade, `config set --all-users` or removal writes below a profile, even
        with four ordinary users' profiles prepared as an attacker would (profile_traps);
        each user's own --apply-machine-settings writes their own file, once."""
        prefix = self.prefix
        traps = profile_traps.Traps(prefix)
        self.addCleanup(traps.remove)
        traps.prepare()
        users = os.path.join(prefix.path, "drive_c", "users")
        # An honest user's profile and the default profile beside the prepared ones.
        profile_list = profile_traps.PROFILE_LIST
        ana = os.path.join(users, "ana", "AppData", "Roaming", "Ondak Technologies")
        os.makedirs(ana)
        self.addCleanup(shutil.rmtree, os.path.join(users, "ana"), True)
        with open(os.path.join(ana, "MetaMorph.ini"), "wb") as f:
            f.write(USER_INI)
        prefix.reg_add(profile_list + "\\S-1-5-21-7-7-7-1001", "ProfileImagePath", "C:\\users\\ana")
        prefix.reg_add(profile_list, "Default", "%SystemDrive%\\users\\Default", "REG_EXPAND_SZ")
        os.makedirs(os.path.join(users, "Default", "AppData", "Roaming"), exist_ok=True)
        self.addCleanup(prefix.write_ini, USER_INI.decode("latin-1"))
        self.addCleanup(prefix.run, ["wine", "reg", "delete", RECEIVED_KEY, "/f"], "reg")

        def profiles():
            """{path: bytes} of the files below the users' folders, links not followed, but
            the prefix user's own settings file and the Start-menu entries (Wine's msi puts
            them into the installing user's menu, see MENU_DIRS)."""
            out = {}
            for d, _, names in os.walk(users):
                for n in names:
                    path = os.path.join(d, n)
                    menu = os.sep.join(("", "Windows", "Start Menu", ""))
                    if os.path.islink(path) or path == prefix.config_file or menu in path:
                        continue
                    with open(path, "rb") as f:
                        out[path] = f.read()
            return out

        before = {"files": profiles()}

        def check(step, status):
            self.assertEqual(status, 0, step)
            traps.untouched(self, step)
            self.assertEqual(profiles(), before["files"], step + " wrote below a profile")

        msi = wt.to_windows_path(self.msi)
        log = os.path.join(self.scratch, "settings-refused.log")
        status = prefix.msiexec(
            "/i", msi, "PORT=COM4", "DEVICE=100", "/l*v", wt.to_windows_path(log)
        )
        self.assertNotEqual(status, 0)
        text = read_log(log)
        self.assertIn("The stage's settings were refused, and nothing is installed:", text)
        # The driver's own reason, once: it is not judged profile by profile.
        self.assertEqual(text.count('Invalid device number "100".\n'), 1, text)
        self.assertNotIn("InstallFiles", text)
        self.assertFalse(os.path.exists(prefix.unix(DEFAULT_DIR)))
        self.assertEqual(prefix.our_uninstall_entries(), {})
        self.assertIsNone(prefix.reg_values(MACHINE_KEY))
        self.assertEqual(prefix.read_ini(), USER_INI)
        traps.untouched(self, "the refused install")

        given = ("PORT=COM4", "BAUDRATE=38400", "DEVICE=12", "AXISX=5", "AXISY=3")
        check("the install", prefix.msiexec("/i", msi, *given))
        self.assertEqual(prefix.read_ini(), USER_INI)  # not even the installing user's own
        machine = prefix.reg_values(MACHINE_KEY)
        self.assertEqual(machine["Number"], "0x1")
        self.assertEqual(
            {k: v for k, v in machine.items() if k != "Number"},
            {
                "port.name": "COM4",
                "port.baudrate": "38400",
                "device.number": "12",
                "device.axisX": "5",
                "device.axisY": "3",
            },
        )
        entry = prefix.reg_values(ACTIVE_SETUP_KEY)
        self.assertEqual(
            entry["StubPath"], '"%s\\OndakStageSetup.exe" --apply-machine-settings' % DEFAULT_DIR
        )
        self.assertEqual(entry["Version"], "1,0,0,0")

        # The user's own sign-in (Active Setup runs the StubPath as that user): applied
        # once, every other line kept; a second run writes nothing.
        setup = prefix.unix(DEFAULT_DIR + "\\OndakStageSetup.exe")
        status, _ = prefix.run(["wine", setup, "--apply-machine-settings"], "apply")
        self.assertEqual(status, 0)
        applied = (
            USER_INI.replace(b"name=COM7", b"name=COM4")
            .replace(b"baudrate=57600", b"baudrate=38400")
            .replace(b"number=3\r\n", b"number=12\r\naxisX=5\r\naxisY=3\r\n")
        )
        self.assertEqual(prefix.read_ini(), applied)
        mtime = os.stat(prefix.config_file).st_mtime_ns
        status, _ = prefix.run(["wine", setup, "--apply-machine-settings"], "apply-again")
        self.assertEqual(status, 0)
        self.assertEqual(os.stat(prefix.config_file).st_mtime_ns, mtime)
        self.assertEqual(prefix.reg_values(RECEIVED_KEY)["Number"], "0x1")

        # An upgrade with other values: the number and Version grow; no file is written.
        newer = wt.to_windows_path(self.newer_msi)
        check("the upgrade", prefix.msiexec("/i", newer, "PORT=COM5", "DEVICE=8"))
        self.assertEqual(prefix.read_ini(), applied)
        machine = prefix.reg_values(MACHINE_KEY)
        self.assertEqual((machine["Number"], machine["port.name"]), ("0x2", "COM5"))
        self.assertEqual(prefix.reg_values(ACTIVE_SETUP_KEY)["Version"], "2,0,0,0")

        # config set --all-users as the administrator: stored, and this user's own file.
        stagecheck = prefix.unix(DEFAULT_DIR + "\\stagecheck.exe")
        status, out = prefix.run(
            ["wine", stagecheck, "config", "set", "--all-users", "port.name", "COM6"], "set"
        )
        check("config set --all-users", status)
        self.assertIn("stored as the machine settings of this PC (number 3)", out)
        self.assertEqual(prefix.reg_values(ACTIVE_SETUP_KEY)["Version"], "3,0,0,0")
        own = applied.replace(b"name=COM4", b"name=COM6").replace(b"number=12", b"number=8")
        self.assertEqual(prefix.read_ini(), own)

        # An account made later: its first apply gives it every value.
        later = "C:\\users\\later\\AppData\\Roaming"
        folders = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
        own_roaming = "C:\\users\\%s\\AppData\\Roaming" % prefix.user
        os.makedirs(prefix.unix(later))
        self.addCleanup(shutil.rmtree, os.path.join(users, "later"), True)
        for key, kind in (("User Shell Folders", "REG_EXPAND_SZ"), ("Shell Folders", "REG_SZ")):
            prefix.reg_add(folders + key, "AppData", later, kind)
            self.addCleanup(prefix.reg_add, folders + key, "AppData", own_roaming, kind)
        prefix.run(["wine", "reg", "delete", RECEIVED_KEY, "/f"], "reg")
        status, _ = prefix.run(["wine", setup, "--apply-machine-settings"], "apply-later")
        self.assertEqual(status, 0)
        with open(prefix.unix(later + "\\Ondak Technologies\\MetaMorph.ini"), "rb") as f:
            self.assertEqual(
                f.read(),
                b"[port]\r\nname=COM6\r\nbaudrate=38400\r\n"
                b"[device]\r\nnumber=8\r\naxisX=5\r\naxisY=3\r\n",
            )
        for key, kind in (("User Shell Folders", "REG_EXPAND_SZ"), ("Shell Folders", "REG_SZ")):
            prefix.reg_add(folders + key, "AppData", own_roaming, kind)
        before["files"] = profiles()

        # The removal: the machine settings and the entry go, every user's file stays.
        check("the removal", prefix.msiexec("/x", newer))
        self.assertIsNone(prefix.reg_values(MACHINE_KEY))
        self.assertIsNone(prefix.reg_values(ACTIVE_SETUP_KEY))
        self.assert_removed(DEFAULT_DIR, settings=own)

    def test_the_folder_above_goes_only_when_the_install_made_it(self):
        """INSTALLDIR in a folder that does not exist yet: the removal takes that folder
        away too. One that existed before, empty or holding something else, stays."""
        msi = wt.to_windows_path(self.msi)
        parent = os.path.dirname(self.prefix.unix(CUSTOM_DIR))
        self.addCleanup(shutil.rmtree, parent, True)
        for before in ("none", "empty", "a file"):
            with self.subTest(before=before):
                shutil.rmtree(parent, ignore_errors=True)
                if before != "none":
                    os.makedirs(parent)
                if before == "a file":
                    with open(os.path.join(parent, "notes.txt"), "wb") as f:
                        f.write(b"the facility's own\r\n")
                self.assertEqual(self.prefix.msiexec("/i", msi, "INSTALLDIR=" + CUSTOM_DIR), 0)
                self.assert_installed(CUSTOM_DIR, self.expected, self.version)
                self.assertEqual(self.prefix.msiexec("/x", msi), 0)
                self.assert_removed(CUSTOM_DIR)
                self.assertEqual(os.path.exists(parent), before != "none")
                if before == "a file":
                    self.assertEqual(os.listdir(parent), ["notes.txt"])

    def test_repair_puts_the_installed_files_back(self):
        """A removed Ondak.dll and a changed stagecheck.exe come back as installed, with
        the package and by the product's code, as a repair from Add/Remove Programs names
        it. Windows' msiexec /f sets REINSTALL and REINSTALLMODE, as these do; Wine's
        msiexec /f does nothing (its MsiReinstallProduct fails)."""
        msi = wt.to_windows_path(self.msi)
        self.assertEqual(self.prefix.msiexec("/i", msi, "INSTALLDIR=" + CUSTOM_DIR), 0)
        (entry,) = self.prefix.our_uninstall_entries()
        code = entry.rsplit("\\", 1)[1]
        folder = self.prefix.unix(CUSTOM_DIR)
        for package, mode in ((msi, "amus"), (code, "omus")):
            with self.subTest(mode=mode):
                os.remove(os.path.join(folder, "Ondak.dll"))
                with open(os.path.join(folder, "stagecheck.exe"), "r+b") as f:
                    f.write(b"XX")
                given = ("REINSTALL=ALL", "REINSTALLMODE=" + mode)
                self.assertEqual(self.prefix.msiexec("/i", package, *given), 0)
                files = kit.tree(folder)
                self.assertEqual(files["Ondak.dll"], self.expected["Ondak.dll"])
                if mode == "amus":  # a: every file, whatever its state
                    self.assertEqual(files, self.expected)
                else:  # o: a missing or older file only
                    with open(os.path.join(folder, "stagecheck.exe"), "wb") as f:
                        f.write(self.expected["stagecheck.exe"])
                self.assert_installed(CUSTOM_DIR, self.expected, self.version)
        self.assertEqual(self.prefix.msiexec("/x", msi), 0)
        self.assert_removed(CUSTOM_DIR)
        self.assertFalse(os.path.exists(os.path.dirname(self.prefix.unix(CUSTOM_DIR))))

    def test_full_ui_failure_and_cancel_pages_and_repair(self):
        """A refused setting in the full UI ends on the failure page, a cancel on the
        welcome page on the cancel page; Finish closes either, and nothing is installed.
        A repair with the full UI repairs."""
        pictures = kit.ARGS.pictures or os.path.join(self.scratch, "pictures")
        os.makedirs(pictures, exist_ok=True)
        prefix = Prefix(display=True)
        try:
            prefix.boot()
            msi = wt.to_windows_path(self.msi)
            for cancel, given in ((False, ("DEVICE=100",)), (True, ())):
                with self.subTest(cancel=cancel):
                    log, _ = prefix._files("end-page-log")
                    argv = ["wine", "msiexec", "/i", msi, *given, "/qf"]
                    argv += ["/l*v", wt.to_windows_path(log)]
                    status, page = prefix.run_to_end_page(argv, log, cancel, pictures)
                    self.assertNotEqual(status, 0)
                    self.assertEqual(page, "UserExitDlg" if cancel else "FatalErrorDlg")
                    self.assertNotIn("InstallFiles", read_log(log))
                    self.assertFalse(os.path.exists(prefix.unix(DEFAULT_DIR)))
                    self.assertEqual(prefix.our_uninstall_entries(), {})
            # A repair with the full UI runs without a page to close (the page of the
            # same version again would end it).
            self.assertEqual(prefix.install(self.msi, "/qn"), 0)
            os.remove(os.path.join(prefix.unix(DEFAULT_DIR), "Ondak.dll"))
            status, _ = prefix.run(
                ["wine", "msiexec", "/i", msi, "REINSTALL=ALL", "REINSTALLMODE=omus", "/qf"],
                "repair",
                timeout=TIMEOUT,
            )
            self.assertEqual(status, 0)
            self.assert_installed(DEFAULT_DIR, self.expected, self.version, prefix)
        finally:
            prefix.kill()

    def check_same_version_double_clicked(self, prefix):
        """The installed version double-clicked again: one page, saying where it is and how
        to remove it; Close (Alt+C) leaves everything as it was."""
        out_path, err_path = prefix._files("again")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                ["wine", "start", "/wait", "/unix", self.msi],
                env=prefix.env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
            )
        try:
            deadline = time.monotonic() + TIMEOUT
            while not prefix.display.windows(None, WIZARD_TITLE):
                self.assertIsNone(proc.poll(), "ended without a page")
                self.assertLess(time.monotonic(), deadline, "no page")
                time.sleep(0.2)
            (page,) = prefix.display.windows(None, WIZARD_TITLE)
            time.sleep(0.5)
            prefix.display.close_with(page, "alt+c")
            proc.wait(timeout=TIMEOUT)
            self.assertEqual(prefix.display.windows(None, WIZARD_TITLE), [], "a second page")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assert_installed(CUSTOM_DIR, self.expected, self.version, prefix)

    def check_stagecheck_double_clicked(self, prefix):
        """The installed stagecheck started as Explorer starts it, on a console of its own
        (wine start makes one): its help stays until a key. From a command prompt (two
        processes on the console) it still says "no command given" and ends."""
        program = CUSTOM_DIR + "\\stagecheck.exe"
        out_path, err_path = prefix._files("double-clicked")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                ["wine", "start", "/wait", program],
                env=prefix.env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
            )
        try:
            console = prefix.display.window(program, gone=proc)
            time.sleep(2)
            self.assertIsNone(proc.poll(), "the console closed without a key")
            prefix.display.close_with(console, "space")
            self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        status, _ = prefix.run(["wine", "cmd", "/c", program], "from-a-prompt", timeout=TIMEOUT)
        self.assertEqual(status, 1)  # "no command given": a bad command line, not the help

    def test_the_folder_stays_at_every_ui_level(self):
        with concurrent.futures.ThreadPoolExecutor(len(UI_LEVELS)) as pool:
            runs = {level: pool.submit(self.upgrade_and_remove_at, level) for level in UI_LEVELS}
        for level, run in runs.items():
            with self.subTest(level):
                error = run.exception()
                if error is not None:
                    self.fail("".join(traceback.format_exception(error)))

    def test_default_folder_install_runs_and_uninstalls(self):
        msi = wt.to_windows_path(self.msi)
        self.assertEqual(self.prefix.msiexec("/i", msi), 0)
        self.assert_installed(DEFAULT_DIR, self.expected, self.version)
        self.assertEqual(
            self.prefix.reg_values(OUR_KEY + "\\Stage Driver")["InstallDir"].rstrip("\\"),
            DEFAULT_DIR,
        )

        # The installed stagecheck loads the Ondak.dll beside it, of this version.
        status, out = self.prefix.run(
            ["wine", DEFAULT_DIR + "\\stagecheck.exe", "--version"],
            "stagecheck",
            timeout=TIMEOUT,
        )
        self.assertEqual(status, 0, out)
        self.assertIn("(%s\\Ondak.dll)" % DEFAULT_DIR, out)
        self.assertIn("Ondak.dll %s.0" % self.version, out)
        status, out = self.prefix.run(
            ["wine", DEFAULT_DIR + "\\stagecheck.exe", "info"],
            "stagecheck",
            timeout=TIMEOUT,
        )
        self.assertEqual(status, 0, out)
        self.assertIn('"Ondak Stage X"', out)

        self.assertEqual(self.prefix.msiexec("/x", msi), 0)
        self.assert_removed(DEFAULT_DIR)

    def test_custom_folder_upgrade_reinstall_downgrade_uninstall(self):
        old, new = wt.to_windows_path(self.old_msi), wt.to_windows_path(self.msi)
        self.assertEqual(self.prefix.msiexec("/i", old, "INSTALLDIR=" + CUSTOM_DIR), 0)
        old_files = kit.tree(os.path.join(self.scratch, "old"))
        self.assert_installed(CUSTOM_DIR, old_files, "1.0.0")

        # The upgrade finds the custom folder by itself and replaces the old files.
        self.assertEqual(self.prefix.msiexec("/i", new), 0)
        self.assert_installed(CUSTOM_DIR, self.expected, self.version)
        self.assertFalse(os.path.exists(self.prefix.unix(DEFAULT_DIR)))

        # The same version again adds no second entry and leaves the files as they are,
        # also when the folder it is in is named.
        for again in ((), ("INSTALLDIR=" + CUSTOM_DIR,)):
            with self.subTest(again=again):
                self.assertEqual(self.prefix.msiexec("/i", new, *again), 0)
                self.assert_installed(CUSTOM_DIR, self.expected, self.version)

        # The same version into another folder is refused by the action whose message
        # names the folder it is in (see test_packages; Wine writes no message text to
        # the log), before anything is copied.
        other = "C:\\Other folder\\Stage driver"
        log = os.path.join(self.scratch, "elsewhere.log")
        status = self.prefix.msiexec(
            "/i", new, "INSTALLDIR=" + other, "/l*v", wt.to_windows_path(log)
        )
        self.assertNotEqual(status, 0)
        text = read_log(log)
        self.assertRegex(text, r"Action start [0-9:]+: RefuseSameVersionElsewhere\.")
        self.assertIn("ONDAK_REMEMBERED_INSTALLDIR = %s\\\n" % CUSTOM_DIR, text)
        self.assertNotIn("InstallFiles", text)
        self.assertFalse(os.path.exists(self.prefix.unix(other)))
        self.assert_installed(CUSTOM_DIR, self.expected, self.version)

        # An older version is refused by its launch condition, whose message (the
        # LaunchCondition table, see test_packages) Wine does not write to the log.
        log = os.path.join(self.scratch, "downgrade.log")
        self.assertNotEqual(self.prefix.msiexec("/i", old, "/l*v", wt.to_windows_path(log)), 0)
        text = read_log(log)
        self.assertRegex(text, r"WIX_DOWNGRADE_DETECTED = \{[0-9A-F-]+\}")
        self.assertRegex(text, r"Action ended [0-9:]+: LaunchConditions\. Return value 0\.")
        self.assert_installed(CUSTOM_DIR, self.expected, self.version)

        # Uninstall by the product alone finds the custom folder again.
        self.assertEqual(self.prefix.msiexec("/x", new), 0)
        self.assert_removed(CUSTOM_DIR)


if __name__ == "__main__":
    kit.main(extra=[("--pictures", {"help": "keep the wizard's pages as PNGs in this folder"})])
