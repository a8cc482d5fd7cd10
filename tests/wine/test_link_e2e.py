#!/usr/bin/env python3
"""End-to-end tests of the stage link: the real Ondak.dll under Wine against tools/stage-sim.

Each case starts a simulated controller on a pty, maps it to a COM port of one shared Wine
prefix, runs ondak_wine_host.exe with a script of export calls and compares three records:
the calls' results, what the DLL did in the host (boxes, debug output, Sleep calls, in order)
and the simulator's byte-exact log of every line it received and sent.

    python3 test_link_e2e.py --dll build/win32/Ondak.dll --host build/win32/ondak_wine_host.exe
    python3 test_link_e2e.py --dll ... --host ... -k Homing     # unittest options follow

Options as for run_wine_tests.py: --dll, --host, --stage-sim, --keep, --display.
Standard library only; the building blocks come from winekit.py.
"""

import json
import os
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winekit as wt  # noqa: E402

# The controller as the driver is configured for it: device 7, X on axis 3, Y on axis 1.
# Every axis has limits and a start position of its own, so that a swapped or default
# axis (the driver's default X axis is 2) shows in the numbers.
SIM_PORT = "COM8"
DEVICE_SETTINGS = {"number": "7", "axisX": "3", "axisY": "1"}
DEVICE = [
    "--device",
    "7",
    "--axes",
    "3",
    "--axis-limits",
    "1=-500:700",
    "--axis-limits",
    "2=-30000:30000",
    "--axis-limits",
    "3=-2000:9000",
    "--axis-start",
    "1=-77",
    "--axis-start",
    "2=4242",
    "--axis-start",
    "3=1234",
]

COMM_ERROR = "There was an error communicating with the Ondak stage.\nIs the stage connected?"
FAULT_WARNING = (
    "The Ondak stage supply voltage is out of range or system temperature is too "
    "high.\nPlease remedy the condition before continuing."
)
PARKED = "The Ondak stage cannot move because it is currently parked."
GET_RANGE = "Failed to Get Range"
SET_POSITION = "Failed to Set Position"
HOMING_ERROR = "Homing Error"
WARNING = "Warning"
ERROR_RECEIVING = "Ondak: QueryCommand(): error receiving.\n"
ERROR_SENDING = "Ondak: QueryCommand(): error sending.\n"


def line(axis, command):
    """A command line as the driver sends it to device 7."""
    return "/7 %d %s\n" % (axis, command)


X_MIN, X_MAX = line(3, "get limit.min"), line(3, "get limit.max")
Y_MIN, Y_MAX = line(1, "get limit.min"), line(1, "get limit.max")
CLEAR = line(0, "warnings clear")
POLL = line(0, "")


class Controller:
    """One run of tools/stage-sim with its wire log (and, if asked, its control FIFO)."""

    count = 0
    live = []  # every simulator still running, for the SIGTERM handler

    def __init__(self, test, *args, control=False):
        Controller.count += 1
        prefix = test.prefix
        base = os.path.join(prefix.logs, "sim-%03d" % Controller.count)
        self.log_path = base + ".jsonl"
        self.control_path = base + ".ctl" if control else None
        argv = [*DEVICE, *args, "--log", self.log_path]
        if control:
            argv += ["--control", self.control_path]
        self.sim = wt.StageSim(wt.stage_sim_program(), argv, log_dir=prefix.logs)
        Controller.live.append(self)
        test.addCleanup(self.stop)
        prefix.map_port(SIM_PORT, self.sim.name)
        self._entries = None

    def control(self, text):
        with open(self.control_path, "w") as fifo:
            fifo.write(text + "\n")

    def stop(self):
        """Ends the simulator; its log is complete once it has ended."""
        self.sim.close()
        if self in Controller.live:
            Controller.live.remove(self)

    def entries(self):
        if self._entries is None:
            self.stop()
            with open(self.log_path, encoding="ascii") as f:
                self._entries = [json.loads(row) for row in f if row.strip()]
        return self._entries

    def received(self):
        """Every line that reached the controller, exactly as it arrived."""
        return [bytes(e["bytes"]).decode("latin-1") for e in self.entries() if e["dir"] == "rx"]

    def sent(self):
        return [bytes(e["bytes"]).decode("latin-1") for e in self.entries() if e["dir"] == "tx"]

    def exchanges(self):
        """[(received line, [lines sent in answer])] in order."""
        out = []
        for e in self.entries():
            if e["dir"] == "rx":
                out.append((e["text"], []))
            elif e["dir"] == "tx":
                out[-1][1].append(e["text"])
        return out


