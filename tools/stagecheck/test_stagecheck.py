#!/usr/bin/env python3
"""stagecheck.exe under Wine against the stage simulator: exit statuses, printed boxes, trace.

Usage: test_stagecheck.py --exe build/win32/stagecheck.exe --dll build/win32/Ondak.dll
       [unittest options]

One private Wine prefix for the whole run (wineboot is slow). Its ports:
  COM3  the simulator (device 7, axes 1-3, unhomed), paced at 57600 baud
  COM4  a directory: the port cannot be opened
  COM5  a pty with nobody answering
The driver's texts come from common/texts.h, so a changed text is followed here.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM_PROGRAM = os.path.join(ROOT, "tools", "stage-sim", "stage-sim")

sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402  (the Wine prefix and the simulator)

EXE = None
DLL = None
ENV = None
WORK = None
ROAMING = None  # the prefix's roaming application-data folder (Unix path)
INI_WIN = None  # MetaMorph.ini as the driver names it
SIM = None  # the simulator on COM3
PREFIX = None
SIM_LOG = None
SIM_CONTROL = None
QUIET_FDS = ()

T = wt.driver_texts()


def setUpModule():
    global PREFIX, SIM, ENV, WORK, ROAMING, INI_WIN, SIM_LOG, SIM_CONTROL, QUIET_FDS
    PREFIX = wt.WinePrefix(DLL, EXE, keep=os.environ.get("STAGECHECK_TEST_KEEP") == "1")
    try:
        PREFIX.boot()
    except Exception:
        PREFIX.kill()
        PREFIX = None
        raise
    WORK, ENV, ROAMING = PREFIX.logs, PREFIX.env, PREFIX.roaming
    INI_WIN = PREFIX.config_path_windows

    SIM_LOG = os.path.join(WORK, "sim.jsonl")
    SIM_CONTROL = os.path.join(WORK, "sim.ctl")
    SIM = wt.StageSim(SIM_PROGRAM, [
        "--device", "7", "--axes", "3", "--axis-limits", "3=-20000:20000",
        "--axis-limits", "1=0:50000", "--home-time", "0.5", "--pace", "--baud", "57600",
        "--log", SIM_LOG, "--control", SIM_CONTROL], log_dir=WORK)
    master, slave = os.openpty()  # COM5: open, raw, and nobody answers
    tty.setraw(slave)
    QUIET_FDS = (master, slave)
    missing = os.path.join(WORK, "no-port")
    os.mkdir(missing)
    for port, target in (("COM3", SIM.name), ("COM4", missing), ("COM5", os.ttyname(slave))):
        PREFIX.map_port(port, target)


def tearDownModule():
    if SIM is not None:
        SIM.close()
    for fd in QUIET_FDS:
        os.close(fd)
    if PREFIX is not None:
        PREFIX.kill()


GOOD = {"port": {"name": "COM3", "baudrate": "57600"},
        "device": {"number": "7", "axisX": "3", "axisY": "1"},
        "MM": {"home on startup": "if necessary"}}


def write_ini(**changes):
    """MetaMorph.ini from GOOD with changes such as number="100" or name="COM4"."""
    folder = os.path.join(ROAMING, T["kFolderName"])
    os.makedirs(folder, exist_ok=True)
    lines = []
    for section, keys in GOOD.items():
        lines.append("[%s]" % section)
        for key, value in keys.items():
            lines.append("%s=%s" % (key, changes.get(key, value)))
    with open(os.path.join(folder, T["kFileName"]), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


class Run:
    def __init__(self, status, out, commands):
        self.status = status
        self.out = out
        self.lines = out.split("\n")
        self.commands = commands  # the command lines the simulator received meanwhile

    def boxes(self):
        """[(caption or None, text)] in the order printed."""
        boxes = []
        for line in self.lines:
            if line.startswith("[box] caption: "):
                caption = line[len("[box] caption: "):]
                boxes.append([None if caption == "none (the platform's default)" else caption,
                              []])
            elif line.startswith("[box] | "):
                boxes[-1][1].append(line[len("[box] | "):])
        return [(caption, "\n".join(text)) for caption, text in boxes]

    def debug(self):
        return [line[len("[debug] "):] for line in self.lines if line.startswith("[debug] ")]


def sim_control(line):
    with open(SIM_CONTROL, "w") as f:
        f.write(line + "\n")


def sim_commands_since(offset):
    with open(SIM_LOG, encoding="ascii") as f:
        f.seek(offset)
        return [json.loads(line)["text"] for line in f if '"dir": "rx"' in line]


def stagecheck(*args, dll=True):
    offset = os.path.getsize(SIM_LOG)
    argv = ["wine", EXE, "--no-boxes"] + (["--dll", wt.to_windows_path(DLL)] if dll else []) + list(args)
    with open(os.path.join(WORK, "stagecheck.err"), "ab") as err:
        done = subprocess.run(argv, env=ENV, stdout=subprocess.PIPE, stderr=err, timeout=120)
    time.sleep(0.05)  # the simulator logs right after it answered
    return Run(done.returncode, done.stdout.decode("utf-8", "replace"),
               sim_commands_since(offset))


class Session(unittest.TestCase):
    """A technician's session on a healthy controller."""

    def test_1_open_homes_and_traces_every_command(self):
        write_ini()
        sim_control("unhome")
        run = stagecheck("--trace", "open")
        self.assertEqual(run.status, 0, run.out)
        self.assertEqual(run.boxes(), [])
        self.assertGreater(len(run.commands), 8)
        trace = run.debug()
        # Every command line the controller received is in the trace, in order, and the
        # trace has no command line the controller did not receive.
        self.assertEqual([line for line in trace if line.startswith("/")],
                         [c.rstrip("\n") for c in run.commands])
        self.assertEqual(trace[:3], [T["kTraceOpenDriver"].rstrip("\n"), "/7 0 warnings",
                                     "/7 0 tools findrange"])
        self.assertIn("/7 0 ", trace)  # the status poll while homing
        self.assertEqual(trace[-1], T["kTraceCloseDriver"].rstrip("\n"))
        self.assertRegex(run.out, r"homing finished after [\d.]+ s, [1-9]\d* status polls")
        self.assertIn("configuration: " + INI_WIN, run.out)
        self.assertRegex(run.out, r"\[device\] number += 7\n")
        self.assertRegex(run.out, r"axis X \(index 0, controller axis 3\): range -20000 \.\. "
                                  r"20000, position 0")
        self.assertRegex(run.out, r"axis Y \(index 1, controller axis 1\): range 0 \.\. "
                                  r"50000, position 0")

    def test_2_info_move_watch(self):
        write_ini()
        sim_control("unwarn WR")  # homed
        info = stagecheck("info")
        self.assertEqual(info.status, 0, info.out)
        self.assertIn('index 0: "%s", usage 2' % T["kStageX"], info.out)
        self.assertIn('index 1: "%s", usage 3' % T["kStageY"], info.out)
        self.assertNotIn("/7 0 tools findrange\n", info.commands)

        move = stagecheck("move", "25000", "30000")
        self.assertEqual(move.status, 0, move.out)
        self.assertIn("move X to 25000 (sent as 20000)", move.out)
        self.assertIn("/7 3 move abs 20000\n", move.commands)
        self.assertRegex(move.out, r"stopped after [\d.]+ s: X 20000, Y 30000\n")

        watch = stagecheck("watch", "--count", "2", "--interval", "50")
        self.assertEqual(watch.status, 0, watch.out)
        samples = [line for line in watch.lines if re.match(r"  [\d.]+ s   X ", line)]
        self.assertEqual(len(samples), 2, watch.out)
        self.assertTrue(all(line.endswith("X 20000   Y 30000") for line in samples), samples)


