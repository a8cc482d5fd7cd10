#!/usr/bin/env python3
r"""stagecheck ports and detect under Wine, against simulated controllers on ptys.

Usage: test_detect.py --exe build/win32/stagecheck.exe --dll build/win32/Ondak.dll
       [unittest options]

One private Wine prefix. Its ports, mapped before its server starts so that Windows lists
them (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM and QueryDosDevice only show the ports that
Wine's mount manager found at the server's start):
  COM1  a directory             COM2  /dev/null (opens, the line set-up fails)
  COM3  controller A: device 7, 57600 baud, axes 1 and 3 only
  COM4  controller B: device 2, 19200 baud, axes 1-2
  COM6  a device answering every line with garbage
COM5 (a silent device) and COM9 (a controller) exist only during the tests that use them,
as links in the prefix's dosdevices folder, and are reached through --port. (Windows may
list such a name: Wine gives /dev/ttyS0 the lowest COM name that its registry leaves free,
COM5 here; once the link is gone, the port does not open and is no candidate.)
"""

import argparse
import contextlib
import hashlib
import json
import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM_PROGRAM = os.path.join(ROOT, "tools", "stage-sim", "stage-sim")

sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402  (the Wine prefix and the simulator)

EXE = None
DLL = None
PREFIX = None
SIMS = {}  # port -> Sim
OTHER = []  # simulators started by single tests

T = wt.driver_texts()

# Exit statuses of detect.
FOUND, INTERRUPTED, NOTHING, AMBIGUOUS = 0, 3, 7, 8
# The only commands detect may send.
HARMLESS = {"warnings", "get limit.min", "get limit.max"}


