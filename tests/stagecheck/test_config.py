#!/usr/bin/env python3
"""stagecheck config and config set under Wine, through the real stagecheck.exe and Ondak.dll.

Usage: test_config.py --dll build/win32/Ondak.dll --host build/win32/stagecheck.exe
       [unittest options]

- config over the table of settings files in tests/data/settings_files.txt (shared with
  the native test of the rules): each key's verdict, the value used, the exact box text and
  the exit status; for every file the driver rejects, the driver's own open shows the very
  box that config predicted.
- config creates nothing; config set keeps every other byte of a file, refuses a bad value
  without writing anything, and creates a missing folder and file; a file that cannot be
  written (a folder, held open by another program with any sharing: file_holder.exe) or
  that does not read back as written (the read-back's test seam, STAGECHECK_TEST_READ_BACK)
  is left as it was, and --check gives the write's verdict.
- As an ordinary user (root runs a prefix as nobody): the links that user can make in
  their own profile (the settings folder or file, or the old temporary name, leading
  elsewhere) are refused and nothing outside the profile changes; config --all-users reads
  no other profile's file through a link, and creates or opens for writing nothing there.
- The four profiles of tests/wine/profile_traps.py, each user's own --apply-machine-settings
  and config set --from-machine: refused with what was found, the reason shown at the next
  start, nothing outside the profiles touched; honest users get the values.
"""

import contextlib
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(ROOT, "tests", "data", "settings_files.txt")

sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import profile_traps  # noqa: E402  (profiles prepared as an attacker would)
import winekit as wt  # noqa: E402  (the Wine prefix)

T = wt.driver_texts()

KEYS = [
    ("port", "name"),
    ("port", "baudrate"),
    ("device", "number"),
    ("device", "axisX"),
    ("device", "axisY"),
    ("MM", "home on startup"),
]
LABELS = ["[%s] %s" % k for k in KEYS]
PORT = "COM3"  # the port of the table's files: a pty, so that the open reaches the baud step

USAGE = 1
REJECTED = 5
NOT_WRITTEN = 6


def besides_the_port_note(err):
    """stderr's lines but config set's note for a port that this PC does not list (which
    ports Wine lists depends on the machine's serial devices)."""
    note = ' is not present on this PC now ("stagecheck ports" lists the ports); it is written'
    return [
        line
        for line in err.splitlines()
        if not (line.startswith("stagecheck: note: COM") and note in line)
    ]


def read_table():
    """[(case, values, verdicts, used, status)]; a value None is an absent key."""
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split(" | ")
            values = [None if v == "-" else "" if v == '""' else v for v in fields[1:7]]
            rows.append(
                (fields[0], values, fields[7].split(" "), fields[8].split("|"), int(fields[9]))
            )
    return rows


def ini_text(values):
    """The file of one table row, keys in the table's order, CRLF."""
    lines = []
    for section in ("port", "device", "MM"):
        keys = [(k, v) for (s, k), v in zip(KEYS, values) if s == section and v is not None]
        if keys:
            lines.append("[%s]" % section)
            lines += ["%s=%s" % kv for kv in keys]
    return "".join(line + "\r\n" for line in lines)


class View:
    """The parsed output of `stagecheck config`."""

    def __init__(self, out):
        self.out = out
        self.keys = {}
        current = None
        for line in out.splitlines():
            if line in LABELS:
                current = self.keys.setdefault(line, {"verdicts": [], "boxes": []})
            elif current is None:
                continue
            elif line.startswith("  stored:  "):
                current["stored"] = line[len("  stored:  ") :]
            elif line.startswith("  used:    "):
                current["used"] = line[len("  used:    ") :]
            elif line.startswith("  verdict: "):
                current["verdicts"].append(line[len("  verdict: ") :])
            elif line.strip().startswith("box caption: "):
                current["boxes"].append([line.strip()[len("box caption: ") :], []])
            elif line.strip().startswith("box | "):
                current["boxes"][-1][1].append(line.strip()[len("box | ") :])
        for key in self.keys.values():
            key["boxes"] = [(c, "\n".join(t)) for c, t in key["boxes"]]

    def words(self, label):
        """The table's verdict words for one key."""
        key = self.keys[label]
        words = []
        for v in key["verdicts"]:
            if v == "ok":
                words.append("ok")
            elif v.startswith("absent or empty: "):
                words.append("absent")
            elif v.startswith("reads as 0: "):
                words.append("zero")
            elif v.startswith("read as "):
                words.append("partly")
            elif v.startswith("cut: "):
                words.append("cut")
            elif v.startswith("opens another port: "):
                words.append("another")
            elif v.startswith("invalid: "):
                identical = key["boxes"] and key["boxes"][-1][1].startswith(T["kIdenticalAxes"])
                words.append("identical" if identical else "invalid")
            elif v.startswith("not judged: "):
                words.append("unread")
            elif v.startswith("not reached: "):
                words.append("unreached")
            else:
                words.append("?" + v)
        return "+".join(words)


def open_notes(out):
    """The note of each key in open's list of the settings ("" for none)."""
    notes = {}
    for line in out.splitlines():
        for label in LABELS:
            section, key = label[1:].split("] ")
            head = "  [%s]" % section
            if line.startswith(head) and line[11:].startswith(key + " "):
                note = line.rsplit("   (", 1)
                notes[label] = note[1][:-1] if len(note) == 2 and line.endswith(")") else ""
    return notes


def problem_text(label, word, used):
    """The problem text that the driver formats for a rejected value."""
    if word == "identical":
        return T["kIdenticalAxes"]
    if label == "[port] baudrate":
        return T["kBadBaudRate"] % int(used)
    if label == "[device] number":
        return T["kBadDeviceNumber"] % int(used)
    if label == "[MM] home on startup":
        return T["kBadHomeMode"] % used
    return T["kBadAxisNumber"] % int(used)


class ConfigTestCase(wt.PrefixTestCase):
    def setUp(self):
        self.prefix.reset_config()

    def stagecheck(self, *args, dll=False):
        """Runs stagecheck.exe (winekit's run_stagecheck); with `dll` it loads the driver."""
        options = self.prefix.driver_options() if dll else []
        return self.prefix.run_stagecheck(*options, *args)

    def file_bytes(self):
        with open(self.prefix.config_file, "rb") as f:
            return f.read()

    def write_bytes(self, data):
        os.makedirs(self.prefix.config_dir, exist_ok=True)
        with open(self.prefix.config_file, "wb") as f:
            f.write(data)


