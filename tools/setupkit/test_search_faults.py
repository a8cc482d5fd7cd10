#!/usr/bin/env python3
"""The search's verdicts when one of the probe's Windows calls fails, under Wine against the
simulator: search_faults.exe (tools/setupkit/tests/wine) injects the fault through the
probe's seam.

Usage: test_search_faults.py --exe build/win32/search_faults.exe [unittest options]
"""

import argparse
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402

EXE = None
PREFIX = None
SIM = None


def setUpModule():
    global PREFIX, SIM
    PREFIX = wt.WinePrefix(name="faults")
    try:
        PREFIX.boot()
        SIM = wt.StageSim(
            os.path.join(ROOT, "tools", "stage-sim", "stage-sim"),
            ["--baud", "9600", "--device", "7"],
            log_dir=PREFIX.logs,
        )
        PREFIX.map_port("COM9", SIM.name)
    except Exception:
        tearDownModule()
        raise


def tearDownModule():
    if SIM is not None:
        SIM.close()
    if PREFIX is not None:
        PREFIX.kill()


def search(kind, nth=1):
    status, out = PREFIX.run(["wine", EXE, "COM9", kind, str(nth)], "search-" + kind)
    return status, re.sub(r" \[\d+ queries, [\d.]+ s\]$", "", out, flags=re.M)


class ProbeFailures(unittest.TestCase):
    def test_each_failure_gives_its_verdict(self):
        rows = [
            # The controller at 9600: found when nothing fails.
            ("none", "controller found: device 7 at 9600 baud, axes 1, 2", 1),
            # The switch from 57600 to 9600 baud is refused: the search of the port ends so.
            ("getcommstate", "not searched: the rate 9600 cannot be set", 0),
            ("setcommstate", "not searched: the rate 9600 cannot be set", 0),
            # The read that would bring its answer is refused: no answer is taken from it.
            (
                "readfile",
                "not searched: the port stopped working (Windows refused a read or write)",
                0,
            ),
        ]
        for kind, verdict, found in rows:
            with self.subTest(kind):
                status, out = search(kind)
                self.assertEqual(status, 0, out)
                self.assertIn("verdict: %s\n" % verdict, out)
                self.assertIn("found: %d\n" % found, out)

    def test_events_carry_their_command_and_time(self):
        status, out = search("none")
        queries = re.findall(r"^event query (.+) ([\d.]+)$", out, re.M)
        # The warnings query at each rate, then the range queries of axes 1-9 and 1-2.
        self.assertEqual(
            [c for c, _ in queries],
            ["warnings"] * 2 + ["get limit.min"] * 9 + ["get limit.max"] * 2,
            out,
        )
        times = [float(t) for _, t in queries]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0)
        done = re.findall(r"^event port-done ([\d.]+) ([\d.]+)$", out, re.M)
        self.assertEqual(len(done), 1, out)
        self.assertEqual(done[0][0], done[0][1])
        self.assertGreaterEqual(float(done[0][0]), times[-1])

    def test_a_failed_read_of_the_answer_is_not_an_answer(self):
        # The second read: the first waits out the silence at 57600, the second brings the
        # first byte of the answer at 9600, and is refused.
        status, out = search("readfile", 2)
        self.assertIn(
            "verdict: not searched: the port stopped working (Windows refused a read or "
            "write)\n",
            out,
        )
        self.assertIn("found: 0\n", out)


def main():
    global EXE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="search_faults.exe")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