class Sim:
    """One simulator process with its own log."""

    def __init__(self, name, *args):
        self.log = os.path.join(PREFIX.logs, "sim-%s.jsonl" % name)
        self.sim = wt.StageSim(
            SIM_PROGRAM, ["--pace", "--log", self.log, *args], log_dir=PREFIX.logs
        )
        self.name = self.sim.name

    def received(self):
        """Every command text received so far ("warnings", "get limit.min", ...)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="ascii") as f:
            lines = [json.loads(line) for line in f]
        return [
            e["text"].rstrip("\n").split(" ", 2)[2] if e["text"].count(" ") >= 2 else e["text"]
            for e in lines
            if e["dir"] == "rx"
        ]

    def close(self):
        self.sim.close()


def setUpModule():
    global PREFIX
    PREFIX = wt.WinePrefix(DLL, EXE, keep=os.environ.get("STAGECHECK_TEST_KEEP") == "1")
    try:
        PREFIX.boot()
        SIMS["COM3"] = Sim(
            "a",
            "--device",
            "7",
            "--baud",
            "57600",
            "--axes",
            "1,3",
            "--axis-limits",
            "3=-20000:20000",
            "--home-time",
            "0.3",
        )
        SIMS["COM4"] = Sim("b", "--device", "2", "--baud", "19200", "--homed")
        SIMS["COM6"] = Sim("garbage", "--garbage")
        folder = os.path.join(PREFIX.root, "not-a-port")
        os.makedirs(folder)
        for port, target in (
            ("COM1", folder),
            ("COM2", "/dev/null"),
            ("COM3", SIMS["COM3"].name),
            ("COM4", SIMS["COM4"].name),
            ("COM6", SIMS["COM6"].name),
        ):
            PREFIX.map_port(port, target)
        PREFIX.restart_server()
    except Exception:
        tearDownModule()
        raise


def tearDownModule():
    for sim in list(SIMS.values()) + OTHER:
        sim.close()
    if PREFIX is not None:
        PREFIX.kill()


def link_port(name, target):
    """A port that opens but that Windows does not list."""
    link = os.path.join(PREFIX.path, "dosdevices", name.lower())
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(target, link)


@contextlib.contextmanager
def port_with(name, *args):
    """A simulator on port `name` (a dosdevices link) for the time of the block."""
    sim = Sim("%s-%d" % (name, len(OTHER)), *args)
    OTHER.append(sim)
    link_port(name, sim.name)
    try:
        yield sim
    finally:
        os.unlink(os.path.join(PREFIX.path, "dosdevices", name.lower()))
        sim.close()


def settings(text=None, **keys):
    """MetaMorph.ini with the keys given (name, baudrate, number, axisX, axisY, home), or
    no file at all."""
    PREFIX.reset_config()
    if text is not None:
        PREFIX.write_ini(text)
        return
    if not keys:
        return
    sections = {"port": {}, "device": {}, "MM": {}}
    for key, value in keys.items():
        section = "port" if key in ("name", "baudrate") else "MM" if key == "home" else "device"
        sections[section]["home on startup" if key == "home" else key] = str(value)
    PREFIX.write_ini({s: k for s, k in sections.items() if k})


def found(run):
    """[(device, port, rate)] in the order reported."""
    return [
        (int(d), p, int(r))
        for d, p, r in re.findall(r"^found: device (\d+) on (\S+) at (\d+) baud$", run.out, re.M)
    ]


def queries(run):
    """The queries sent, without the repeats of the configured pair."""
    sent = int(re.search(r"^searched: (\d+) queries", run.out, re.M).group(1))
    repeats = re.search(r"^of them (\d+) repeats", run.out, re.M)
    return sent - (int(repeats.group(1)) if repeats else 0)


def verdicts_of(run):
    """{port: verdict} from the list at the end, without the figures in brackets."""
    return {
        port: re.sub(r" \[\d+ queries, [\d.]+ s\]$", "", text)
        for port, text in re.findall(r"^  (COM\d+)(?: \(configured\))?: (.*)$", run.out, re.M)
    }


def port_seconds(run):
    return [float(s) for s in re.findall(r"^  COM\d+.*\[\d+ queries, ([\d.]+) s\]$", run.out, re.M)]


def search_seconds(run):
    return float(re.search(r"^searched: \d+ queries in ([\d.]+) s", run.out, re.M).group(1))


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def stagecheck(*args, timeout=120, driver=True, act=None, interrupt_on=None):
    """winekit's run_stagecheck; `driver`: the options of a command that may load the driver
    (ports takes none); `act` and `interrupt_on` act on the run while it goes on. Results go
    to stdout, errors and diagnoses to stderr."""
    options = PREFIX.driver_options() if driver else []
    return PREFIX.run_stagecheck(
        *options, *args, timeout=timeout, act=act, interrupt_on=interrupt_on
    )


def interrupted(test, seen, *args):
    """stagecheck with `args`, interrupted (Ctrl+C) once `seen` is on its stdout; the run,
    once `test` has checked that it was interrupted and ended as such."""
    run = stagecheck(*args, driver=False, interrupt_on=seen, timeout=70)
    test.assertIsNotNone(run.after_act, "%r never came\n%s" % (seen, run))
    test.assertEqual(run.status, INTERRUPTED, run)
    return run


def all_sims():
    return list(SIMS.items()) + [(s.name, s) for s in OTHER]


class Harmless(unittest.TestCase):
    """Nothing but the harmless queries reaches any controller during a test (set
    `harmless = False` in a test that lets the driver open)."""

    def setUp(self):
        self.harmless = True
        # By simulator: a pty's name is used again once its simulator has ended.
        self.seen = {id(sim): len(sim.received()) for _, sim in all_sims()}

    def tearDown(self):
        if not self.harmless:
            return
        for port, sim in all_sims():
            sent = set(sim.received()[self.seen.get(id(sim), 0) :]) - HARMLESS
            self.assertEqual(sent, set(), "%s received %s" % (port, sorted(sent)))


class Ports(unittest.TestCase):
    def test_lists_each_port_with_its_state(self):
        seen = [len(sim.received()) for _, sim in all_sims()]
        run = stagecheck("ports", driver=False)
        self.assertEqual(run.status, 0, run.out)
        rows = dict(re.findall(r"^  (COM\d+) +(.*?)   \[", run.out, re.M))
        self.assertLessEqual({"COM1", "COM2", "COM3", "COM4", "COM6"}, set(rows), run.out)
        self.assertEqual(
            {p for p, state in rows.items() if state == "free"}, {"COM3", "COM4", "COM6"}, run.out
        )
        self.assertEqual(rows["COM3"], "free")
        self.assertEqual(rows["COM6"], "free")
        self.assertTrue(rows["COM1"].startswith("present, but not usable"), run.out)
        self.assertTrue(rows["COM2"].startswith("present, but not usable"), run.out)
        # Both sources know each mapped port.
        self.assertRegex(
            run.out, r"COM3 .*\[registry: \\Device\\Serial\d+; device: " r"\\Device\\Serial\d+\]"
        )
        self.assertEqual(
            [len(sim.received()) for _, sim in all_sims()], seen, "ports sends nothing"
        )

    def test_each_adapter_is_named_from_the_device_list(self):
        # Wine's device list is empty: its test seam holds these devices. A device without a
        # friendly name, or of a port that no other source knows, names nothing.
        devices = "com3=USB Serial Port (COM3);COM4=;COM99=Ghost (COM99);COM6=Prolific (COM6)"
        run = PREFIX.run_stagecheck("ports", env={"STAGECHECK_TEST_DEVICES": devices})
        self.assertEqual(run.status, 0, run.out)
        names = dict(re.findall(r"^  (COM\d+) .*\]  (.+)$", run.out, re.M))
        self.assertEqual(names, {"COM3": "USB Serial Port (COM3)", "COM6": "Prolific (COM6)"})
        listed = re.findall(r"^  COM(\d+) ", run.out, re.M)
        self.assertEqual(listed, sorted(listed, key=int), "by number")


class Detect(Harmless):
    def test_each_rate_and_device(self):
        # (controller's rate, its device number, the settings, "warnings" queries asked)
        rows = [
            # One batch of the 99 device numbers at the fastest rate.
            (115200, 1, {}, 99),
            # The configured pair, asked alone first.
            (57600, 7, {"baudrate": 57600, "number": 7}, 1),
            (38400, 3, {"baudrate": 38400}, 99),
            (19200, 99, {"baudrate": 19200, "number": 99}, 1),
            # The configured pair alone, then the other 98 at its rate.
            (9600, 20, {"baudrate": 9600, "number": 5}, 1 + 98),
            # The configured rate is wrong: 12's answer comes garbled in the batch there, the
            # batch is split down to 12, and 12 is asked at the other rates next: the fastest
            # finds it.
            (115200, 12, {"baudrate": 57600}, 298),
        ]
        for rate, device, keys, asked in rows:
            with self.subTest(rate=rate, device=device, settings=keys):
                settings(**keys)
                with port_with("COM9", "--baud", str(rate), "--device", str(device), "--axes", "2"):
                    run = stagecheck("detect", "--first", "--port", "COM9")
                    last = (rate, device) == rows[-1][:2]
                    whole = stagecheck("detect", "--port", "COM9") if last else None
                self.assertEqual(run.status, FOUND, run.out)
                self.assertEqual(found(run), [(device, "COM9", rate)], run.out)
                # Then two range queries for axes 1 and 2 and one for 3-9.
                self.assertEqual(queries(run), asked + 2 * 2 + 7, run.out)
                self.assertIn(
                    "    baudrate=%d\n    [device]\n    number=%d\n" % (rate, device), run.out
                )
                if whole is not None:
                    # Without --first the other device numbers are asked at the rate found
                    # (another controller may share the line), the other rates no more.
                    self.assertEqual(found(whole), [(device, "COM9", rate)], whole.out)
                    self.assertEqual(queries(whole), asked + 11 + 98, whole.out)

    def test_controller_on_the_second_of_three_ports(self):
        settings(baudrate=57600, number=7)
        with port_with("COM5", "--silent"):
            run = stagecheck(
                "detect", "--port", "COM6", "--port", "COM3", "--port", "COM5", timeout=180
            )
        self.assertEqual(run.status, FOUND, run.out)
        self.assertEqual(found(run), [(7, "COM3", 57600)], run.out)
        self.assertIn("candidates: COM6, COM3, COM5\n", run.out)
        # Axes 1 and 3 only: the proposal is the two lowest, X on the higher one.
        self.assertIn(
            "  axes: 1 (0 .. 100000), 3 (-20000 .. 20000); no axis 2, 4, 5, 6, 7, " "8, 9\n",
            run.out,
        )
        self.assertIn("    axisX=3\n    axisY=1\n", run.out)
        self.assertIn("homing: needed", run.out)

    def test_two_controllers(self):
        settings(name="COM3", baudrate=57600, number=7, axisX=3, axisY=1)
        before = PREFIX.read_ini()
        run = stagecheck("detect", "--write", timeout=180)
        # Every free port that Windows lists, the configured one first.
        self.assertIn("candidates: COM3, COM4, COM6\n", run.out)
        self.assertEqual(found(run), [(7, "COM3", 57600), (2, "COM4", 19200)], run.out)
        self.assertIn("    axisX=3\n    axisY=1\n", run.out)  # the configured pair
        self.assertIn("    axisX=2\n    axisY=1\n", run.out)  # B's two lowest
        self.assertIn("homing: not needed", run.out)
        self.assertEqual(run.status, AMBIGUOUS, run.out)
        self.assertIn("name the one to use with --port NAME: nothing written", run.err)
        self.assertEqual(PREFIX.read_ini(), before, "nothing written")
        # Named, the one controller is found and could be written.
        run = stagecheck("detect", "--port", "COM4")
        self.assertEqual((run.status, found(run)), (FOUND, [(2, "COM4", 19200)]), run.out)

    def test_configured_port_missing_is_listed_with_its_reason(self):
        settings(name="COM77", baudrate=57600, number=7)
        run = stagecheck("detect", "--first")
        self.assertEqual((run.status, found(run)), (FOUND, [(7, "COM3", 57600)]), run.out)
        verdicts = verdicts_of(run)
        self.assertEqual(verdicts["COM77"], "not searched: not present", run.out)
        self.assertIn("  COM77 (configured): not searched: not present\n", run.out)
        self.assertEqual(verdicts["COM2"], "not usable as a serial port (Windows error 6)")

    def test_nothing_found(self):
        settings()
        run = stagecheck("detect", "--port", "COM6", "--port", "COM2", "--port", "COM77")
        self.assertEqual(run.status, NOTHING, run.out)
        self.assertEqual(found(run), [])
        self.assertRegex(run.err, r"COM2: present, but not usable as a serial port")
        self.assertRegex(run.err, r"COM77: not present")
        self.assertIn(
            "no controller found on COM6, COM2, COM77 at 115200, 57600, 38400, "
            "19200, 9600 baud with device numbers 1-99",
            run.err,
        )
        self.assertNotIn("no controller found on", run.out)
        # The batch at the first rate and its two halves, then every pair alone, as the
        # search's order says: and the device received every one of them.
        self.assertEqual(queries(run), 3 * 99 + 4 * 99, run.out)
        sim = SIMS["COM6"]
        self.assertEqual(settled_count(sim, self.seen[id(sim)] + 693), self.seen[id(sim)] + 693)
        self.assertLess(run.seconds, 60, run.out)  # garbage ends each query at once
        self.assertFalse(os.path.exists(PREFIX.config_dir), "detect creates nothing")

    def test_write_then_open(self):
        self.harmless = False  # the open check through the driver homes the stage
        original = (
            "; set up by hand\r\n[port]\r\nname=COM1\r\n[MM]\r\n"
            "home on startup=if necessary\r\n[extra]\r\nkeep=me\r\n"
        )
        settings(text=original)
        # The open check homes the unhomed stage: --yes confirms it, as for every open.
        run = stagecheck("detect", "--write", "--yes", "--port", "COM3")
        self.assertEqual(run.status, 0, run.out)
        self.assertIn("written to " + PREFIX.config_path_windows, run.out)
        ini = PREFIX.read_ini().decode("latin-1")
        for line in (
            "name=COM3",
            "baudrate=57600",
            "number=7",
            "axisX=3",
            "axisY=1",
            "home on startup=if necessary",
            "keep=me",
        ):
            self.assertIn(line + "\r\n", ini)
        # The open check through the driver: it homes the unhomed stage and reads both axes.
        self.assertIn("driver open", run.out)
        self.assertRegex(run.out, r"X \(controller axis 3\): travel -20000 \.\. 20000")
        self.assertIn("result: ok", run.out)

    def test_ctrl_c_closes_the_port(self):
        settings()
        with port_with("COM5", "--silent"):
            run = interrupted(self, b"[probe]", "--trace", "detect", "--port", "COM5")
        self.assertLess(run.after_act, 2, "stops between two queries, not after the search")
        self.assertIn("interrupted (Ctrl+C)", run.err)
        counts = re.search(
            r"ports left open: (\d+); file handles of the process: (\d+) before "
            r"the search, (\d+) after",
            run.out,
        )
        self.assertIsNotNone(counts, run.out)
        self.assertEqual(counts.group(1), "0")
        self.assertEqual(counts.group(2), counts.group(3), run.out)


def held_path():
    """A path that root cannot open for writing (a read-only sysfs attribute): Wine's open of
    a port mapped there is refused with access denied, as Windows refuses a port that
    another program holds (Wine itself never refuses a second open of a port). None when
    this machine has no such path."""
    path = "/sys/kernel/uevent_seqnum"
    try:
        os.close(os.open(path, os.O_RDWR))
    except PermissionError:
        return path
    except OSError:
        return None
    return None


class ManyPorts(Harmless):
    """Six ports searched at once: two silent, one garbage, one held, one that is no serial
    port and controller A (device 7 at 57600 baud, axes 1 and 3) on COM3."""

    @classmethod
    def setUpClass(cls):
        cls.silent = [Sim("silent-%d" % n, "--silent") for n in (5, 7)]
        OTHER.extend(cls.silent)
        link_port("COM5", cls.silent[0].name)
        link_port("COM7", cls.silent[1].name)
        cls.held = held_path()
        if cls.held:
            link_port("COM8", cls.held)
        cls.ports = ["COM5", "COM6", "COM7"] + (["COM8"] if cls.held else []) + ["COM2", "COM3"]

    @classmethod
    def tearDownClass(cls):
        for name in ("COM5", "COM7", "COM8"):
            link = os.path.join(PREFIX.path, "dosdevices", name.lower())
            if os.path.lexists(link):
                os.unlink(link)

    def detect(self, *options, timeout=180):
        return stagecheck(
            "detect", *options, *[w for p in self.ports for w in ("--port", p)], timeout=timeout
        )

    def test_verdicts_of_every_port_at_once(self):
        settings()
        run = self.detect()
        self.assertEqual(run.status, FOUND, run.out)
        verdicts = verdicts_of(run)
        garbage = verdicts.pop("COM6")
        expected = {
            "COM5": "silent at every rate",
            "COM7": "silent at every rate",
            "COM2": "not usable as a serial port (Windows error 6)",
            "COM3": "controller found: device 7 at 57600 baud, axes 1, 3",
        }
        if self.held:
            expected["COM8"] = "held by another program (Windows error 5)"
        self.assertEqual(verdicts, expected, run.out)
        # By number, the ports that were not searched among the others.
        listed = re.findall(r"^  COM(\d+)(?: \(configured\))?: ", run.out, re.M)
        self.assertEqual(listed, sorted(listed, key=int), run.out)
        self.assertRegex(
            garbage,
            r"^bytes that decode at no rate \(another device, or the wrong protocol\): at "
            r"115200, 57600, 38400, 19200, 9600 baud, e\.g\. \".+\"$",
        )
        # Side by side: the search takes about its slowest port, not the sum of them.
        seconds = port_seconds(run)
        self.assertLess(
            search_seconds(run), max(seconds) + 0.5 * (sum(seconds) - max(seconds)), run.out
        )

    def test_first_stops_every_port_at_the_find(self):
        settings(name="COM3", baudrate=57600, number=7)
        run = self.detect("--first")
        self.assertEqual((run.status, found(run)), (FOUND, [(7, "COM3", 57600)]), run.out)
        verdicts = verdicts_of(run)
        self.assertEqual(
            verdicts.pop("COM3"), "controller found: device 7 at 57600 baud, axes 1, 3"
        )
        for port in ("COM5", "COM6", "COM7"):
            self.assertEqual(verdicts[port], "not searched: stopped at the first controller found")
        self.assertLess(search_seconds(run), 10, "a silent port alone takes 30 s")

    def test_ctrl_c_after_a_find_keeps_it(self):
        settings()
        run = interrupted(self, b"found: device 7", "detect", "--port", "COM5", "--port", "COM3")
        self.assertIn(
            "found before the interruption: device 7 on COM3 at 57600 baud; to store it: "
            "stagecheck config set port.name COM3 port.baudrate 57600 device.number 7 "
            "device.axisX 3 device.axisY 1",
            run.err,
        )
        self.assertEqual(verdicts_of(run)["COM5"], "not searched: interrupted", run.out)
        self.assertTrue(verdicts_of(run)["COM3"].startswith("controller found: device 7"), run.out)
        self.assertIn("result: interrupted; 1 controller found before it", run.out)

    def test_controller_switched_on_during_the_search(self):
        # The settings are right, but the controller is off for the first 3 s: it is asked
        # again about once a second, and found long before the search of the other rates.
        settings(name="COM9", baudrate=9600, number=4)
        with port_with("COM9", "--baud", "9600", "--device", "4", "--off-for", "3"):
            run = stagecheck("detect", "--first", "--port", "COM9", "--port", "COM5")
        self.assertEqual((run.status, found(run)), (FOUND, [(4, "COM9", 9600)]), run.out)
        self.assertLess(search_seconds(run), 8, "the whole search takes 30 s")


def floor_seconds(rates=(115200, 57600, 38400, 19200, 9600), devices=range(1, 100)):
    """What the line imposes on a silent port: per rate, every query and the longest answer
    (63 bytes) on the wire, 10 bits a byte, plus the 25 ms margin."""
    query = sum(len("/%d 0 warnings\n" % d) for d in devices)
    return sum((query + 63) * 10.0 / rate + 0.025 for rate in rates)


class Batches(Harmless):
    """A rate's queries go out back to back; each answer counts for the device it names."""

    def test_three_controllers_on_one_line(self):
        settings()
        with port_with("COM9", "--baud", "57600", "--device", "3,42,99", "--axes", "1,3"):
            run = stagecheck("detect", "--port", "COM9")
        self.assertEqual(run.status, FOUND, run.out)
        self.assertEqual(
            found(run), [(3, "COM9", 57600), (42, "COM9", 57600), (99, "COM9", 57600)], run.out
        )
        self.assertEqual(
            verdicts_of(run)["COM9"],
            "controller found: device 3 at 57600 baud, axes 1, 3; device 42 at 57600 baud, "
            "axes 1, 3; device 99 at 57600 baud, axes 1, 3",
        )

    def test_a_silent_port_takes_about_what_its_line_imposes(self):
        settings()
        with port_with("COM5", "--silent"):
            run = stagecheck("detect", "--port", "COM5")
        self.assertEqual(verdicts_of(run)["COM5"], "silent at every rate", run.out)
        # A generous bound: the figure itself is the bench's.
        self.assertLess(search_seconds(run), 2 * floor_seconds(), run.out)

    def test_slow_and_small_buffer_controllers_are_found_with_their_axes(self):
        rows = [
            # 4 ms for each line: slower than a line's time on the wire at 57600 baud.
            ("slow", ("--baud", "57600", "--device", "30", "--line-ms", "4")),
            # Room for three lines besides: at the faster rates most of a batch is dropped.
            (
                "small buffer",
                ("--baud", "115200", "--device", "50", "--line-ms", "4", "--input-buffer", "48"),
            ),
        ]
        for what, options in rows:
            with self.subTest(what):
                settings()
                device, rate = int(options[3]), int(options[1])
                with port_with("COM9", "--axes", "1,3", *options):
                    run = stagecheck("detect", "--port", "COM9")
                self.assertEqual(found(run), [(device, "COM9", rate)], run.out)
                self.assertIn(
                    "  axes: 1 (0 .. 100000), 3 (0 .. 100000); no axis 2, 4, 5, 6, 7, 8, 9\n",
                    run.out,
                )

    def test_an_answer_is_the_device_it_names(self):
        # A misbehaving unit, device 8, also answers the lines for 9, naming itself: one
        # controller, device 8.
        settings()
        with port_with("COM9", "--device", "8", "--answers-for", "9"):
            run = stagecheck("detect", "--port", "COM9")
        self.assertEqual(found(run), [(8, "COM9", 115200)], run.out)