class Failures(unittest.TestCase):
    def test_driver_does_not_open(self):
        connect = T["kConnectFailed"] % ("COM4", INI_WIN)
        config = T["kConfigProblem"] % (T["kBadDeviceNumber"] % 100, INI_WIN)
        cases = [
            # (ini changes, expected boxes, further text expected in the output)
            ({"name": "COM4"}, [(None, connect)], "OpenDriver returned 1 with handle -1"),
            ({"name": "COM5"}, [(T["kHomingCaption"], T["kCommError"])],
             "[debug] " + T["kErrorReceiving"]),
            ({"number": "100"}, [(T["kConfigCaption"], config)],
             "number          = 100   (invalid: 1-99)"),
        ]
        for changes, boxes, text in cases:
            with self.subTest(changes=changes):
                write_ini(**changes)
                run = stagecheck("--trace", "open")
                self.assertEqual(run.status, 2, run.out)
                self.assertEqual(run.boxes(), boxes)
                self.assertIn(text, run.out)
                self.assertIn("result: the driver did not open", run.out)

    def test_operation_fails_after_open(self):
        parked = (T["kSetPositionCaption"], T["kParked"])
        cases = [
            # The controller has no axis 5: its range query is answered with BADAXIS.
            ({"axisX": "5"}, None, ("open",), [(T["kConfigCaption"], T["kInvalidAxis"] % 5)],
             "range not available (ContinuousGetRange failed)"),
            ({}, "park", ("move", "100", "200"), [parked, parked],
             "the move of Y failed (ContinuousSetPosition returned 0)"),
        ]
        try:
            for changes, control, args, boxes, text in cases:
                with self.subTest(args=args):
                    write_ini(**changes)
                    if control:
                        sim_control(control)
                    run = stagecheck(*args)
                    self.assertEqual(run.status, 3, run.out)
                    self.assertEqual(run.boxes(), boxes)
                    self.assertIn(text, run.out)
                    self.assertIn("driver closed", run.out)
        finally:
            sim_control("unpark")

    def test_usage_and_dll_errors(self):
        write_ini()
        cases = [(("frob",), 1), (("move", "1"), 1), (("move", "1", "x"), 1),
                 (("--count",), 1), (("--dll", r"C:\no\such\Ondak.dll", "info"), 4)]
        for args, status in cases:
            with self.subTest(args=args):
                run = stagecheck(*args, dll="--dll" not in args)
                self.assertEqual(run.status, status, run.out)
                self.assertEqual(run.commands, [])


def main():
    global EXE, DLL
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="stagecheck.exe")
    parser.add_argument("--dll", required=True, help="Ondak.dll")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    DLL = os.path.abspath(args.dll)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