def story(log, traces=False):
    """The DLL's side effects in order: ("A", echo), ("W", debug line), ("box", caption,
    text), ("sleep", ms), ("call", function, result). Trace lines only if asked."""
    out = []
    for e in log.events:
        kind = e["ev"]
        if kind == "debugA":
            out.append(("A", e["text"]))
        elif kind == "debugW" and (
            traces or not e["text"].startswith("Ondak: ") or not e["text"].endswith("()\n")
        ):
            out.append(("W", e["text"]))
        elif kind == "box":
            out.append(("box", e["caption"], e["text"]))
        elif kind == "sleep":
            out.append(("sleep", e["ms"]))
        elif kind == "call":
            out.append(("call", e["fn"], e["result"]))
    return out


def status_of(reply):
    """The status field of an "@" reply line."""
    return reply.split()[3]


class LinkTestCase(wt.WineTestCase):
    """setUp (inherited) empties the settings folder and maps the fixed ports."""

    def settings(self, home="never", **device):
        self.prefix.write_ini(
            {
                "port": {"name": SIM_PORT},
                "device": {**DEVICE_SETTINGS, **device},
                "MM": {"home on startup": home},
            }
        )

    def controller(self, *args, control=False):
        return Controller(self, *args, control=control)

    def assertEchoIsWire(self, log, controller):
        """Each command line went to the 8-bit debug output, line feed included, once per
        line on the wire and in the same order."""
        self.assertEqual(log.debug_a(), controller.received(), log)

    def assertPlainBoxes(self, log):
        for box in log.boxes:
            self.assertEqual((box["flags"], box["owner"]), (wt.MB_ICONERROR, 0), log)

    def calls(self, log, *fields):
        return [
            tuple(c.get(f) for f in ("fn", "result") + fields)
            for c in log.calls()
            if c["fn"] not in ("OpenDriver", "CloseDriver")
        ]