class LineDiagnoses(Harmless):
    """What stagecheck says when the line goes away during a command, and when another
    device number answers than the configured one."""

    def test_cable_pulled_during_watch(self):
        self.harmless = False  # watch reads the positions
        settings(name="COM9", baudrate=57600, number=7, home="never")
        with port_with("COM9", "--device", "7", "--baud", "57600", "--homed") as sim:
            # The cable is pulled once watch has read ten times.
            pull = (lambda out: out.count(b"   X ") >= 10, sim.close)
            run = stagecheck(
                "--no-boxes", "--interval", "100", "watch", driver=False, act=pull, timeout=90
            )
        self.assertIsNotNone(run.after_act, "watch did not read\n%s" % run)
        # Only stagecheck's own lines: Wine may add its own to stderr when a pty goes.
        errors = [line for line in run.err.splitlines() if line.startswith("stagecheck")]
        self.assertEqual(run.status, 2, errors)
        self.assertIn(
            "stagecheck: COM9 stopped answering during watch: cable pulled or adapter "
            "unplugged?",
            errors,
        )
        self.assertFalse(any("is not a serial port" in line for line in errors), errors)

    def test_wrong_device_number_names_the_one_that_answers(self):
        settings(name="COM9", baudrate=57600, number=5, home="never")
        with port_with("COM9", "--device", "7", "--baud", "57600", "--homed"):
            run = stagecheck("open", timeout=120)
        self.assertEqual(run.status, 2, run.out + run.err)
        self.assertIn(
            "no answer from device 5 on COM9 at 57600 baud, but device 7 answers there: "
            "[device] number 5 is not the controller's device number.",
            run.err,
        )
        self.assertIn("stagecheck config set device.number 7", run.err)