class ConfigView(ConfigTestCase):
    def test_every_file_of_the_table(self):
        port = wt.Pty()
        self.addCleanup(port.close)
        self.prefix.map_port(PORT, port.name)
        path = self.prefix.config_path_windows
        for case, values, verdicts, used, status in read_table():
            with self.subTest(case=case):
                self.prefix.write_ini(ini_text(values))
                run = self.stagecheck("config")
                view = View(run.text)
                self.assertEqual(run.status, status, run)
                self.assertIn("settings file: %s\n  exists: yes\n" % path, run.text)
                expected_box = None  # the box the driver's open shows first
                for label, value, word, use in zip(LABELS, values, verdicts, used):
                    key = view.keys[label]
                    self.assertEqual(key["stored"], "absent" if value is None else '"%s"' % value)
                    self.assertEqual(view.words(label), word, run)
                    if word == "unread":
                        self.assertNotIn("used", key)
                        continue
                    self.assertEqual(key["used"], use, run)
                    if "zero" in word and not any(c.isdigit() for c in value):
                        self.assertIn(
                            "reads as 0: not a number: the driver treats it as missing "
                            'and replaces "%s" with %s' % (value, use),
                            key["verdicts"],
                        )
                    elif "zero" in word:  # "0", "-0", "+00": a number, and it is 0
                        self.assertIn(
                            'reads as 0: the driver treats 0 as missing and replaces "%s" with %s'
                            % (value, use),
                            key["verdicts"],
                        )
                    if "absent" in word:
                        self.assertIn(
                            'absent or empty: the driver will write its default, "%s"' % use,
                            key["verdicts"],
                        )
                    if "invalid" in word or "identical" in word:
                        box = (
                            wt.CONFIG_CAPTION,
                            wt.config_box_text(
                                self.prefix, problem_text(label, word.split("+")[-1], use)
                            ),
                        )
                        self.assertEqual(key["boxes"], [box], run)
                        if label != "[port] baudrate" or expected_box is None:
                            expected_box = box
                    else:
                        self.assertEqual(key["boxes"], [], run)
                self.assertIn(
                    "result: the driver would %s these settings"
                    % ("accept" if status == 0 else "reject"),
                    run.text,
                )

                # The driver's own open shows the box that config predicted.
                if expected_box is not None:
                    self.prefix.write_ini(ini_text(values))
                    run = self.stagecheck("open", dll=True)
                    self.assertEqual(run.status, 2, run)
                    self.assertEqual(run.boxes(), [expected_box], run)
                    # open's list of the settings says what config says, in its words.
                    notes = open_notes(run.text)
                    for label, word in zip(LABELS, verdicts):
                        first = view.keys[label]["verdicts"][:1]
                        if "absent" in word or "zero" in word:
                            continue  # the open has just written the default over it
                        if word == "ok":
                            self.assertNotIn("invalid", notes[label], run)
                        elif word == "unread":
                            self.assertTrue(notes[label].startswith("not read"), run)
                        else:
                            self.assertTrue(first[0].startswith(notes[label]), (label, run))

    def test_quoted_values_that_fill_the_read_as_the_driver_reads_them(self):
        """The accepted rows of the quoted kind, against the real driver: the device number
        it addresses and the port name it opens are the ones config says it uses."""
        port = wt.Pty()
        self.addCleanup(port.close)
        self.prefix.map_port(PORT, port.name)
        rows = {case: (values, used) for case, values, _, used, _ in read_table()}
        values, used = rows["wine: a quoted number that fills the read loses its last digit"]
        self.prefix.write_ini(ini_text(values))
        run = self.stagecheck("--trace", "open", dll=True)
        self.assertIn("[debug] /%s %s get limit.min" % (used[2], used[3]), run.text)
        values, used = rows["wine: a quoted port name that fills the read loses its last character"]
        self.prefix.write_ini(ini_text(values))
        run = self.stagecheck("open", dll=True)
        connect = T["kConnectFailed"] % (used[0], self.prefix.config_path_windows)
        self.assertIn("[box] | " + connect.split("\n")[0] + "\n", run.text)

    def test_a_port_name_above_latin1_opens_the_port_config_names(self):
        """The accepted row of that kind, against the real driver: the port it sets up is
        the one config says it uses (its pty gets the row's rate), not the stored name's."""
        rows = {case: (values, used) for case, values, _, used, _ in read_table()}
        values, used = rows["a port name above U+00FF opens another port"]
        port = wt.Pty()
        self.addCleanup(port.close)
        self.prefix.map_port(used[0], port.name)
        self.prefix.write_ini(ini_text(values))
        self.assertTrue(self.file_bytes().startswith(b"\xff\xfe"))  # as UTF-16, with its BOM
        self.stagecheck("open", dll=True)
        self.assertEqual(port.termios()[4], getattr(termios, "B" + used[1]))

    def test_lines_end_with_crlf_into_a_file(self):
        self.prefix.write_ini("[device]\r\nnumber=100\r\n")
        for args, stream in (
            (("config",), "out"),
            (("config", "set", "device.number", "100"), "err"),
        ):
            data = getattr(self.stagecheck(*args), stream + "_bytes")
            self.assertIn(b"\r\n", data)
            self.assertNotIn(b"\n", data.replace(b"\r\n", b""))

    def test_creates_nothing(self):
        folder = self.prefix.config_dir
        run = self.stagecheck("config")
        self.assertEqual(run.status, 0, run)
        self.assertIn("exists: no: the driver creates it, and its folder,", run.text)
        self.assertEqual(View(run.text).words(LABELS[0]), "absent")
        self.assertFalse(os.path.exists(folder))

        os.makedirs(folder)
        run = self.stagecheck("config")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(os.listdir(folder), [])

        self.prefix.write_ini("[device]\r\nnumber=100\r\n")
        stat = os.stat(self.prefix.config_file)
        run = self.stagecheck("config")
        self.assertEqual(run.status, REJECTED, run)
        self.assertEqual(self.file_bytes(), b"[device]\r\nnumber=100\r\n")
        self.assertEqual(os.stat(self.prefix.config_file).st_mtime_ns, stat.st_mtime_ns)
        self.assertEqual(os.listdir(folder), ["MetaMorph.ini"])

    def test_a_file_the_driver_cannot_open(self):
        os.makedirs(self.prefix.config_file)  # a folder where the file belongs
        box = T["kCannotAccessConfig"] % self.prefix.config_path_windows
        run = self.stagecheck("config")
        self.assertEqual(run.status, REJECTED, run)
        self.assertIn("box caption: none (the platform's default)\n    box | %s\n" % box, run.text)
        self.assertEqual([View(run.text).words(label) for label in LABELS], ["unread"] * 6)
        run = self.stagecheck("open", dll=True)
        self.assertIn("[box] caption: none (the platform's default)\n[box] | %s\n" % box, run.text)


# A file as a technician keeps it: comments, blank lines, blanks around "=", a section the
# driver does not know, LF line ends and no line end after the last line.
HAND_MADE = (
    b"; stage 2 in room 114\n\n[port]\n  name = COM3   \n# the rate\nbaudrate=9600\n\n"
    b"[Extra]\nfoo = bar\nnoequals\n[device]\r\nnumber=7\naxisX=3"
)


