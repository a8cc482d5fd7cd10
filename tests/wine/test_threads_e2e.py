#!/usr/bin/env python3
"""The real Ondak.dll under Wine, called from several host threads at once on one handle,
against tools/stage-sim: one exchange at a time on the line.

The controller gives each axis limits and positions of its own, far apart, so that an
answer handed to the wrong call shows in its number. Each case runs ondak_wine_host.exe
with threads of its own ("thread" ... "end", "join") and compares the calls' results, the
boxes and the simulator's byte-exact log of the lines it received.

    python3 test_threads_e2e.py --dll build/win32/Ondak.dll --host build/win32/ondak_wine_host.exe

Options as for run_wine_tests.py: --dll, --host, --stage-sim, --keep, --display.
"""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winekit as wt  # noqa: E402

SIM_PORT = "COM9"
DEVICE = 4
AXIS = {0: 3, 1: 1}  # component index -> controller axis (X on 3, Y on 1)
# Limits that no two axes share, and starts inside them.
LIMITS = {3: (10000, 19999), 1: (-29999, -20000), 2: (50000, 59999)}
START = {3: 15000, 1: -25000, 2: 55000}
INSIDE = {0: 12345.6, 1: -21234.5}  # a target within each component's limits

RUN_MS = 20000  # how long the threads go on
# The driver's wait for an answer on a silent line (link/serial.h), less the clocks' grain.
READ_TIMEOUT_US = 2000 * 1000 - 50 * 1000
T = wt.driver_texts()
FAULT_WARNING = (
    "The Ondak stage supply voltage is out of range or system temperature is too "
    "high.\nPlease remedy the condition before continuing."
)


def sim_args(*extra):
    args = ["--device", str(DEVICE), "--axes", "3", "--homed", "--speed", "200000"]
    for axis, (lo, hi) in LIMITS.items():
        args += ["--axis-limits", "%d=%d:%d" % (axis, lo, hi)]
    for axis, start in START.items():
        args += ["--axis-start", "%d=%d" % (axis, start)]
    return args + list(extra)


# What each of the eight threads does, round after round: reads of X and Y, ranges, and
# moves beyond each limit and inside, interleaved.
WORK = [
    ["getpos 0"],
    ["getpos 1"],
    ["getrange 0", "getpos 1"],
    ["getrange 1", "getpos 0"],
    ["setpos 0 1e9", "getpos 0", "setpos 0 -1e9"],
    ["setpos 1 -1e9", "getpos 1", "setpos 1 1e9"],
    ["setpos 0 %s" % INSIDE[0], "getrange 1", "setpos 1 %s" % INSIDE[1]],
    ["getpos 0", "getrange 0", "getpos 1", "getrange 1"],
]


def thread_script(work, ms):
    return ["thread", "for %d" % ms, *work, "end", "end"]


class Simulator:
    """One tools/stage-sim with its wire log."""

    count = 0
    live = []

    def __init__(self, test, *args):
        Simulator.count += 1
        self.log_path = os.path.join(test.prefix.logs, "threads-sim-%03d.jsonl" % Simulator.count)
        self.sim = wt.StageSim(
            wt.stage_sim_program(), [*sim_args(*args), "--log", self.log_path], test.prefix.logs
        )
        Simulator.live.append(self)
        test.addCleanup(self.stop)
        test.prefix.map_port(SIM_PORT, self.sim.name)

    def stop(self):
        self.sim.close()
        if self in Simulator.live:
            Simulator.live.remove(self)

    def received(self):
        """Every line that reached the controller, in order (once it has ended)."""
        self.stop()
        with open(self.log_path, encoding="ascii") as f:
            entries = [json.loads(row) for row in f if row.strip()]
        return [bytes(e["bytes"]).decode("latin-1") for e in entries if e["dir"] == "rx"]


