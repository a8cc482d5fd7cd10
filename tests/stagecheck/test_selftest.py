#!/usr/bin/env python3
"""stagecheck selftest under Wine against simulated stages: a good one, one whose Y axis is
wired as X, and one that stops short of its targets; the question before it moves, Stop
(Ctrl+C), the figures against the simulator's model, and the report's section.

Usage: test_selftest.py --dll build/win32/Ondak.dll --host build/win32/stagecheck.exe
       [--stage-sim PATH] [--keep] [unittest options]

Each simulated stage is device 7 with axes 1-3 (X on controller axis 3, -20000..20000; Y on
axis 1, 0..50000) at SPEED units per second, homed:
  COM3  a good stage
  COM4  Y wired as X: moves of axis 1 drive axis 3's motor (--wired-as 1=3)
  COM5  a stage whose moves come to rest 40 units short (--stop-short 40)
"""

import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402  (the Wine prefix and the simulator)

SPEED = 10000.0
STAGE = [
    "--device",
    "7",
    "--axes",
    "3",
    "--axis-limits",
    "3=-20000:20000",
    "--axis-limits",
    "1=0:50000",
    "--axis-start",
    "3=1200",
    "--axis-start",
    "1=3400",
    "--homed",
    "--speed",
    str(SPEED),
]
STAGES = {
    "COM3": [],
    "COM4": ["--wired-as", "1=3"],
    "COM5": ["--stop-short", "40"],
}
SIMS = {}
T = wt.driver_texts()


def log_of(port):
    return os.path.join(wt.shared_prefix().logs, "sim-%s.jsonl" % port)


def control_of(port):
    return os.path.join(wt.shared_prefix().logs, "sim-%s.ctl" % port)


def setUpModule():
    prefix = wt.shared_prefix()
    program = wt.stage_sim_program()
    if program is None:
        raise unittest.SkipTest("no tools/stage-sim (give --stage-sim)")
    for port, faults in STAGES.items():
        SIMS[port] = wt.StageSim(
            program,
            STAGE + faults + ["--log", log_of(port), "--control", control_of(port)],
            log_dir=prefix.logs,
        )
        prefix.map_port(port, SIMS[port].name)


def stop_simulators():
    for sim in SIMS.values():
        sim.close()
    SIMS.clear()


tearDownModule = stop_simulators


def received(port, offset):
    with open(log_of(port), encoding="ascii") as f:
        f.seek(offset)
        return [json.loads(line)["text"] for line in f if '"dir": "rx"' in line]


def moves(commands):
    """The "move abs" lines: (axis, value)."""
    found = []
    for c in commands:
        m = re.match(r"/7 (\d) move abs (-?\d+)\n", c)
        if m:
            found.append((int(m.group(1)), int(m.group(2))))
    return found


# A row of the table: move, target X, target Y, read X, read Y, seconds, units/s, result.
ROW = re.compile(
    r"^(?P<move>.{18}) +(?P<tx>-?\d+|-) +(?P<ty>-?\d+|-) +(?P<rx>-?\d+) +(?P<ry>-?\d+) +"
    r"(?P<s>[\d.]+) +(?P<speed>\d+|-)  (?P<result>pass|FAIL)$",
    re.M,
)