class CommandLines(LinkTestCase):
    """Exact command lines and the numbers that come back, for each operation."""

    # (host command, lines on the wire, the call's result and outputs)
    OPERATIONS = [
        ("getpos 0", [line(3, "get pos")], {"result": 1, "position": 1234}),
        ("getpos 1", [line(1, "get pos")], {"result": 1, "position": -77}),
        ("getrange 0", [X_MIN, X_MAX], {"result": 1, "lower": -2000, "upper": 9000}),
        ("getrange 1", [Y_MIN, Y_MAX], {"result": 1, "lower": -500, "upper": 700}),
        ("setpos 0 1000.9", [X_MIN, X_MAX, line(3, "move abs 1000")], {"result": 1}),
        ("setpos 0 -2500.5", [X_MIN, X_MAX, line(3, "move abs -2000")], {"result": 1}),
        ("setpos 0 99999", [X_MIN, X_MAX, line(3, "move abs 9000")], {"result": 1}),
        ("setpos 1 -3.7", [Y_MIN, Y_MAX, line(1, "move abs -3")], {"result": 1}),
        ("setpos 1 800", [Y_MIN, Y_MAX, line(1, "move abs 700")], {"result": 1}),
        # The moves (instant here) went to the right axes.
        ("getpos 0", [line(3, "get pos")], {"result": 1, "position": 9000}),
        ("getpos 1", [line(1, "get pos")], {"result": 1, "position": 700}),
    ]

    def test_each_operation_on_the_wire(self):
        for checksum in ([], ["--checksum"]):
            with self.subTest(controller=checksum or "no checksum"):
                self.prefix.reset_config()
                self.settings()
                sim = self.controller("--homed", "--speed", "0", *checksum)
                log = self.prefix.run_host("open", *[op for op, _, _ in self.OPERATIONS], "close")
                self.assertEqual(log.boxes, [], log)
                calls = [c for c in log.calls() if c["fn"].startswith("Continuous")]
                self.assertEqual(len(calls), len(self.OPERATIONS), log)
                for (op, _, expected), call in zip(self.OPERATIONS, calls):
                    self.assertEqual({k: call[k] for k in expected}, expected, (op, str(log)))
                self.assertEqual(
                    sim.received(), [line for _, lines, _ in self.OPERATIONS for line in lines]
                )
                self.assertEchoIsWire(log, sim)
                if checksum:  # the numbers above came through a checksum field
                    for reply in sim.sent():
                        self.assertRegex(reply, r":[0-9A-F]{2}\r\n$")

    def test_the_echo_is_written_before_the_line_goes_out(self):
        # With the pty's output stopped the driver's write cannot finish: it waits out its
        # 100 ms time-out. The echo is already there when the write begins.
        self.settings()
        sim = self.controller("--homed")
        session = self.prefix.start_host()
        self.addCleanup(lambda: session.proc.poll() is None and session.proc.kill())
        session.send("open")
        session.wait_for(lambda e: e.get("fn") == "OpenDriver")
        slave = os.open(sim.sim.name, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, slave)
        termios.tcflow(slave, termios.TCOOFF)
        session.send("getpos 0")
        session.wait_for(lambda e: e.get("fn") == "ContinuousGetPosition")
        termios.tcflow(slave, termios.TCOON)
        session.send("getpos 0", "close")
        log = session.finish()

        first, second = log.calls("ContinuousGetPosition")
        self.assertEqual((first["result"], second["result"], second["position"]), (0, 1, 1234), log)
        events = [e for e in log.events if e["ev"] in ("debugA", "debugW")]
        texts = [e["text"] for e in events]
        echo = texts.index(line(3, "get pos"))
        self.assertEqual(texts[echo + 1], ERROR_SENDING, log)
        self.assertGreaterEqual(events[echo + 1]["t"] - events[echo]["t"], 50000, log)
        self.assertEqual(log.debug_a(), [line(3, "get pos")] * 2, log)


