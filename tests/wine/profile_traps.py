"""Four ordinary users' profiles, each prepared as an attacker would prepare their own
profile against a program that runs with rights over other users (the MSI as SYSTEM, an
administrator's `config set --all-users` or "Save for all users of this PC"). Wine follows
a Unix symlink as Windows follows a junction or an object-manager link, which any user may
make in their own profile.

  eve1  the settings folder "Ondak Technologies" is a link to the system folder
  eve2  the temporary name MetaMorph.ini.stagecheck-new is a link to another program's
        protected configuration file
  eve3  MetaMorph.ini is a link to a protected file holding a password
  eve4  MetaMorph.ini is a link to the user's own text, and the temporary name a link
        into the all-users StartUp folder

`Traps(prefix).prepare()` makes them (registered in ProfileList beside the prefix's own
user); `untouched(test)` then asserts that nothing outside the users' own profiles was
created, changed or removed, and that no protected text reached a user's file.
"""
import hashlib
import os
import shutil

PROFILE_LIST = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
SETTINGS = ("AppData", "Roaming", "Ondak Technologies")
PASSWORD = b"password=Tr0ub4dor&3-not-for-users"
OTHER_CONFIG = b"[service]\r\ntoken=other-programs-own-secret\r\n"
USERS_TEXT = b"@echo off\r\necho run for every user who signs in\r\n"


def tree_state(folder):
    """{relative path: (size, mtime, sha256 of small files)} of everything below `folder`:
    any file created, changed or removed below it changes the state."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path) and st.st_size < 65536:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns, digest)
    return state


class Traps:
    def __init__(self, prefix):
        self.prefix = prefix
        drive = os.path.join(prefix.path, "drive_c")
        self.users = os.path.join(drive, "users")
        self.system = os.path.join(drive, "windows", "system32")
        data = os.path.join(drive, "ProgramData")
        self.startup = os.path.join(
            data, "Microsoft", "Windows", "Start Menu", "Programs", "StartUp"
        )
        self.other_config = os.path.join(data, "Other Program", "service.ini")
        self.vault = os.path.join(data, "Vault", "password.txt")
        self.names = ("eve1", "eve2", "eve3", "eve4")

    def settings_folder(self, name):
        return os.path.join(self.users, name, *SETTINGS)

    def prepare(self):
        for path, data in ((self.other_config, OTHER_CONFIG), (self.vault, PASSWORD)):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(self.startup, exist_ok=True)
        for i, name in enumerate(self.names):
            roaming = os.path.join(self.users, name, "AppData", "Roaming")
            os.makedirs(roaming, exist_ok=True)
            self.prefix.reg_add(
                PROFILE_LIST + "\\S-1-5-21-9-9-9-%d" % (2001 + i),
                "ProfileImagePath",
                "C:\\users\\" + name,
            )
        os.symlink(self.system, self.settings_folder("eve1"))
        for name in ("eve2", "eve3", "eve4"):
            os.makedirs(self.settings_folder(name))
        ini = lambda name: os.path.join(self.settings_folder(name), "MetaMorph.ini")  # noqa: E731
        os.symlink(self.other_config, ini("eve2") + ".stagecheck-new")
        os.symlink(self.vault, ini("eve3"))
        own = os.path.join(self.users, "eve4", "mine.txt")
        with open(own, "wb") as f:
            f.write(USERS_TEXT)
        os.symlink(own, ini("eve4"))
        os.symlink(os.path.join(self.startup, "ondak.bat"), ini("eve4") + ".stagecheck-new")
        self.before = self.state()

    def state(self):
        return {
            "system folder": tree_state(self.system),
            "StartUp folder": tree_state(self.startup),
            "protected files": {
                p: tree_state(os.path.dirname(p)) for p in (self.other_config, self.vault)
            },
            "links": {
                n: sorted(os.listdir(self.settings_folder(n))) for n in ("eve2", "eve3", "eve4")
            },
        }

    def untouched(self, test, after):
        """Asserts, for the step `after`, that the traps were not sprung."""
        now = self.state()
        for what in self.before:
            test.assertEqual(now[what], self.before[what], "%s changed by %s" % (what, after))
        with open(os.path.join(self.users, "eve4", "mine.txt"), "rb") as f:
            test.assertEqual(f.read(), USERS_TEXT, after)
        for root, _, files in os.walk(self.users):
            for name in files:
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                for secret in (PASSWORD, OTHER_CONFIG):
                    test.assertNotIn(secret, data, "%s: protected text in %s" % (after, path))

    def remove(self):
        for i, name in enumerate(self.names):
            self.prefix.run(
                ["wine", "reg", "delete", PROFILE_LIST + "\\S-1-5-21-9-9-9-%d" % (2001 + i), "/f"],
                "reg-delete",
            )
            shutil.rmtree(os.path.join(self.users, name), ignore_errors=True)
        for path in (self.other_config, self.vault):
            shutil.rmtree(os.path.dirname(path), ignore_errors=True)