class Report(Harmless):
    """stagecheck report: one file for support, written as UTF-8 with a BOM and CRLF."""

    SECTIONS = (
        "Versions",
        "System",
        "Permissions of the driver's folder and files",
        "Settings file as stored",
        "Settings as the driver reads them",
        "Ports",
        "Search (stagecheck detect)",
        "Open (stagecheck open: every line sent and received, the driver's boxes and debug "
        "output)",
    )

    def report(self, *options):
        path = os.path.join(PREFIX.path, "drive_c", "report.txt")
        if os.path.exists(path):
            os.unlink(path)
        run = stagecheck("report", "C:\\report.txt", *options)
        self.assertIn("report written to C:\\report.txt", run.out, run.out + run.err)
        data = contents(path)
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), data[:20])
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "every line ends in CRLF")
        return run, data[3:].decode("utf-8").split("\r\n")

    def test_open_records_every_line_and_each_section(self):
        # Every key present: the driver's open writes nothing back.
        settings(name="COM4", baudrate=19200, number=2, axisX=2, axisY=1, home="if necessary")
        before = PREFIX.read_ini()
        sim = SIMS["COM4"]
        seen = len(sim_log(sim))
        run, lines = self.report("--open", "--detect", "--port", "COM4", "--first")
        self.assertEqual(run.status, 0, run.out + run.err)
        titles = [line[3:-3] for line in lines if line.startswith("== ")]
        self.assertEqual(titles, list(self.SECTIONS))
        self.assertIn("  SHA-256: " + sha256(EXE), lines)
        self.assertIn("  SHA-256: " + sha256(DLL), lines)
        self.assertIn("  | number=2\\x0D\\x0A", lines)
        # Wine has no file permissions: the check says that it was not made.
        self.assertTrue(
            any(x.endswith("): permissions not checked under Wine, which has none") for x in lines),
            lines,
        )
        self.assertTrue(
            any("COM4 (configured): controller found: device 2 at 19200 baud" in x for x in lines)
        )
        # The open's part: what the simulator received and sent, line by line, in order.
        opened = lines[lines.index("== " + self.SECTIONS[-1] + " ==") :]
        recorded = [
            re.sub(r" \(stagecheck's own query\)$", "", x.split("[line] ", 1)[1])
            for x in opened
            if "[line] " in x
        ]
        wire = [
            ("sent" if e["dir"] == "rx" else "received")
            + ' "%s"' % "".join(printable(b) for b in e["bytes"])
            for e in sim_log(sim)[seen:]
            if e["dir"] in ("rx", "tx")
        ]
        wire = wire[wire.index('sent "/2 0 warnings\\x0A"', 2) :]  # after the search's
        self.assertEqual(recorded, wire)
        self.assertTrue(any("[debug] /2 1 get pos" in x for x in opened), opened)
        self.assertEqual(PREFIX.read_ini(), before, "the report writes nothing but its file")
        # The open reads the ranges and positions; nothing moves or homes.
        self.harmless = False
        sent = set(sim.received()[self.seen[id(sim)] :])
        self.assertLessEqual(sent, HARMLESS | {"get pos"})

    def test_a_report_that_cannot_be_written_says_why(self):
        run = stagecheck("report", "C:\\no-such-folder\\report.txt")
        self.assertEqual(run.status, 6, run.out + run.err)
        self.assertIn(
            "cannot write C:\\no-such-folder\\report.txt (the folder does not exist): no report "
            "written",
            run.err,
        )

    def test_default_file_in_documents(self):
        """Without FILE, the report goes to the user's Documents folder (not the folder the
        tool happens to be started in), named by its time."""
        documents = os.path.join(PREFIX.path, "drive_c", "users", PREFIX.user, "Documents")
        before = set(os.listdir(documents)) if os.path.isdir(documents) else set()
        run = stagecheck("report")
        self.assertEqual(run.status, 0, run.out + run.err)
        m = re.search(
            r"report written to (C:\\users\\[^\\]+\\Documents\\(ondak-support-\d{8}-\d{6}\.txt))\n",
            run.out,
        )
        self.assertIsNotNone(m, run.out)
        self.assertEqual(set(os.listdir(documents)) - before, {m.group(2)})
        os.unlink(os.path.join(documents, m.group(2)))

    def test_open_that_would_home_is_not_made_unasked(self):
        # An unhomed controller and "if necessary": the open would home it. Without a
        # terminal and without --yes it is refused; nothing but harmless queries reach it.
        settings(name="COM9", baudrate=57600, number=7, axisX=2, axisY=1, home="if necessary")
        with port_with("COM9", "--device", "7", "--baud", "57600"):
            run, lines = self.report("--open")
        self.assertEqual(run.status, 9, run.out + run.err)
        self.assertTrue(any("result: not confirmed" in x for x in lines), lines)


def settled_count(sim, expected, timeout=10):
    """The lines `sim` has received, once it has logged `expected` of them or its log has
    stopped growing (the simulator is a process of its own: it may still be reading the last
    queries when stagecheck has ended)."""
    deadline = time.monotonic() + timeout
    count = len(sim.received())
    while count < expected and time.monotonic() < deadline:
        time.sleep(0.1)
        count = len(sim.received())
    return count


def sim_log(sim):
    if not os.path.exists(sim.log):
        return []
    with open(sim.log, encoding="ascii") as f:
        return [json.loads(line) for line in f]


def printable(b):
    return chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02X" % b


def sha256(path):
    return hashlib.sha256(contents(path)).hexdigest()


def main():
    global EXE, DLL
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--exe", required=True, help="stagecheck.exe")
    parser.add_argument("--dll", required=True, help="Ondak.dll")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    DLL = os.path.abspath(args.dll)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
