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
import json
import os
import re
import sys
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
    return int(re.search(r"^searched: (\d+) queries", run.out, re.M).group(1))


def stagecheck(*args, timeout=120, driver=True):
    """winekit's run_stagecheck; `driver`: the options of a command that may load the driver
    (ports takes none). Results go to stdout, errors and diagnoses to stderr."""
    options = PREFIX.driver_options() if driver else []
    return PREFIX.run_stagecheck(*options, *args, timeout=timeout)


def all_sims():
    return list(SIMS.items()) + [(s.name, s) for s in OTHER]


class Harmless(unittest.TestCase):
    """Nothing but the harmless queries reaches any controller during a test (set
    `harmless = False` in a test that lets the driver open)."""

    def setUp(self):
        self.harmless = True
        self.seen = {port: len(sim.received()) for port, sim in all_sims()}

    def tearDown(self):
        if not self.harmless:
            return
        for port, sim in all_sims():
            sent = set(sim.received()[self.seen.get(port, 0) :]) - HARMLESS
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


class Detect(Harmless):
    def test_each_rate_and_device(self):
        # (controller's rate, its device number, the settings, queries before the answer)
        rows = [
            (115200, 1, {}, 0),
            (57600, 7, {"baudrate": 57600, "number": 7}, 0),
            (38400, 3, {"baudrate": 38400}, 2),
            (19200, 99, {"baudrate": 19200, "number": 99}, 0),
            (9600, 20, {"baudrate": 9600, "number": 5}, 5 + 14),
            # The configured rate is wrong: its 99 device numbers get garbled bytes or
            # silence, then the fastest rate finds it.
            (115200, 12, {"baudrate": 57600}, 99 + 11),
        ]
        for rate, device, keys, before in rows:
            with self.subTest(rate=rate, device=device, settings=keys):
                settings(**keys)
                with port_with("COM9", "--baud", str(rate), "--device", str(device), "--axes", "2"):
                    run = stagecheck("detect", "--port", "COM9")
                self.assertEqual(run.status, FOUND, run.out)
                self.assertEqual(found(run), [(device, "COM9", rate)], run.out)
                # The answer, then two range queries for axes 1 and 2 and one for 3-9.
                self.assertEqual(queries(run), before + 1 + 2 * 2 + 7, run.out)
                self.assertIn(
                    "    baudrate=%d\n    [device]\n    number=%d\n" % (rate, device), run.out
                )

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
        self.assertEqual(queries(run), 5 * 99)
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
            run = PREFIX.run_stagecheck(
                "--trace", "detect", "--port", "COM5", interrupt_on=b"[probe]", timeout=40
            )
        text = run.out
        self.assertIsNotNone(run.after_interrupt, "the search did not start\n%s" % run)
        self.assertEqual(run.status, INTERRUPTED, run)
        self.assertLess(run.after_interrupt, 2, "stops between two queries, not after the search")
        self.assertIn("interrupted (Ctrl+C)", run.err)
        counts = re.search(
            r"ports left open: (\d+); file handles of the process: (\d+) before "
            r"the search, (\d+) after",
            text,
        )
        self.assertIsNotNone(counts, text)
        self.assertEqual(counts.group(1), "0")
        self.assertEqual(counts.group(2), counts.group(3), text)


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