class AxisReplies(LinkTestCase):
    """Warnings, a rejected axis, a parked stage and lines nobody asked for."""

    def test_range_replies_with_a_warning_are_cleared(self):
        # A move is its three exchanges plus one "warnings clear" per flagged range reply;
        # a voltage or temperature fault among the cleared codes shows the warning box.
        tokens = {X_MIN: "min", X_MAX: "max", CLEAR: "clear", line(3, "move abs 50"): "move"}
        cases = [
            ("no warning", ["--homed"], "min max move"),
            ("WV, gone after one clear", ["--homed", "--warn", "WV"], "min clear BOX max move"),
            (
                "WV that stays",
                ["--homed", "--warn", "WV", "--sticky-warnings"],
                "min clear BOX max clear BOX move",
            ),
            ("WR and WT, WR stays", ["--warn", "WT"], "min clear BOX max clear move"),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                self.prefix.reset_config()
                self.settings()
                sim = self.controller(*args)
                log = self.prefix.run_host("open", "setpos 0 50.5", "close")
                self.assertEqual(log.call("ContinuousSetPosition")["result"], 1, log)
                seen = []
                for step in story(log):
                    if step[0] == "A":
                        seen.append(tokens.get(step[1], step[1]))
                    elif step == ("box", WARNING, FAULT_WARNING):
                        seen.append("BOX")
                    elif step[0] == "box":
                        seen.append(step)
                self.assertEqual(" ".join(map(str, seen)), expected, log)
                self.assertPlainBoxes(log)
                self.assertEchoIsWire(log, sim)

    def test_an_axis_the_controller_rejects(self):
        for checksum in ([], ["--checksum"]):
            with self.subTest(controller=checksum or "no checksum"):
                self.prefix.reset_config()
                self.settings(axisX="5")  # the simulated device has axes 1 to 3
                sim = self.controller("--homed", *checksum)
                log = self.prefix.run_host(
                    "open", "getpos 0", "getrange 0", "setpos 0 123456.7", "close"
                )
                bad_axis = ("box", wt.CONFIG_CAPTION, "Invalid axis number 5")
                self.assertEqual(
                    story(log)[1:-1],
                    [
                        ("A", line(5, "get pos")),
                        ("call", "ContinuousGetPosition", 1),  # the word "BADAXIS" reads as 0
                        ("A", line(5, "get limit.min")),
                        bad_axis,
                        ("call", "ContinuousGetRange", 0),
                        ("A", line(5, "get limit.min")),
                        bad_axis,
                        ("A", line(5, "move abs 123456")),  # sent unclamped
                        ("call", "ContinuousSetPosition", 1),
                    ],
                    log,
                )
                self.assertEqual(log.call("ContinuousGetPosition")["position"], 0, log)
                r = log.call("ContinuousGetRange")
                self.assertEqual((r["lower"], r["upper"]), (wt.UNTOUCHED, wt.UNTOUCHED), log)
                self.assertPlainBoxes(log)
                self.assertEchoIsWire(log, sim)

    def test_a_parked_stage_does_not_move(self):
        for checksum in ([], ["--checksum"]):
            with self.subTest(controller=checksum or "no checksum"):
                self.prefix.reset_config()
                self.settings()
                sim = self.controller("--homed", "--parked", *checksum)
                log = self.prefix.run_host("open", "setpos 1 250.5", "close")
                self.assertEqual(
                    story(log)[1:-1],
                    [
                        ("A", Y_MIN),
                        ("A", Y_MAX),
                        ("A", line(1, "move abs 250")),
                        ("box", SET_POSITION, PARKED),
                        ("call", "ContinuousSetPosition", 0),
                    ],
                    log,
                )
                self.assertPlainBoxes(log)
                self.assertEchoIsWire(log, sim)

    def test_a_line_waiting_in_the_input_is_taken_as_the_answer(self):
        # The controller sends an unasked line ahead of its reply to the first "get pos".
        # The driver reads one line per command, so from then on each command gets the
        # reply to the command before it.
        for fault, unasked in (("bang", "!07 3 IDLE --\r\n"), ("hash", "#07 3 info line\r\n")):
            with self.subTest(fault=fault):
                self.prefix.reset_config()
                self.settings()
                sim = self.controller("--homed", "--fault", fault + "@get pos#1")
                log = self.prefix.run_host("open", "getpos 0", "getpos 1", "getpos 0", "close")
                self.assertEqual(
                    self.calls(log, "position"),
                    [
                        ("ContinuousGetPosition", 1, 0),  # the unasked line: no number in it
                        ("ContinuousGetPosition", 1, 1234),  # X's reply, to the Y command
                        ("ContinuousGetPosition", 1, -77),  # Y's reply, to the second X command
                    ],
                    log,
                )
                self.assertEqual(
                    sim.received(), [line(3, "get pos"), line(1, "get pos"), line(3, "get pos")]
                )
                self.assertEqual(sim.sent()[0], unasked)
                self.assertEqual(len(sim.sent()), 4)
                self.assertEqual(log.boxes, [], log)
                self.assertEqual([t for t in log.debug_w() if "QueryCommand" in t], [], log)
                self.assertEchoIsWire(log, sim)


class SilentController(LinkTestCase):
    """A controller that does not answer: each silence costs the 2 s read time-out."""

    def test_range_query_without_an_answer(self):
        self.settings()
        sim = self.controller(
            "--homed", "--fault", "silence@get limit.min#1", "--fault", "silence@get limit.max#1"
        )
        log = self.prefix.run_host("open", "getrange 0", "getrange 0", "close")
        self.assertEqual(
            story(log)[1:-1],
            [
                # No answer to the lower limit: nothing written.
                ("A", X_MIN),
                ("W", ERROR_RECEIVING),
                ("box", GET_RANGE, COMM_ERROR),
                ("call", "ContinuousGetRange", 0),
                # No answer to the upper limit: the lower limit is written all the same.
                ("A", X_MIN),
                ("A", X_MAX),
                ("W", ERROR_RECEIVING),
                ("W", "Command 'get limit.max' failed."),
                ("box", GET_RANGE, COMM_ERROR),
                ("call", "ContinuousGetRange", 0),
            ],
            log,
        )
        self.assertEqual(
            self.calls(log, "lower", "upper"),
            [
                ("ContinuousGetRange", 0, wt.UNTOUCHED, wt.UNTOUCHED),
                ("ContinuousGetRange", 0, -2000, wt.UNTOUCHED),
            ],
            log,
        )
        self.assertPlainBoxes(log)
        self.assertEchoIsWire(log, sim)

    def test_move_without_an_answer(self):
        self.settings()
        sim = self.controller("--homed", "--fault", "silence")
        log = self.prefix.run_host("open", "setpos 0 99999.5", "close")
        self.assertEqual(
            story(log)[1:-1],
            [
                ("A", X_MIN),
                ("W", ERROR_RECEIVING),
                ("box", GET_RANGE, COMM_ERROR),
                ("A", line(3, "move abs 99999")),  # no limits: the target goes out unclamped
                ("W", ERROR_RECEIVING),
                ("W", "Command 'move abs' failed."),
                ("box", SET_POSITION, COMM_ERROR),
                ("call", "ContinuousSetPosition", 0),
            ],
            log,
        )
        self.assertPlainBoxes(log)
        self.assertEchoIsWire(log, sim)


class StartupHoming(LinkTestCase):
    """The homing stage of OpenDriver, by "home on startup" and the controller's state."""

    HOME_TIME = 0.3
    MAX_POLLS = int(HOME_TIME / 0.1) + 3  # each poll waits 100 ms: no faster polling

    def test_homing_by_mode(self):
        warnings = line(0, "warnings")
        findrange = line(0, "tools findrange")
        home_time = ["--home-time", str(self.HOME_TIME)]
        # (home on startup, controller, commands before the polls, polls?, fault box?)
        cases = [
            # Not homed (WR) and a temperature warning: the findrange reply is flagged.
            (
                "if necessary",
                ["--warn", "WT", *home_time],
                [warnings, findrange, CLEAR],
                True,
                True,
            ),
            ("if necessary", ["--homed", *home_time], [warnings], False, False),
            ("always", ["--homed", *home_time], [findrange], True, False),
            ("never", [*home_time], [], False, False),
        ]
        for mode, args, before_polls, polls_expected, fault_box in cases:
            with self.subTest(mode=mode, controller=args):
                self.prefix.reset_config()
                self.settings(home=mode)
                sim = self.controller(*args)
                log = self.prefix.run_host("open", "getpos 0", "close")
                opened = log.call("OpenDriver")
                self.assertEqual(opened["result"], 1, log)
                self.assertNotIn(opened["handle"], (-1, wt.UNTOUCHED), log)
                self.assertEqual(log.call("ContinuousGetPosition")["result"], 1, log)

                wire = sim.received()
                self.assertEqual(wire[: len(before_polls)], before_polls)
                polls = wire[len(before_polls) : -1]
                self.assertEqual(wire[-1], line(3, "get pos"))
                self.assertEqual(set(polls), {POLL} if polls_expected else set(), wire)
                self.assertLessEqual(len(polls), self.MAX_POLLS, wire)
                # Busy until the last poll; each poll is followed by its 100 ms wait.
                replies = [sent[-1] for received, sent in sim.exchanges() if received == POLL]
                self.assertEqual(
                    [status_of(r) for r in replies],
                    ["BUSY"] * (len(polls) - 1) + ["IDLE"] * bool(polls),
                    replies,
                )
                steps = [s for s in story(log) if s[0] in ("A", "sleep")]
                self.assertEqual(
                    steps,
                    [("A", line) for line in before_polls]
                    + [("A", POLL), ("sleep", 100)] * len(polls)
                    + [("A", line(3, "get pos"))],
                    log,
                )

                boxes = [(b["caption"], b["text"]) for b in log.boxes]
                self.assertEqual(boxes, [(WARNING, FAULT_WARNING)] * fault_box, log)
                self.assertPlainBoxes(log)
                self.assertEchoIsWire(log, sim)

    def test_controller_stops_answering_while_homing(self):
        self.settings(home="always")
        sim = self.controller("--homed", "--home-time", "30", "--fault", "silence@status#2+")
        log = self.prefix.run_host("snap", "open", "diff", timeout=wt.WINE_TIMEOUT + 30)
        self.assertEqual(
            story(log),
            [
                ("A", line(0, "tools findrange")),
                ("A", POLL),
                ("sleep", 100),
                ("A", POLL),
                ("W", ERROR_RECEIVING),
                ("W", "Failed to get Ondak stage status.\n"),
                ("box", HOMING_ERROR, COMM_ERROR),
                ("call", "OpenDriver", 1),
            ],
            log,
        )
        self.assertEqual(log.call("OpenDriver")["handle"], -1, log)
        self.assertPlainBoxes(log)
        self.assertEchoIsWire(log, sim)
        # The port was closed again: the open left no handle but the profile code's key.
        opened = log.of("diff")[0]["opened"]
        self.assertEqual([h for h in opened if h["type"] != "Key"], [], log)


class LineTap(LinkTestCase):
    """hostkit's tap of the DLL's ReadFile and WriteFile: it hands over the bytes on the wire
    and changes nothing the driver sees."""

    SCRIPT = ("open", "getpos 0", "setpos 0 50.5", "getrange 1", "close")

    @staticmethod
    def seen(log):
        """What the driver did in the host, its calls and their results, times left out."""
        return [
            {k: v for k, v in e.items() if k != "t"}
            for e in log.events
            if e["ev"] not in ("read", "write", "start")
        ]

    def run_script(self, *options):
        self.prefix.reset_config()
        self.settings()
        # A warning and a checksum field: the answer the fault box stands for is on the wire.
        sim = self.controller("--homed", "--warn", "WT", "--checksum")
        return self.prefix.run_host(*self.SCRIPT, options=options), sim

    def test_the_tap_hands_over_the_wire_and_changes_nothing(self):
        plain, _ = self.run_script()
        tapped, sim = self.run_script("--tap-line")
        self.assertEqual(self.seen(tapped), self.seen(plain), tapped)
        self.assertIn(("box", WARNING, FAULT_WARNING), story(tapped), tapped)
        self.assertEqual(tapped.of("start")[0]["patched"][-2:], ["ReadFile", "WriteFile"], tapped)
        reads, writes = tapped.of("read"), tapped.of("write")
        self.assertEqual("".join(e["bytes"] for e in writes), "".join(sim.received()))
        self.assertEqual("".join(e["bytes"] for e in reads), "".join(sim.sent()))
        self.assertIn(CLEAR, [e["bytes"] for e in writes])
        # The driver reads a byte a call, all on its one port handle.
        self.assertEqual({len(e["bytes"]) for e in reads}, {1}, tapped)
        self.assertEqual(len({e["handle"] for e in reads + writes}), 1, tapped)

    def test_a_failed_read_keeps_its_last_error_code(self):
        # The listener changes the thread's code after each event; the DLL still gets the
        # code of its own failed call.
        for options in ((), ("--tap-line",)):
            with self.subTest(options=options):
                log = self.prefix.run_host("tapread", options=options)
                read = [(e["ok"], e["error"]) for e in log.of("tapread")]
                self.assertEqual(read, [(False, 6)], log)  # ERROR_INVALID_HANDLE
        self.assertEqual([(e["ok"], e["bytes"]) for e in log.of("read")], [(False, "")], log)


# ---- Running --------------------------------------------------------------------------


def setUpModule():
    if not wt.stage_sim_program():
        raise unittest.SkipTest("no tools/stage-sim (give --stage-sim)")
    wt.shared_prefix()  # boots it once, before the first test


def stop_controllers():
    for controller in list(Controller.live):
        controller.stop()


tearDownModule = stop_controllers  # the shared prefix is ended by wt.main()


if __name__ == "__main__":
    wt.main(teardown=stop_controllers)