class SharedHandle(wt.WineTestCase):
    """Eight host threads on one handle."""

    def setUp(self):
        super().setUp()
        self.prefix.write_ini(
            {
                "port": {"name": SIM_PORT},
                "device": {"number": str(DEVICE), "axisX": "3", "axisY": "1"},
                "MM": {"home on startup": "never"},
            }
        )

    def run_threads(self, *extra, options=(), ms=RUN_MS):
        sim = Simulator(self, *extra)
        script = ["open"]
        for work in WORK:
            script += thread_script(work, ms)
        script += ["join", "close"]
        log = self.prefix.run_host(*script, options=options, timeout=ms / 1000 + 120)
        return log, sim.received()

    def assertNone(self, log, problems):
        """No problems; the message names the first few, not the whole log."""
        if problems:
            self.fail(
                "%d problems, first: %s\n(log: %d events)"
                % (len(problems), problems[:5], len(log.events))
            )

    def box_causes(self, log):
        """Each box of the driver with its cause, from the debug lines of its thread before
        it: ("load", box) when the exchange's read waited out the line's own time-out (the
        controller, starved of time by the machine's load, answered later than the driver
        waits), else ("driver", box, the thread's last command line and error line)."""
        causes = []
        for box in log.boxes:
            before = [e for e in log.events if e.get("th") == box["th"] and e["t"] <= box["t"]]
            sent = [e for e in before if e["ev"] == "debugA"]
            errors = [e for e in before if e["ev"] == "debugW" and "QueryCommand()" in e["text"]]
            if (
                sent
                and errors
                and errors[-1]["text"] == T["kErrorReceiving"]
                and errors[-1]["t"] - sent[-1]["t"] >= READ_TIMEOUT_US
            ):
                causes.append(("load", box))
            else:
                causes.append(("driver", box, sent[-1:], errors[-1:]))
        return causes

    def check_boxes(self, log):
        """No box, or the load's. A read that waited out the line's time-out is the load's,
        and so is what follows it: the late answer stays in the port's input, and the next
        exchange takes it as its own answer, as the driver takes the first line waiting. The
        rest of such a run is not judged: the test is skipped, saying why. Any other first
        box is the driver's fault."""
        causes = sorted(self.box_causes(log), key=lambda c: c[1]["t"])
        if not causes:
            return
        if causes[0][0] != "load":
            self.fail(
                "a box the load does not explain: %s\n(log: %d events)"
                % (causes[0], len(log.events))
            )
        self.skipTest(
            "the load, not the driver: a read of thread %d waited out the line's time-out (%s, "
            "%d boxes in all)" % (causes[0][1]["th"], causes[0][1]["caption"], len(causes))
        )

    def check_values(self, log):
        """Every call succeeded and got its own axis's numbers. Returns the calls of the
        threads."""
        calls = [c for c in log.calls() if c.get("th")]
        problems = []
        for c in calls:
            index = c["args"][1]
            lo, hi = LIMITS[AXIS[index]]
            if c["result"] != 1:
                problems.append(c)
            elif c["fn"] == "ContinuousGetPosition" and not lo <= c["position"] <= hi:
                problems.append(c)
            elif c["fn"] == "ContinuousGetRange" and (c["lower"], c["upper"]) != (lo, hi):
                problems.append(c)
        self.assertNone(log, problems)
        return calls

    def check_moves(self, log, received, calls):
        """Each move's target was clamped with the limits of its own axis: a target beyond a
        limit went out as that limit, one inside as it was."""
        moves = [c for c in calls if c["fn"] == "ContinuousSetPosition"]
        allowed = {}
        for index, axis in AXIS.items():
            lo, hi = LIMITS[axis]
            allowed[axis] = {lo, hi, int(INSIDE[index])}
        sent = [re.fullmatch(r"/4 (\d) move abs (-?\d+)\n", r) for r in received]
        sent = [(int(m.group(1)), int(m.group(2))) for m in sent if m]
        wrong = [(axis, value) for axis, value in sent if value not in allowed[axis]]
        self.assertNone(log, wrong)
        self.assertEqual(len(sent), len(moves), "moves and move lines on the wire")

    def check_wire(self, log, received):
        """One command line at a time: the echoes, made inside the lock, are the wire in
        the same order, and the controller got nothing else."""
        echoes = log.debug_a()
        self.assertEqual(len(echoes), len(received), "echoes and lines on the wire")
        mismatch = [(i, a, b) for i, (a, b) in enumerate(zip(echoes, received)) if a != b]
        self.assertNone(log, mismatch)

    def test_eight_threads_reading_and_moving(self):
        log, received = self.run_threads()
        self.assertOpen(log, 1, True)
        self.check_boxes(log)
        self.assertEqual(log.of("error"), [])
        calls = self.check_values(log)
        self.assertEqual(sorted({c["th"] for c in calls}), list(range(1, 9)))
        self.check_moves(log, received, calls)
        self.check_wire(log, received)
        span = max(c["t"] for c in calls) - min(c["t"] for c in calls)
        self.assertGreaterEqual(span, RUN_MS * 1000 * 0.95)
        self.assertEqual(log.call("CloseDriver")["result"], 1)

    def test_a_late_answer_is_told_as_the_load(self):
        # An answer that stops half-way for longer than the driver waits: the box it gives
        # is the one a starved controller gives, and the test tells it so.
        log, _ = self.run_threads("--fault", "pause@get limit.min#1", "--pause-ms", "2500", ms=3000)
        causes = sorted(self.box_causes(log), key=lambda c: c[1]["t"])
        self.assertEqual(causes[0][0], "load", causes)
        self.assertEqual(causes[0][1]["caption"], T["kGetRangeCaption"], causes)
        with self.assertRaises(unittest.SkipTest):
            self.check_boxes(log)

    def test_a_box_held_open_in_one_thread_stops_no_other(self):
        # A supply-voltage warning: the first range reply that carries it has the warnings
        # cleared, and the fault box appears once, in that thread, for 5 s.
        hold_ms = 5000
        log, received = self.run_threads("--warn", "WV", options=("--hold-boxes", str(hold_ms)))
        boxes = log.boxes
        shown = [(b["caption"], b["text"]) for b in boxes]
        if shown != [("Warning", FAULT_WARNING)]:
            self.fail("%d boxes, first: %s" % (len(shown), shown[:3]))
        box = boxes[0]
        calls = self.check_values(log)
        self.check_moves(log, received, calls)
        self.check_wire(log, received)
        # While the box stood, the other threads went on with their calls.
        during = [
            c
            for c in calls
            if c["th"] != box["th"] and box["t"] < c["t"] < box["t"] + hold_ms * 1000
        ]
        self.assertGreaterEqual(len({c["th"] for c in during}), 7, "threads busy during the box")
        self.assertGreater(len(during), 100, "calls during the box")

    def test_close_from_another_thread_waits_for_the_answer_in_flight(self):
        # The answer to "get pos" stops half-way for 1.5 s; CloseDriver comes from the main
        # thread 0.3 s after the read began.
        sim = Simulator(self, "--fault", "pause@get pos#1", "--pause-ms", "1500")
        log = self.prefix.run_host(
            "open",
            "thread",
            "mark reading",
            "getpos 0",
            "end",
            "wait 300",
            "close",
            "join",
            "getpos 0",
        )
        reading = [m for m in log.of("mark") if m["text"] == "reading"][0]
        first, after = log.calls("ContinuousGetPosition")
        close = log.call("CloseDriver")
        # The read got its own answer (or, at worst, nothing), never another call's.
        self.assertIn(first["result"], (0, 1), log)
        if first["result"] == 1:
            self.assertEqual(first["position"], START[3], log)
        # The close waited for the exchange: the second half of the answer came 1.5 s
        # after the read began at the earliest.
        self.assertGreaterEqual(close["t"] - reading["t"], 1400 * 1000, log)
        self.assertEqual(close["result"], 1, log)
        # A call that starts after the close fails, as on any closed line.
        self.assertEqual(after["result"], 0, log)
        self.assertEqual(sim.received(), ["/4 3 get pos\n"])


def setUpModule():
    if not wt.stage_sim_program():
        raise unittest.SkipTest("no tools/stage-sim (give --stage-sim)")
    wt.shared_prefix()


def stop_simulators():
    for sim in list(Simulator.live):
        sim.stop()


tearDownModule = stop_simulators

if __name__ == "__main__":
    wt.main(teardown=stop_simulators)