class ConfigSet(ConfigTestCase):
    def test_keeps_every_other_byte(self):
        self.write_bytes(HAND_MADE)
        run = self.stagecheck(
            "config",
            "set",
            "port.name",
            "COM5",
            "Device.Number",
            "12",
            "MM.home on startup",
            "never",
            "device.axisY",
            "1",
        )
        self.assertEqual(run.status, 0, run)
        self.assertEqual(
            run.out.splitlines(),
            [
                "updated " + self.prefix.config_path_windows,
                "  [port] name = COM5",
                "  [device] number = 12",
                "  [MM] home on startup = never",
                "  [device] axisY = 1",
            ],
        )
        self.assertEqual(besides_the_port_note(run.err), [])
        self.assertEqual(
            self.file_bytes(),
            b"; stage 2 in room 114\n\n[port]\n  name = COM5   \n# the rate\n"
            b"baudrate=9600\n\n[Extra]\nfoo = bar\nnoequals\n[device]\r\nnumber=12\n"
            b"axisX=3\naxisY=1\n[MM]\nhome on startup=never\n",
        )
        # Nothing beside it: no temporary file, no backup of the old one.
        self.assertEqual(os.listdir(self.prefix.config_dir), ["MetaMorph.ini"])
        run = self.stagecheck("config")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(
            [View(run.text).keys[label]["used"] for label in LABELS],
            ["COM5", "9600", "12", "3", "1", "never"],
        )
        # The driver reads the edited file: it tries the port that was set.
        self.prefix.map_port("COM5", os.path.join(self.prefix.root, "no-port"))
        os.makedirs(os.path.join(self.prefix.root, "no-port"), exist_ok=True)
        run = self.stagecheck("open", dll=True)
        self.assertEqual(run.status, 2, run)
        self.assertIn(
            "[box] | "
            + (T["kConnectFailed"] % ("COM5", self.prefix.config_path_windows)).split("\n")[0],
            run.text,
        )

    def test_keeps_the_files_attributes(self):
        self.write_bytes(HAND_MADE)
        path = self.prefix.config_path_windows
        self.prefix.run(["wine", "attrib", "+h", path], "attrib", check=True)
        run = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertEqual(run.status, 0, run)
        self.assertIn(b"name = COM4", self.file_bytes())
        _, shown = self.prefix.run(["wine", "attrib", path], "attrib")
        self.assertIn("H", shown.split("C:")[0], shown)

    def test_keeps_a_utf16_file_in_utf16(self):
        text = "; \u00fcber\r\n[port]\r\nname=COM3\r\n"
        self.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
        run = self.stagecheck("config", "set", "port.name", "COM\u00e9")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(
            self.file_bytes(), b"\xff\xfe" + text.replace("COM3", "COM\u00e9").encode("utf-16-le")
        )
        self.assertIn('stored:  "COM\u00e9"', self.stagecheck("config").text)

    def test_refuses_a_bad_value_and_writes_nothing(self):
        path = self.prefix.config_path_windows
        blanks = "  the profile service drops the blanks around a value: the driver would read "
        box = "    box | "
        cases = [
            # (arguments, lines of the refusal; "refused: KEY = VALUE" comes first)
            (
                ("device.number", "seven"),
                [
                    "  reads as 0: not a number: the driver treats it as missing and replaces "
                    '"seven" with 1'
                ],
            ),
            (
                ("port.name", "COM-" + "x" * 36),
                ['  cut: only the first 31 characters count: "COM-%s"' % ("x" * 27)],
            ),
            (("port.name", ""), ['  absent or empty: the driver will write its default, "COM1"']),
            (
                ("device.number", "7abc"),
                ["  read as 7: the driver's integer read takes only the number at its start"],
            ),
            (("port.name", " COM4"), [blanks + '"COM4"']),
            (("port.name", "COM4 "), [blanks + '"COM4"']),
            (("port.name", "COM4\t"), [blanks + '"COM4"']),
            (("port.name", "\tCOM4"), [blanks + '"COM4"']),
            (("device.axisX", "10"), [box + T["kBadAxisNumber"] % 10]),
            (("port.baudrate", "300"), [box + T["kBadBaudRate"].split("\n")[0] % 300]),
            (
                ("MM.home on startup", "Never"),
                [box + T["kBadHomeMode"].split("\n")[0] % "Never"],
            ),
            (
                ("device.axisY", "3"),
                [
                    "  with [device] axisX = 3:",
                    "  invalid: written, it would make the driver show this box and not open:",
                    "    box caption: " + wt.CONFIG_CAPTION,
                    box + T["kIdenticalAxes"],
                    box + "Problem in file " + path,
                ],
            ),
            (("port.name", "COM4", "device.number", "100"), [box + "Problem in file " + path]),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                self.write_bytes(HAND_MADE)
                run = self.stagecheck("config", "set", *args)
                self.assertEqual(run.status, REJECTED, run)
                self.assertEqual(run.out, "", run)
                refused = 'stagecheck: refused: [%s] %s = "%s"' % (
                    *args[-2].split(".", 1),
                    args[-1],
                )
                said = run.err.splitlines()
                self.assertEqual(said[0], refused, run)
                for line in lines:
                    self.assertIn(line, said, run)
                self.assertEqual(said[-1], "stagecheck: nothing written: %s is unchanged" % path)
                self.assertEqual(self.file_bytes(), HAND_MADE)
                self.assertEqual(os.listdir(self.prefix.config_dir), ["MetaMorph.ini"])

        # No folder yet: a refusal does not create it.
        self.prefix.reset_config()
        run = self.stagecheck("config", "set", "device.number", "0")
        self.assertEqual(run.status, REJECTED, run)
        self.assertFalse(os.path.exists(self.prefix.config_dir))

        for args in (("port.nam", "COM4"), ("port.name",), ("port.name", "A", "port.name", "B")):
            with self.subTest(args=args):
                run = self.stagecheck("config", "set", *args)
                self.assertEqual(run.status, USAGE, run)
                self.assertFalse(os.path.exists(self.prefix.config_dir))

    def test_creates_a_missing_folder_and_file(self):
        run = self.stagecheck("config", "set", "device.number", "7", "port.name", "COM4")
        self.assertEqual(run.status, 0, run)
        folder = self.prefix.config_path_windows.rsplit("\\", 1)[0]
        self.assertEqual(
            run.out.splitlines(),
            [
                "created the folder " + folder,
                "created " + self.prefix.config_path_windows,
                "  [device] number = 7",
                "  [port] name = COM4",
            ],
        )
        self.assertEqual(self.file_bytes(), b"[port]\r\nname=COM4\r\n[device]\r\nnumber=7\r\n")
        run = self.stagecheck("config")
        self.assertEqual(run.status, 0, run)
        view = View(run.text)
        self.assertEqual(
            [view.words(label) for label in LABELS],
            ["ok", "absent", "ok", "absent", "absent", "absent"],
        )

    def test_a_note_when_another_key_is_still_rejected(self):
        self.write_bytes(b"[device]\r\nnumber=100\r\n")
        run = self.stagecheck("config", "set", "port.name", "COM5")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(
            besides_the_port_note(run.err),
            [
                "stagecheck: note: the driver would still reject %s for another key: stagecheck "
                "config tells which" % self.prefix.config_path_windows,
                "  [device] number: " + (T["kBadDeviceNumber"] % 100).replace("\n", " "),
            ],
        )
        self.assertEqual(self.file_bytes(), b"[device]\r\nnumber=100\r\n[port]\r\nname=COM5\r\n")

    def test_every_answer_notes_a_file_the_driver_still_rejects(self):
        # The second [DEVICE] section is not read: the driver writes axisY's default, 1.
        held = b"[device]\r\naxisX=1\r\n[MM]\r\nhome on startup=always\r\n[DEVICE]\r\nAXISY=1\r\n"
        self.write_bytes(held)
        note = [
            "stagecheck: note: the driver would still reject %s for another key: stagecheck "
            "config tells which" % self.prefix.config_path_windows,
            "  [device] axisY: " + T["kIdenticalAxes"],
        ]
        for args, said in (
            (("MM.home on startup", "always"), "unchanged: "),
            (("--check", "MM.home on startup", "never"), "check: would write "),
            (("MM.home on startup", "never"), "updated "),
        ):
            with self.subTest(args=args):
                run = self.stagecheck("config", "set", *args)
                self.assertEqual(run.status, 0, run)
                self.assertIn(said, run.out)
                self.assertEqual(besides_the_port_note(run.err), note, run)
        self.assertEqual(self.stagecheck("config").status, REJECTED)


class ConfigSetFails(ConfigTestCase):
    """A file that cannot be written, or that does not read back as written, is left as it
    was: exit status 6."""

    def test_the_file_is_a_folder(self):
        os.makedirs(self.prefix.config_file)
        run = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertNotWritten(run, "%s is a folder: it cannot be written")
        self.assertEqual(os.listdir(self.prefix.config_file), [])

    def test_another_program_holds_the_file(self):
        self.write_bytes(HAND_MADE)
        with self.file_held_open():
            run = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertNotWritten(
            run, "cannot write %s (another program holds it open)", [DRIVER_CANNOT_OPEN]
        )
        self.assertEqual(self.file_bytes(), HAND_MADE)
        self.assertEqual(os.listdir(self.prefix.config_dir), ["MetaMorph.ini"])

    def test_restored_when_the_file_does_not_read_back_as_written(self):
        mismatch = {"STAGECHECK_TEST_READ_BACK": "COM9"}  # the read-back's test seam
        said = [
            'stagecheck: the profile service reads [port] name back as "COM9", not "COM4"',
            "stagecheck: the file was restored as it was: edit it by hand",
        ]
        self.write_bytes(HAND_MADE)
        run = self.prefix.run_stagecheck("config", "set", "port.name", "COM4", env=mismatch)
        self.assertEqual((run.status, run.out, run.err.splitlines()), (NOT_WRITTEN, "", said))
        self.assertEqual(self.file_bytes(), HAND_MADE)
        self.assertEqual(os.listdir(self.prefix.config_dir), ["MetaMorph.ini"])

        # No file before: none after, and no folder.
        self.prefix.reset_config()
        run = self.prefix.run_stagecheck("config", "set", "port.name", "COM4", env=mismatch)
        self.assertEqual((run.status, run.out, run.err.splitlines()), (NOT_WRITTEN, "", said))
        self.assertFalse(os.path.exists(self.prefix.config_dir))

    def test_detect_write_refuses_a_linked_settings_file(self):
        """detect --write writes through the same writer: a settings file that leads to
        another file is refused, and that file stays as it was."""
        other = os.path.join(self.prefix.root, "other-program.ini")
        with open(other, "wb") as f:
            f.write(b"[other]\r\nkey=value\r\n")
        self.addCleanup(os.remove, other)
        os.makedirs(self.prefix.config_dir, exist_ok=True)
        os.symlink(other, self.prefix.config_file)
        sim = wt.StageSim(
            wt.stage_sim_program(),
            ["--homed", "--log", os.path.join(self.prefix.logs, "sim-linked.jsonl")],
            log_dir=self.prefix.logs,
        )
        self.addCleanup(sim.close)
        self.prefix.map_port("COM3", sim.name)
        run = self.stagecheck("detect", "--write", "--port", "COM3", "--yes", dll=True)
        self.assertEqual(run.status, NOT_WRITTEN, run)
        self.assertIn(
            "stagecheck: refused: %s leads to " % self.prefix.config_path_windows, run.text
        )
        self.assertIn("the driver itself still follows it", run.text)
        self.assertIn("result: the settings were not written", run.text)
        self.assertTrue(os.path.islink(self.prefix.config_file))
        with open(other, "rb") as f:
            self.assertEqual(f.read(), b"[other]\r\nkey=value\r\n")

    def test_held_open_the_check_and_the_write_agree(self):
        """Whatever the holder's sharing (reading only; reading and writing; and deleting,
        which a replacement would pass and after which the driver's open fails): the check
        and the write refuse alike, exit 6, leave nothing beside the file, and config says
        that the driver cannot open it."""
        for access, share in (("r", "r"), ("rw", "rw"), ("r", "rwd")):
            with self.subTest(access=access, share=share):
                self.write_bytes(HAND_MADE)
                with self.held_with(access, share):
                    check = self.stagecheck("config", "set", "--check", "port.name", "COM4")
                    run = self.stagecheck("config", "set", "port.name", "COM4")
                    view = self.stagecheck("config")
                for r in (check, run):
                    self.assertNotWritten(
                        r, "cannot write %s (another program holds it open)", [DRIVER_CANNOT_OPEN]
                    )
                self.assertEqual(self.file_bytes(), HAND_MADE)
                self.assertEqual(os.listdir(self.prefix.config_dir), ["MetaMorph.ini"])
                self.assertEqual(view.status, REJECTED, view.text)
                self.assertIn(
                    "the driver cannot open it for reading and writing (another program holds "
                    "it open)",
                    view.text,
                )

    @contextlib.contextmanager
    def held_with(self, access, share):
        """The settings file held open by a Windows program (file_holder.exe) with `access`
        ("r", "rw") and `share` (letters r, w, d) for the time of the block."""
        holder = os.path.join(os.path.dirname(wt.options().host), "file_holder.exe")
        out_path = os.path.join(self.prefix.logs, "file_holder.out")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen(
                ["wine", holder, self.prefix.config_path_windows, access, share],
                env=self.prefix.env,
                stdin=subprocess.PIPE,
                stdout=out,
                stderr=subprocess.DEVNULL,
            )
        try:
            deadline = time.monotonic() + wt.WINE_TIMEOUT
            while True:
                with open(out_path, "rb") as f:
                    said = f.read()
                if said.startswith(b"held"):
                    break
                self.assertIsNone(proc.poll(), said)
                self.assertLess(time.monotonic(), deadline, "the file was not opened")
                time.sleep(0.02)
            yield
        finally:
            proc.stdin.close()
            proc.wait(timeout=wt.WINE_TIMEOUT)

    def assertNotWritten(self, run, why, more=()):
        """Exit status 6, `why` (with the file's path for %s), the lines `more` that go on
        from it and that nothing was written."""
        path = self.prefix.config_path_windows
        self.assertEqual(run.status, NOT_WRITTEN, run)
        self.assertEqual(
            run.err.splitlines(),
            ["stagecheck: " + why % path]
            + [line % path for line in more]
            + ["stagecheck: nothing written: %s is unchanged" % path],
            run,
        )

    @contextlib.contextmanager
    def file_held_open(self):
        """A Windows program holds the settings file open for the time of the block (cmd's
        append redirection for more, which waits for its input to end)."""
        out_path = os.path.join(self.prefix.logs, "holder.out")
        with open(out_path, "wb") as out:
            holder = subprocess.Popen(
                ["wine", "cmd", "/c", "more", ">>", "MetaMorph.ini"],
                cwd=self.prefix.config_dir,
                env=self.prefix.env,
                stdin=subprocess.PIPE,
                stdout=out,
                stderr=out,
            )
        try:
            deadline = time.monotonic() + wt.WINE_TIMEOUT
            while not held_open(self.prefix.config_file):
                self.assertIsNone(holder.poll(), "the holder ended")
                self.assertLess(time.monotonic(), deadline, "the file was not opened")
                time.sleep(0.02)
            yield
        finally:
            holder.stdin.close()
            holder.wait(timeout=wt.WINE_TIMEOUT)


def held_open(path):
    """True when a process (for a Wine program: its wineserver) has the file open."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
            if any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) == path for fd in fds):
                return True
        except OSError:
            continue  # a process that ended, or one that is not ours to see
    return False


DRIVER_CANNOT_OPEN = (
    '  while it does, the driver cannot open the file either: it shows "%s"'
    % T["kCannotAccessConfig"]
)


def outside_state(drive, own):
    """What every file of the drive outside the folder `own` (the user's profile) holds: the
    Windows folder's by name, size and time; every other file by its SHA-256."""
    state = {}
    for top, folders, files in os.walk(drive):
        if top == own or top.startswith(own + os.sep):
            folders[:] = []
            continue
        folders[:] = [f for f in folders if os.path.join(top, f) != own]
        for name in files:
            path = os.path.join(top, name)
            if os.path.islink(path) or not os.path.isfile(path):
                state[path] = os.path.islink(path) and os.readlink(path)
            elif path.startswith(os.path.join(drive, "windows") + os.sep):
                st = os.stat(path)
                state[path] = (st.st_size, st.st_mtime_ns)
            else:
                with open(path, "rb") as f:
                    state[path] = hashlib.sha256(f.read()).hexdigest()
    return state


PROFILE_LIST = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList"
MACHINE_KEY = r"HKLM\Software\Ondak Technologies\Stage Driver\Machine settings"
RECEIVED_KEY = r"HKCU\Software\Ondak Technologies\Stage Driver\Machine settings received"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"


@contextlib.contextmanager
def watched(folders):
    """Yields a list that, after the block, holds every (folder, name, event) that created,
    changed, removed, renamed or closed after writing something directly in `folders`
    (inotify: even a file that was gone again at once)."""
    import ctypes
    import struct

    libc = ctypes.CDLL(None, use_errno=True)
    # IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE
    mask = 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x100 | 0x200
    fd = libc.inotify_init1(os.O_NONBLOCK)
    assert fd >= 0, os.strerror(ctypes.get_errno())
    names = {}
    seen = []
    try:
        for folder in folders:
            wd = libc.inotify_add_watch(fd, folder.encode(), mask)
            assert wd >= 0, "%s: %s" % (folder, os.strerror(ctypes.get_errno()))
            names[wd] = folder
        yield seen
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
        at = 0
        while at < len(data):
            wd, event, _, size = struct.unpack_from("iIII", data, at)
            name = data[at + 16 : at + 16 + size].rstrip(b"\0").decode(errors="replace")
            seen.append((names.get(wd), name, hex(event)))
            at += 16 + size
    finally:
        os.close(fd)


ACTIVE_SETUP_KEY = (
    r"HKLM\Software\Microsoft\Active Setup\Installed Components"
    r"\{B86DD007-B305-4A1D-93E0-377BFF5FA45C}"
)


class AllUsers(ConfigTestCase):
    """Settings for every user of a PC: the prefix's own user, two more profiles and the
    default profile that new accounts are made from."""

    @classmethod
    def setUpClass(cls):
        prefix = wt.shared_prefix()
        users = os.path.join(prefix.path, "drive_c", "users")
        cls.folders = {}
        for sid, name in (("S-1-5-21-7-7-7-1001", "ana"), ("S-1-5-21-7-7-7-1002", "ben")):
            prefix.reg_add(PROFILE_LIST + "\\" + sid, "ProfileImagePath", "C:\\users\\" + name)
            cls.folders[name] = os.path.join(users, name)
        prefix.reg_add(PROFILE_LIST, "Default", "%SystemDrive%\\users\\Default", "REG_EXPAND_SZ")
        cls.folders["Default"] = os.path.join(users, "Default")
        cls.folders[prefix.user] = os.path.join(users, prefix.user)
        for folder in cls.folders.values():
            os.makedirs(os.path.join(folder, "AppData", "Roaming"), exist_ok=True)

    def ini(self, name):
        return os.path.join(
            self.folders[name], "AppData", "Roaming", "Ondak Technologies", "MetaMorph.ini"
        )

    def setUp(self):
        super().setUp()
        for name in self.folders:
            shutil.rmtree(os.path.dirname(self.ini(name)), ignore_errors=True)

    def contents(self):
        out = {}
        for name in self.folders:
            if os.path.exists(self.ini(name)):
                with open(self.ini(name), "rb") as f:
                    out[name] = f.read()
        return out

    def machine(self):
        """The machine settings' key and the Active Setup entry's Version, as reg shows them."""
        out = {}
        for key in (MACHINE_KEY, ACTIVE_SETUP_KEY):
            code, text = self.prefix.run(["wine", "reg", "query", key], "reg-query")
            out[key] = text if code == 0 else None
        return out

    def forget_received(self):
        """This user's record of what it received, as a user who never took them has none."""
        self.prefix.run(["wine", "reg", "delete", RECEIVED_KEY, "/f"], "reg-delete")

    def test_stored_for_the_pc_and_written_only_into_the_users_own_file(self):
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", MACHINE_KEY, "/f"], "reg")
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", ACTIVE_SETUP_KEY, "/f"], "reg")
        self.addCleanup(self.forget_received)
        os.makedirs(os.path.dirname(self.ini("ana")))
        with open(self.ini("ana"), "wb") as f:
            f.write(HAND_MADE)
        args = ("config", "set", "--all-users", "port.name", "COM4", "device.number", "12")

        # --check judges as the store would, and stores nothing.
        run = self.stagecheck(*args[:2], "--check", *args[2:])
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("check: nothing written", run.text)
        run = self.stagecheck("config", "set", "--all-users", "--check", "device.number", "100")
        self.assertEqual(run.status, REJECTED, run.text)
        self.assertIn("nothing stored: the machine settings of this PC are unchanged", run.text)
        self.assertEqual(list(self.contents()), ["ana"])
        self.assertIsNone(self.machine()[MACHINE_KEY])

        # Stored once for the PC, and applied to the running user's own file only.
        run = self.stagecheck(*args)
        self.assertEqual(run.status, 0, run.text)
        self.assertIn(
            "stored as the machine settings of this PC (number 1): port.name = COM4, "
            "device.number = 12",
            run.text,
        )
        files = self.contents()
        self.assertEqual(sorted(files), sorted(["ana", self.prefix.user]))
        self.assertEqual(files["ana"], HAND_MADE)
        self.assertEqual(
            files[self.prefix.user], b"[port]\r\nname=COM4\r\n[device]\r\nnumber=12\r\n"
        )
        self.assertEqual(run.text.count("note: COM4 is not present"), 1, run.text)
        stored = self.machine()
        self.assertIn("0x1", stored[MACHINE_KEY])
        self.assertIn("1,0,0,0", stored[ACTIVE_SETUP_KEY])

        # Again: nothing changes, the number stays.
        run = self.stagecheck(*args)
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("unchanged: the machine settings of this PC (number 1)", run.text)
        self.assertEqual(self.contents(), files)

        # config --all-users reads each profile's file: a line per profile.
        run = self.stagecheck("config", "--all-users")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn(
            "machine settings of this PC (number 1): port.name = COM4, device.number = 12",
            run.text,
        )
        self.assertIn(
            'profile C:\\users\\ana: does not hold them yet: port.name "COM3", device.number "7"',
            run.text,
        )
        self.assertIn(
            "profile C:\\users\\ben: no settings file yet: it takes them at the user's next "
            "sign-in",
            run.text,
        )
        self.assertIn(
            "profile C:\\users\\%s: holds the machine settings (number 1)" % self.prefix.user,
            run.text,
        )
        self.assertNotIn("used:", run.text)
        os.makedirs(os.path.dirname(self.ini("ben")))
        with open(self.ini("ben"), "wb") as f:
            f.write(b"[device]\r\naxisX=3\r\naxisY=3\r\n")
        run = self.stagecheck("config", "--all-users", "--verbose")
        self.assertEqual(run.status, REJECTED, run.text)
        self.assertEqual(
            run.text.count("for this profile the driver would reject these settings"), 1
        )
        self.assertIn("reject the settings of 1 of 4 profiles", run.text)
        shutil.rmtree(os.path.dirname(self.ini("ben")))
        self.assertEqual(self.contents(), files)

        # A change: the number and the Active Setup entry's Version grow.
        run = self.stagecheck("config", "set", "--all-users", "device.number", "13")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("(number 2)", run.text)
        self.assertIn("2,0,0,0", self.machine()[ACTIVE_SETUP_KEY])

    def test_each_user_is_reminded_until_they_take_them(self):
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", MACHINE_KEY, "/f"], "reg")
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", ACTIVE_SETUP_KEY, "/f"], "reg")
        self.addCleanup(self.forget_received)
        run = self.stagecheck("config", "set", "--all-users", "port.name", "COM4")
        self.assertEqual(run.status, 0, run.text)
        own = self.ini(self.prefix.user)
        # This user changes the port afterwards: it is theirs, no reminder.
        run = self.stagecheck("config", "set", "port.name", "COM5")
        self.assertEqual(run.status, 0, run.text)
        self.assertNotIn("machine settings", self.stagecheck("config").text)

        # A user who has not received them: one line, which values and how to take them.
        self.forget_received()
        run = self.stagecheck("config")
        reminder = [line for line in run.lines if "machine settings" in line]
        self.assertEqual(
            reminder,
            [
                "note: the machine settings of this PC (number 1) are not yet in your settings "
                'file: port.name = "COM4" (yours: "COM5"); take them with "stagecheck config set '
                '--from-machine" or the window\'s "Take this PC\'s settings"'
            ],
            run.text,
        )
        with open(own, "rb") as f:
            before = f.read()
        run = self.stagecheck("config", "set", "--from-machine")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("the machine settings of this PC (number 1) applied:", run.text)
        with open(own, "rb") as f:
            self.assertEqual(f.read(), before.replace(b"COM5", b"COM4"))
        self.assertNotIn("machine settings", self.stagecheck("config").text)
        # Taken again: the file holds them, nothing is written.
        mtime = os.stat(own).st_mtime_ns
        run = self.stagecheck("config", "set", "--from-machine")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("holds the machine settings (number 1) already: nothing written", run.text)
        self.assertEqual(os.stat(own).st_mtime_ns, mtime)

        run = self.stagecheck("config", "set", "--from-machine", "port.name", "COM4")
        self.assertEqual(run.status, USAGE, run.text)
        self.assertIn("--from-machine goes with config set alone", run.text)

    def test_detect_stores_what_it_found_for_every_user(self):
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", MACHINE_KEY, "/f"], "reg")
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", ACTIVE_SETUP_KEY, "/f"], "reg")
        self.addCleanup(self.forget_received)
        sim = wt.StageSim(
            wt.stage_sim_program(),
            ["--homed", "--log", os.path.join(self.prefix.logs, "sim-all-users.jsonl")],
            log_dir=self.prefix.logs,
        )
        self.addCleanup(sim.close)
        self.prefix.map_port("COM3", sim.name)
        run = self.stagecheck(
            "detect", "--write", "--all-users", "--port", "COM3", "--yes", dll=True
        )
        self.assertEqual(run.status, 0, run)
        self.assertIn("stored as the machine settings of this PC (number 1)", run.text)
        found = (
            b"[port]\r\nname=COM3\r\nbaudrate=115200\r\n[device]\r\nnumber=1\r\naxisX=2\r\n"
            b"axisY=1\r\n"
        )
        # Only this user's own file; the proving open of its driver wrote the homing key.
        self.assertEqual(
            self.contents(),
            {self.prefix.user: found + b"[MM]\r\nhome on startup=if necessary\r\n"},
        )

    def test_another_profiles_link_is_not_followed(self):
        """config --all-users reads no other profile's file through a link: a settings folder
        or file that leads elsewhere is named, not read."""
        secret = os.path.join(self.prefix.path, "drive_c", "ProgramData", "secret.ini")
        with open(secret, "wb") as f:
            f.write(b"[port]\r\nname=COM7\r\n[device]\r\nnumber=42\r\n")
        self.addCleanup(os.remove, secret)
        os.makedirs(os.path.dirname(self.ini("ana")))
        os.symlink(secret, self.ini("ana"))
        os.symlink(os.path.dirname(secret), os.path.dirname(self.ini("ben")))
        self.addCleanup(os.remove, os.path.dirname(self.ini("ben")))
        # A line per profile, and each one's verdicts.
        run = self.stagecheck("config", "--all-users")
        self.assertEqual(run.status, 0, run.text)
        self.assertEqual(run.text.count(": a link: not followed ("), 2, run.text)
        self.assertNotIn("COM7", run.text)
        run = self.stagecheck("config", "--all-users", "--verbose")
        self.assertEqual(run.status, REJECTED, run.text)
        self.assertEqual(run.text.count("  a link: not followed ("), 2, run.text)
        self.assertIn("MetaMorph.ini leads to C:\\ProgramData\\secret.ini (a link))", run.text)
        self.assertIn("Ondak Technologies is a link (a reparse point", run.text)
        self.assertNotIn("COM7", run.text)
        self.assertNotIn('"42"', run.text)

    def test_verbose_creates_and_opens_for_writing_nothing_in_another_profile(self):
        """config --all-users --verbose asks the system nothing with its own rights below
        another user's profile: no file of an unforeseeable name made and gone in a folder
        where that user's file is missing, no open for writing of that user's file."""
        os.makedirs(os.path.dirname(self.ini("ana")))
        with open(self.ini("ana"), "wb") as f:
            f.write(HAND_MADE)
        os.makedirs(os.path.dirname(self.ini("ben")))
        folders = [
            os.path.dirname(self.ini("ana")),
            os.path.dirname(self.ini("ben")),
            os.path.join(self.folders["Default"], "AppData", "Roaming"),
        ]
        with watched(folders) as seen:
            run = self.stagecheck("config", "--all-users", "--verbose")
        self.assertEqual(seen, [], run.text)
        self.assertEqual(run.text.count("  exists: no: the driver creates it"), 3, run.text)
        self.assertEqual(self.contents(), {"ana": HAND_MADE})

    def test_each_users_own_apply_with_a_prepared_profile_writes_only_there(self):
        """The four preparations of profile_traps, each user's own --apply-machine-settings
        (the Active Setup entry's program) and config set --from-machine, as that user
        (their application-data folder is the prefix's): the links are refused with what
        was found, nothing outside the users' profiles is created, changed or removed, no
        protected text reaches a user's file, and the reason is shown at the next start of a
        tool; the old fixed temporary name is no longer used, so that user gets the values."""
        for key in (MACHINE_KEY, ACTIVE_SETUP_KEY):
            self.addCleanup(self.prefix.run, ["wine", "reg", "delete", key, "/f"], "reg")
        self.addCleanup(self.forget_received)
        traps = profile_traps.Traps(self.prefix)
        self.addCleanup(traps.remove)
        traps.prepare()
        drive = os.path.join(self.prefix.path, "drive_c")
        run = self.stagecheck("config", "set", "--all-users", "port.name", "COM4")
        self.assertEqual(run.status, 0, run.text)
        setup = os.path.join(os.path.dirname(self.prefix.host), "OndakStageSetup.exe")
        own = "C:\\users\\%s\\AppData\\Roaming" % self.prefix.user
        for key, kind in (("User Shell Folders", "REG_EXPAND_SZ"), ("Shell Folders", "REG_SZ")):
            self.addCleanup(self.prefix.reg_add, SHELL_FOLDERS + key, "AppData", own, kind)

        def as_user(name):
            roaming = "C:\\users\\%s\\AppData\\Roaming" % name
            for key, kind in (
                ("User Shell Folders", "REG_EXPAND_SZ"),
                ("Shell Folders", "REG_SZ"),
            ):
                self.prefix.reg_add(SHELL_FOLDERS + key, "AppData", roaming, kind)
            self.forget_received()

        amy = os.path.join(traps.users, "amy", *profile_traps.SETTINGS)
        os.makedirs(amy)
        self.addCleanup(shutil.rmtree, os.path.join(traps.users, "amy"), True)
        with open(os.path.join(amy, "MetaMorph.ini"), "wb") as f:
            f.write(HAND_MADE)
        folder = "C:\\users\\%s\\AppData\\Roaming\\Ondak Technologies"
        cases = (
            ("eve1", folder % "eve1" + " is a link (a reparse point"),
            ("eve2", None),
            ("eve3", folder % "eve3" + "\\MetaMorph.ini leads to C:\\ProgramData\\Vault"),
            ("eve4", folder % "eve4" + "\\MetaMorph.ini leads to C:\\users\\eve4\\mine.txt"),
            ("amy", None),
        )
        users = os.path.join(drive, "users")
        for name, found in cases:
            with self.subTest(name):
                as_user(name)
                outside = outside_state(drive, users)
                apply_run = self.prefix.run(["wine", setup, "--apply-machine-settings"], "apply")
                if found is None and name in traps.before["links"]:
                    # Its own settings file made beside the old fixed temporary name.
                    links = dict(traps.before["links"])
                    links[name] = sorted(links[name] + ["MetaMorph.ini"])
                    self.assertEqual(traps.state()["links"], links)
                    traps.before["links"] = links
                traps.untouched(self, name + "'s apply")
                self.assertEqual(outside_state(drive, users), outside, name)
                note = [
                    line
                    for line in self.stagecheck("config").lines
                    if line.startswith("note: the machine")
                ]
                taken = self.stagecheck("config", "set", "--from-machine")
                traps.untouched(self, name + "'s config set --from-machine")
                self.assertEqual(outside_state(drive, users), outside, name)
                if found is None:
                    self.assertEqual((apply_run[0], taken.status), (0, 0), taken.text)
                    self.assertEqual(note, [])
                    path = os.path.join(traps.users, name, *profile_traps.SETTINGS)
                    with open(os.path.join(path, "MetaMorph.ini"), "rb") as f:
                        self.assertIn(b"COM4", f.read())
                    continue
                self.assertEqual(apply_run[0], NOT_WRITTEN, name)
                (line,) = note
                self.assertIn("(number 1) could not be applied to your settings file: ", line)
                self.assertIn("refused: " + found, line)
                self.assertEqual(taken.status, NOT_WRITTEN, taken.text)
                self.assertIn("stagecheck: refused: " + found, taken.text)
                self.assertIn("the driver itself still follows it", taken.text)
                self.assertIn("nothing written", taken.text)
        with open(os.path.join(amy, "MetaMorph.ini"), "rb") as f:
            self.assertEqual(f.read(), HAND_MADE.replace(b"name = COM3", b"name = COM4"))
        self.assertEqual(
            sorted(os.listdir(traps.settings_folder("eve2"))),
            ["MetaMorph.ini", "MetaMorph.ini.stagecheck-new"],
        )

    def test_a_stale_entry_and_a_redirected_folder(self):
        # An entry whose folder was deleted is left out, and said so; the user who runs it
        # gets the file that user's driver reads, in the redirected application-data folder.
        stale = PROFILE_LIST + "\\S-1-5-21-7-7-7-1003"
        self.prefix.reg_add(stale, "ProfileImagePath", "C:\\users\\gone")
        self.addCleanup(self.prefix.run, ["wine", "reg", "delete", stale, "/f"], "reg-delete")
        shell = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
        own = "C:\\users\\%s\\" % self.prefix.user
        for key, kind, back in (
            ("User Shell Folders", "REG_EXPAND_SZ", "%USERPROFILE%\\AppData\\Roaming"),
            ("Shell Folders", "REG_SZ", own + "AppData\\Roaming"),
        ):
            self.prefix.reg_add(shell + key, "AppData", own + "Redirected", kind)
            self.addCleanup(self.prefix.reg_add, shell + key, "AppData", back, kind)
        redirected = os.path.join(self.folders[self.prefix.user], "Redirected")
        os.makedirs(redirected, exist_ok=True)
        self.addCleanup(shutil.rmtree, redirected, ignore_errors=True)
        run = self.stagecheck("config", "--all-users")
        self.assertIn(
            "user profiles and the default profile; "
            "left out, their folders do not exist: C:\\users\\gone (--verbose",
            run.text,
        )
        run = self.stagecheck("config", "set", "device.number", "12")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("created %sRedirected\\Ondak Technologies\\MetaMorph.ini" % own, run.text)
        self.assertFalse(os.path.exists(self.ini(self.prefix.user)))
        with open(os.path.join(redirected, "Ondak Technologies", "MetaMorph.ini"), "rb") as f:
            self.assertEqual(f.read(), b"[device]\r\nnumber=12\r\n")

    def test_a_refused_value_stores_nothing_and_says_why_once(self):
        os.makedirs(os.path.dirname(self.ini("ben")))
        with open(self.ini("ben"), "wb") as f:
            f.write(b"[device]\r\naxisY=3\r\n")
        run = self.stagecheck(
            "config", "set", "--all-users", "device.axisX", "3", "device.axisY", "3"
        )
        self.assertEqual(run.status, REJECTED, run.text)
        self.assertEqual(run.text.count("refused: [device] axisX"), 1, run.text)
        self.assertIn("nothing stored: the machine settings of this PC are unchanged", run.text)
        self.assertEqual(self.contents(), {"ben": b"[device]\r\naxisY=3\r\n"})
        self.assertIsNone(self.machine()[MACHINE_KEY])


class Mistakes(ConfigTestCase):
    def test_a_misspelled_key_is_named_with_the_fix(self):
        self.prefix.write_ini(
            "[port]\r\nname=COM3\r\n[MM]\r\nhome on start-up=never\r\n[Stage]\r\nx=1\r\n"
        )
        run = self.stagecheck("config")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn(
            "not read: [MM] home on start-up: not read by the driver: did you mean [MM] home on "
            "startup?\n  [MM] home on startup is absent, so the driver uses and writes its "
            'default "if necessary" instead: the stage is homed at the open whenever the '
            'controller reports that it needs homing. Fix: rename the line to "home on startup" '
            "in [MM].\n",
            run.text,
        )
        self.assertIn(
            "not read: [Stage]: not read by the driver: it reads only [port], [device] and [MM]",
            run.text,
        )
        self.assertIn("but 2 lines of the file are not read", run.text)

    def test_a_port_name_the_driver_opens_as_another(self):
        self.write_bytes(b"\xff\xfe" + "[port]\r\nname=COM\u0137\r\n".encode("utf-16-le"))
        run = self.stagecheck("config")
        view = View(run.text)
        self.assertEqual(view.keys["[port] name"]["used"], "COM7", run.text)
        self.assertIn(
            "opens another port: the driver keeps only the low byte of each character of the "
            "name and opens COM7, not COM\u0137",
            view.keys["[port] name"]["verdicts"],
        )

    def test_a_file_where_the_folder_belongs(self):
        os.makedirs(self.prefix.roaming, exist_ok=True)
        with open(self.prefix.config_dir, "wb") as f:
            f.write(b"")
        self.addCleanup(os.remove, self.prefix.config_dir)
        run = self.stagecheck("config")
        self.assertEqual(run.status, REJECTED, run.text)
        box = T["kCannotAccessConfig"] % self.prefix.config_path_windows
        self.assertIn(
            "the driver cannot create it (a file, not a folder, has the folder's name)", run.text
        )
        self.assertIn("box caption: none (the platform's default)\n    box | %s\n" % box, run.text)
        run = self.stagecheck("open", dll=True)
        self.assertIn("[box] | %s\n" % box, run.text)

    def test_open_says_which_stored_text_the_driver_replaced(self):
        self.prefix.write_ini("[port]\r\nname=COM5\r\n[device]\r\nnumber=twelve\r\n")
        self.prefix.map_port("COM5", os.path.join(self.prefix.root, "no-port"))
        os.makedirs(os.path.join(self.prefix.root, "no-port"), exist_ok=True)
        run = self.stagecheck("config")
        self.assertIn('replaces "twelve" with 1', run.text)
        run = self.stagecheck("open", dll=True)
        self.assertIn(
            "note: the settings file was changed: [device] number: the driver replaces "
            '"twelve" with 1 (it reads as 0, which counts as missing)',
            run.text,
        )
        self.assertIn(b"number=1\r\n", self.file_bytes())

    def test_the_rewrite_of_a_default_is_what_config_and_open_foretell(self):
        # The driver writes the default over "+0": the profile service rewrites the rest.
        self.write_bytes(b"[port]\nname=COM5\nbaudrate= 9600\n\n[device]\nnumber=+0\n")
        self.prefix.map_port("COM5", os.path.join(self.prefix.root, "no-port"))
        os.makedirs(os.path.join(self.prefix.root, "no-port"), exist_ok=True)
        said = (
            "the driver's write of a default rewrites the whole file through the profile "
            "service (as Wine does it; Windows may keep the other lines as they stand): 1 line "
            'loses its blanks ("baudrate= 9600" becomes "baudrate=9600"), 1 blank line is '
            "dropped and every line end becomes CR LF"
        )
        self.assertIn("note: " + said, self.stagecheck("config").text)
        run = self.stagecheck("open", dll=True)
        self.assertIn("note: the settings file was changed: " + said, run.text)
        rewritten = b"[port]\r\nname=COM5\r\nbaudrate=9600\r\n[device]\r\nnumber=1\r\n"
        self.assertTrue(self.file_bytes().startswith(rewritten), self.file_bytes())
        # As the service writes it, nothing more is said.
        self.assertNotIn("rewrites the whole file", self.stagecheck("config").text)

    def test_refuses_what_cannot_name_a_port(self):
        self.write_bytes(HAND_MADE)
        for name, why in (
            ("COM 3", 'a port name has no blanks: "COM3", not "COM 3"'),
            ("3", "not the name of a port"),
            ("COM3:", "a port name has no colon"),
            ("COM\u0137", "opens COM7, not COM\u0137"),
            (
                '"COM4"',
                "the profile service drops the quotes around a value: the driver would "
                'read "COM4"',
            ),
            ("'COM4'", "the profile service drops the quotes around a value"),
            (
                " COM4",
                "the profile service drops the blanks around a value: the driver would "
                'read "COM4"',
            ),
            ('"', "not the name of a port"),  # one quote character is no pair of quotes
        ):
            with self.subTest(name=name):
                run = self.stagecheck("config", "set", "port.name", name)
                self.assertEqual(run.status, REJECTED, run.text)
                self.assertIn(why, run.text)
                self.assertIn("nothing written", run.text)
                self.assertEqual(self.file_bytes(), HAND_MADE)
        # A port this PC does not have is written, with a warning.
        run = self.stagecheck("config", "set", "port.name", "COM9")
        self.assertEqual(run.status, 0, run.text)
        self.assertIn("note: COM9 is not present on this PC now", run.text)

    def test_a_read_only_file_is_refused_and_stays_so(self):
        self.write_bytes(HAND_MADE)
        os.chmod(self.prefix.config_file, 0o444)
        self.addCleanup(os.chmod, self.prefix.config_file, 0o644)
        run = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertEqual(run.status, NOT_WRITTEN, run.text)
        self.assertIn("the file is read-only: clear the attribute", run.text)
        self.assertIn("nothing written", run.text)
        self.assertEqual(self.file_bytes(), HAND_MADE)
        self.assertEqual(os.stat(self.prefix.config_file).st_mode & 0o777, 0o444)


@unittest.skipUnless(
    os.geteuid() == 0 and shutil.which("runuser"), "needs root to run a prefix as another user"
)
class AsAnOrdinaryUser(unittest.TestCase):
    """As root, Wine writes over a read-only file and into any folder: these run stagecheck
    as the user nobody, in a prefix of its own, where Windows' refusals hold."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="ondak-nobody-")
        cls.prefix = os.path.join(cls.root, "prefix")
        os.makedirs(os.path.join(cls.root, "home"))
        for path in (cls.root, os.path.join(cls.root, "home")):
            os.chown(path, 65534, 65534)
        cls.vars = {
            "HOME": os.path.join(cls.root, "home"),
            "WINEPREFIX": cls.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=d",
        }
        cls.env = ["env", *("%s=%s" % kv for kv in cls.vars.items())]
        cls.wine("wineboot", "-i")
        cls.ini = os.path.join(
            cls.prefix, "drive_c", "users", "nobody", "AppData", "Roaming", "Ondak Technologies"
        )

    @classmethod
    def tearDownClass(cls):
        cls.wine("wineserver", "-k")
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def wine(cls, *argv):
        """Runs a program of the prefix as nobody; (exit status, its output)."""
        out_path = os.path.join(cls.root, "out-%d.txt" % time.monotonic_ns())
        with open(out_path, "wb") as out:
            proc = subprocess.run(
                ["runuser", "-u", "nobody", "--", *cls.env, *argv],
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                timeout=wt.BOOT_TIMEOUT,
            )
        with open(out_path, encoding="utf-8", errors="replace") as f:
            return proc.returncode, f.read()

    def stagecheck(self, *args):
        """Runs stagecheck.exe as nobody (winekit's run_stagecheck); (exit status, its output)."""
        run = wt.shared_prefix().run_stagecheck(*args, user="nobody", env=self.vars)
        return run.status, run.text

    def write_own_file(self, data, mode):
        self.wine("mkdir", "-p", self.ini)
        path = os.path.join(self.ini, "MetaMorph.ini")
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, 65534, 65534)
        os.chmod(path, mode)
        return path

    def test_a_read_only_file_is_refused_and_stays_read_only(self):
        path = self.write_own_file(HAND_MADE, 0o444)
        code, out = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertEqual(code, NOT_WRITTEN, out)
        self.assertIn("the file is read-only: clear the attribute", out)
        self.assertIn("nothing written", out)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), HAND_MADE)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o444)

    def test_a_file_that_cannot_be_read_is_not_taken_for_an_empty_one(self):
        path = self.write_own_file(HAND_MADE, 0o000)
        self.addCleanup(os.chmod, path, 0o644)
        code, out = self.stagecheck("config", "set", "port.name", "COM4")
        self.assertEqual(code, NOT_WRITTEN, out)
        windows = "C:\\users\\nobody\\AppData\\Roaming\\Ondak Technologies\\MetaMorph.ini"
        self.assertIn("stagecheck: cannot read %s (access denied)" % windows, out)
        self.assertIn("nothing written", out)
        code, out = self.stagecheck("config")
        self.assertEqual(code, REJECTED, out)
        self.assertIn("the driver cannot open it for reading and writing (access denied)", out)
        os.chmod(path, 0o644)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), HAND_MADE)

    def test_settings_folder_trouble_config_predicts_the_drivers_box(self):
        shutil.rmtree(self.ini, ignore_errors=True)
        roaming = os.path.dirname(self.ini)
        windows = "C:\\users\\nobody\\AppData\\Roaming\\Ondak Technologies"
        # A folder that nobody may not create files in; then an app-data folder that nobody
        # may not create the folder in.
        os.makedirs(self.ini)
        code, out = self.stagecheck("config")
        self.assertEqual(code, REJECTED, out)
        self.assertIn("no file can be created in its folder: access denied", out)
        self.assertIn("box | " + T["kCannotAccessConfig"] % (windows + "\\MetaMorph.ini"), out)
        os.rmdir(self.ini)
        os.chown(roaming, 0, 0)
        self.addCleanup(os.chown, roaming, 65534, 65534)
        code, out = self.stagecheck("config")
        self.assertEqual(code, REJECTED, out)
        self.assertIn("its folder cannot be created: access denied", out)
        self.assertIn("box | " + T["kCannotCreateFolder"] % windows, out)
        self.assertFalse(os.path.exists(self.ini))

    def test_links_in_the_users_own_profile_write_nothing_elsewhere(self):
        """Four preparations an ordinary user can make in their own profile with links (Wine's
        symbolic links stand for a junction and an object-manager link on Windows), then
        that user's config set and its --check: nothing outside the profile is created,
        changed or removed, no protected text reaches the user's file, and the refusal says
        what it found (exit 6)."""
        drive = os.path.join(self.prefix, "drive_c")
        system = os.path.join(drive, "windows", "system32")
        startup = os.path.join(
            drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "StartUp"
        )
        protected = os.path.join(drive, "ProgramData", "Protected")
        os.makedirs(protected, exist_ok=True)
        os.makedirs(startup, exist_ok=True)
        secret = os.path.join(protected, "secret.ini")
        config = os.path.join(protected, "config.ini")
        with open(secret, "wb") as f:
            f.write(b"[port]\r\nname=COM7\r\npassword=hunter2\r\n")
        with open(config, "wb") as f:
            f.write(b"[other program]\r\nkey=value\r\n")
        # (Wine's Documents is a link to the Unix user's home.)
        own_text = os.path.join(drive, "users", "nobody", "Documents", "notes.txt")
        self.wine("mkdir", "-p", os.path.dirname(own_text))
        with open(own_text, "wb") as f:
            f.write(b"[port]\r\nname=COM3\r\n@echo off\r\n")
        os.chown(own_text, 65534, 65534)
        file = os.path.join(self.ini, "MetaMorph.ini")
        temp = os.path.join(self.ini, "MetaMorph.ini.stagecheck-new")
        windows = "C:\\users\\nobody\\AppData\\Roaming\\Ondak Technologies"

        def prepare_folder():
            os.symlink(system, self.ini)

        def prepare_temp():
            self.write_own_file(HAND_MADE, 0o644)
            os.symlink(config, temp)

        def prepare_file():
            self.wine("mkdir", "-p", self.ini)
            os.symlink(secret, file)

        def prepare_hard_link():
            self.wine("mkdir", "-p", self.ini)
            os.link(secret, file)

        def prepare_startup():
            self.wine("mkdir", "-p", self.ini)
            os.symlink(own_text, file)
            os.symlink(os.path.join(startup, "run.bat"), temp)

        cases = (
            ("folder", prepare_folder, windows + " is a link (a reparse point"),
            ("temp", prepare_temp, None),
            ("file", prepare_file, windows + "\\MetaMorph.ini leads to C:\\ProgramData\\Protected"),
            ("startup", prepare_startup, windows + "\\MetaMorph.ini leads to "),
            ("hard link", prepare_hard_link, windows + "\\MetaMorph.ini has 2 hard links"),
        )
        for name, prepare, found in cases:
            with self.subTest(name):
                if os.path.islink(self.ini):
                    os.remove(self.ini)
                shutil.rmtree(self.ini, ignore_errors=True)
                prepare()
                for path in (self.ini, file, temp):
                    if os.path.islink(path):
                        os.lchown(path, 65534, 65534)
                profile = os.path.join(drive, "users", "nobody")
                before = outside_state(drive, profile)
                check = self.stagecheck("config", "set", "--check", "port.name", "COM4")
                code, out = self.stagecheck("config", "set", "port.name", "COM4")
                self.assertEqual(outside_state(drive, profile), before)
                with open(own_text, "rb") as f:
                    self.assertEqual(f.read(), b"[port]\r\nname=COM3\r\n@echo off\r\n")
                if found is None:
                    # The old fixed temporary name is not used: the write goes through.
                    self.assertEqual((check[0], code), (0, 0), out)
                    with open(file, "rb") as f:
                        self.assertIn(b"COM4", f.read())
                    self.assertTrue(os.path.islink(temp))
                    continue
                for c, o in (check, (code, out)):
                    self.assertEqual(c, NOT_WRITTEN, o)
                    self.assertIn("stagecheck: refused: " + found, o)
                    self.assertIn("the driver itself still follows it", o)
                    self.assertIn("nothing written", o)
                if not os.path.islink(self.ini):
                    # Nothing made beside what was prepared.
                    self.assertLessEqual(
                        set(os.listdir(self.ini)),
                        {"MetaMorph.ini", "MetaMorph.ini.stagecheck-new"},
                    )
        self.assertFalse(os.path.exists(os.path.join(startup, "run.bat")))

    def test_a_file_that_cannot_take_the_machine_settings_says_why_at_the_next_start(self):
        for key in (MACHINE_KEY, RECEIVED_KEY, ACTIVE_SETUP_KEY):
            self.addCleanup(self.wine, "wine", "reg", "delete", key, "/f")
        path = self.write_own_file(HAND_MADE, 0o444)
        code, out = self.stagecheck("config", "set", "--all-users", "port.name", "COM4")
        self.assertEqual(code, NOT_WRITTEN, out)
        self.assertIn("stored as the machine settings of this PC (number 1)", out)
        self.assertIn("were not applied to your settings file:", out)
        code, out = self.stagecheck("config")
        (note,) = [line for line in out.splitlines() if line.startswith("note: the machine")]
        self.assertIn("(number 1) could not be applied to your settings file: ", note)
        self.assertIn("the file is read-only", note)
        self.assertIn("once that is mended, take them with", note)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), HAND_MADE)
        # Mended: taken, and the line is gone.
        os.chmod(path, 0o644)
        code, out = self.stagecheck("config", "set", "--from-machine")
        self.assertEqual(code, 0, out)
        code, out = self.stagecheck("config")
        self.assertNotIn("note: the machine", out)

    def test_for_every_user_writes_no_other_profile(self):
        for key in (MACHINE_KEY, RECEIVED_KEY, ACTIVE_SETUP_KEY):
            self.addCleanup(self.wine, "wine", "reg", "delete", key, "/f")
        path = self.write_own_file(HAND_MADE, 0o644)
        # A profile of another user, which nobody may not write.
        other = os.path.join(self.prefix, "drive_c", "users", "ben", "AppData", "Roaming")
        os.makedirs(other, exist_ok=True)
        self.wine(
            "wine",
            "reg",
            "add",
            PROFILE_LIST + "\\S-1-5-21-7-7-7-1002",
            "/v",
            "ProfileImagePath",
            "/d",
            "C:\\users\\ben",
            "/f",
        )
        # Wine's registry has no permissions: on Windows the store is refused to an
        # ordinary user ("access denied: this needs the rights of an administrator").
        code, out = self.stagecheck("config", "set", "--all-users", "port.name", "COM4")
        self.assertEqual(code, 0, out)
        self.assertIn("stored as the machine settings of this PC (number 1)", out)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), HAND_MADE.replace(b"name = COM3", b"name = COM4"))
        self.assertEqual(os.listdir(other), [])


if __name__ == "__main__":
    wt.main(host_help="stagecheck.exe")