class SelfTest(wt.PrefixTestCase):
    def selftest(self, port, *args, answer=None, interrupt_on=None, act=None):
        self.prefix.write_ini(
            {
                "port": {"name": port},
                "device": {"number": "7", "axisX": "3", "axisY": "1"},
                "MM": {"home on startup": "if necessary"},
            }
        )
        offset = os.path.getsize(log_of(port))
        run = self.prefix.run_stagecheck(
            *self.prefix.driver_options(),
            "selftest",
            *args,
            answer=answer,
            interrupt_on=interrupt_on,
            act=act,
            timeout=120,
        )
        run.commands = received(port, offset)
        return run

    def test_good_stage_passes_with_the_models_figures_and_ends_at_its_start(self):
        run = self.selftest("COM3", "--yes", "--square", "6000")
        self.assertEqual(run.status, 0, run)
        self.assertIn("the self-test's moves confirmed by --yes", run.out)
        self.assertIn("the stage passed the self-test", run.out)
        rows = list(ROW.finditer(run.out))
        self.assertEqual(len(rows), 10, run.out)
        self.assertTrue(all(r["result"] == "pass" for r in rows), run.out)
        # The corners of a square of 6000 around the centre of the travel, then the start.
        sent = moves(run.commands)
        self.assertEqual(sent[0], (3, -1500))  # X alone, a quarter across
        self.assertEqual(sent[1], (1, 26500))  # Y alone, three quarters
        self.assertEqual(sent[2:4], [(3, -3000), (1, 22000)])  # corner 1
        # Back to where it started (another test may have left the stage elsewhere).
        start = re.search(r"^self-test: start at X (-?\d+), Y (-?\d+) ", run.out, re.M)
        before = (int(start.group(1)), int(start.group(2)))
        self.assertEqual(sent[-2:], [(3, before[0]), (1, before[1])])
        self.assertEqual(run.commands[-2:], ["/7 3 get pos\n", "/7 1 get pos\n"])
        self.assertRegex(run.out, r"back to the start +%d +%d +%d +%d " % (before * 2))
        # Each move's time is the simulator's distance over speed (bounded generously).
        for r in rows:
            target = (
                before[0] if r["tx"] == "-" else int(r["tx"]),
                before[1] if r["ty"] == "-" else int(r["ty"]),
            )
            model = max(abs(target[0] - before[0]), abs(target[1] - before[1])) / SPEED
            self.assertGreater(float(r["s"]), model * 0.8 - 0.05, r.group(0))
            self.assertLess(float(r["s"]), model + 3, r.group(0))
            before = target

    def test_faulty_stages_fail_with_the_reason(self):
        cases = [
            (
                "COM4",
                "Y is wired as X: a move of Y changed the X read-back and not the Y one.",
                # The mapping moves only: nothing more is sent to a miswired stage.
                2,
            ),
            ("COM5", "the stage stops short: X came to rest at -1460, 40 short of -1500", 18),
        ]
        for port, reason, sent in cases:
            with self.subTest(port=port):
                run = self.selftest(port, "--yes", "--square", "6000")
                self.assertEqual(run.status, 3, run)
                self.assertIn("stagecheck: " + reason, run.err)
                self.assertIn("the stage failed the self-test: " + reason, run.out)
                self.assertEqual(len(moves(run.commands)), sent, moves(run.commands))

    def test_a_warning_that_comes_during_the_test_is_named(self):
        """The controller warns while corner 1 is driven (after the look before the open): the
        next move's range query clears it, the driver shows its box, and the diagnosis names
        the warning the controller's answer reported, which the box does not say."""
        cases = [("WT", "a temperature warning (WT)"), ("WV", "a supply voltage warning (WV)")]
        for code, named in cases:
            with self.subTest(code):

                def warn(code=code):
                    with open(control_of("COM3"), "w") as fifo:
                        fifo.write("warn %s\n" % code)

                run = self.selftest(
                    "COM3",
                    "--yes",
                    "--square",
                    "6000",
                    act=(lambda out: b"move 3 of 10: corner 1" in out, warn),
                )
                self.assertIn((T["kWarningCaption"], T["kFaultWarning"]), run.boxes(), run)
                self.assertIn("the controller reports " + named, run.err, run)
                self.assertNotIn("WV or WT", run.out + run.err, run)
                self.assertIn("/7 0 warnings clear\n", run.commands)

    def test_asks_first_and_refuses_without_an_answer(self):
        refused = self.selftest("COM3")
        self.assertEqual(refused.status, 9, refused)
        self.assertIn(
            "stagecheck: not testing the stage: its moves need a confirmation, and there is "
            "no terminal to ask on. Give --yes to test without asking.",
            refused.err,
        )
        self.assertEqual(refused.commands, [])
        declined = self.selftest("COM3", answer="n")
        self.assertEqual(declined.status, 9, declined)
        self.assertIn(
            "stagecheck: the self-test moves the stage: X over -20000 .. 20000", declined.err
        )
        self.assertIn("stagecheck: move the stage now? [y/N] ", declined.err)
        self.assertEqual(moves(declined.commands), [])

    def test_ctrl_c_stops_at_the_position_read(self):
        # Corner 1 of the whole travel is a long way (2 s and more) at SPEED.
        run = self.selftest("COM3", "--yes", interrupt_on=b"move 3 of 10: corner 1")
        self.assertEqual(run.status, 3, run)
        stopped = re.search(r"^stopped: X sent to (-?\d+); Y sent to (-?\d+)$", run.out, re.M)
        self.assertIsNotNone(stopped, run.out)
        at = (int(stopped.group(1)), int(stopped.group(2)))
        sent = moves(run.commands)
        # Corner 1's moves, then the stop's: the positions read, short of the corner.
        self.assertEqual(sent[2:4], [(3, -20000), (1, 0)])
        self.assertEqual(sent[4:], [(3, at[0]), (1, at[1])])
        self.assertTrue(-20000 < at[0] < -10000, at)
        self.assertIn("It cannot promise", run.out)
        self.assertIn("the stage failed the self-test: stopped after 2 of 10 moves", run.out)
        self.assertIn("interrupted (Ctrl+C)", run.out)

    def test_report_carries_the_self_test_on_request(self):
        path = os.path.join(self.prefix.logs, "report.txt")
        self.prefix.write_ini(
            {
                "port": {"name": "COM3", "baudrate": "115200"},
                "device": {"number": "7", "axisX": "3", "axisY": "1"},
                "MM": {"home on startup": "if necessary"},
            }
        )
        run = self.prefix.run_stagecheck(
            *self.prefix.driver_options(),
            "report",
            wt.to_windows_path(path),
            "--selftest",
            "--yes",
            "--square",
            "2000",
            timeout=120,
        )
        self.assertEqual(run.status, 0, run)
        with open(path, encoding="utf-8-sig") as f:
            text = f.read()
        self.assertIn("Stage self-test (stagecheck selftest", text)
        self.assertIn("the stage passed the self-test", text)
        self.assertRegex(text, r"A again: centre +\d+ +\d+")


if __name__ == "__main__":
    wt.main(teardown=stop_simulators, host_help="stagecheck.exe")
