#!/usr/bin/env python3
"""Tests of the stage controller simulator: the model directly, and the program over a pty."""

import contextlib
import errno
import io
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import stage_sim as sim  # noqa: E402

PROGRAM = os.path.join(HERE, "stage-sim")


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def make(**options):
    clock = FakeClock()
    return sim.Controller(clock=clock, **options), clock


def ask(controller, line):
    reply = controller.execute(line.encode("latin-1"))
    return None if reply is None else reply.text()


class ModelTest(unittest.TestCase):
    def test_replies(self):
        homed = {"homed": True}
        cases = [
            ({}, "/1 0 \n", "@01 0 OK IDLE WR 0"),
            (homed, "/1 0 \n", "@01 0 OK IDLE -- 0"),
            (homed, "/1 0\n", "@01 0 OK IDLE -- 0"),
            (homed, "/1 0 \r\n", "@01 0 OK IDLE -- 0"),
            (dict(homed, start=250), "/1 2 get pos\n", "@01 2 OK IDLE -- 250"),
            (dict(homed, axis_start={1: -7}), "/1 0 get pos\n", "@01 0 OK IDLE -- -7 0"),
            (
                dict(homed, axis_limits={2: (-5000, 5000)}),
                "/1 2 get limit.min\n",
                "@01 2 OK IDLE -- -5000",
            ),
            (
                dict(homed, axis_limits={2: (-5000, 5000)}),
                "/1 2 get limit.max\n",
                "@01 2 OK IDLE -- 5000",
            ),
            (
                dict(homed, axis_limits={2: (-5000, 5000)}),
                "/1 1 get limit.max\n",
                "@01 1 OK IDLE -- 100000",
            ),
            (dict(homed, limits=(10, 20)), "/1 0 get limit.min\n", "@01 0 OK IDLE -- 10 10"),
            (homed, "/1 3 get pos\n", "@01 3 RJ IDLE -- BADAXIS"),
            (homed, "/1 3 get limit.min\n", "@01 3 RJ IDLE -- BADAXIS"),
            (homed, "/1 9 move abs 5\n", "@01 9 RJ IDLE -- BADAXIS"),
            (homed, "/1 -1 get pos\n", "@01 -1 RJ IDLE -- BADAXIS"),
            (dict(homed, parked=True), "/1 1 move abs 5\n", "@01 1 RJ IDLE -- PARKED"),
            (homed, "/1 1 move abs\n", "@01 1 RJ IDLE -- BADDATA"),
            (homed, "/1 1 move abs 1.5\n", "@01 1 RJ IDLE -- BADDATA"),
            (homed, "/1 1 jump\n", "@01 1 RJ IDLE -- BADCOMMAND"),
            (homed, "/1 1 GET POS\n", "@01 1 RJ IDLE -- BADCOMMAND"),
            (homed, "/1 x get pos\n", "@01 0 RJ IDLE -- BADCOMMAND"),
            (dict(homed, device=7), "/7 1 get pos\n", "@07 1 OK IDLE -- 0"),
            (dict(homed, device=7), "/07 1 get pos\n", "@07 1 OK IDLE -- 0"),
            (dict(homed, warnings=["WT"]), "/1 1 get pos\n", "@01 1 OK IDLE WT 0"),
            ({"warnings": ["WT"]}, "/1 1 get pos\n", "@01 1 OK IDLE WR 0"),
            # A device with axes 1 and 3 only.
            (dict(homed, axes=[1, 3], axis_start={3: 9}), "/1 0 get pos\n", "@01 0 OK IDLE -- 0 9"),
            (dict(homed, axes=[1, 3]), "/1 2 get limit.min\n", "@01 2 RJ IDLE -- BADAXIS"),
            (dict(homed, axes=[1, 3]), "/1 3 get limit.max\n", "@01 3 OK IDLE -- 100000"),
        ]
        for options, line, expected in cases:
            with self.subTest(line=line, options=options):
                controller, _ = make(**options)
                text = ask(controller, line)
                self.assertEqual(text, expected)
                self.assertGreaterEqual(len(text), 18)

    def test_axes_option(self):
        for text, axes in [
            ("2", [1, 2]),
            ("9", list(range(1, 10))),
            ("1,3", [1, 3]),
            ("3,1,3", [1, 3]),
            ("2-4", [2, 3, 4]),
            ("1,5-6", [1, 5, 6]),
            ("3,", [3]),
        ]:
            with self.subTest(text=text):
                self.assertEqual(sim.parse_axes(text), axes)
                self.assertEqual(list(sim.Controller(axes=axes).axes), axes)
        for text in ["", "x", "1,,y", "2-", "0", "10", "0,1", "1-10"]:
            with self.subTest(text=text):
                with self.assertRaises(sim.UsageError):
                    sim.Controller(axes=sim.parse_axes(text))
        with self.assertRaises(sim.UsageError):
            sim.Controller(axes=[1, 3], axis_limits={2: (0, 5)})

    def test_lines_that_get_no_answer(self):
        controller, _ = make()
        for line in [
            "/2 0 \n",
            "/0 1 get pos\n",
            "hello\n",
            "\r\n",
            "\n",
            "/\n",
            "/x 1 get pos\n",
            "1 0 \n",
        ]:
            with self.subTest(line=line):
                self.assertIsNone(ask(controller, line))

    def test_move_interpolates_by_time_and_clamps(self):
        controller, clock = make(homed=True, speed=1000, limits=(0, 10000))
        self.assertEqual(ask(controller, "/1 1 move abs 5000\n"), "@01 1 OK BUSY -- 0")
        clock.now = 1.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK BUSY -- 1000")
        self.assertEqual(ask(controller, "/1 0 \n"), "@01 0 OK BUSY -- 0")
        self.assertEqual(ask(controller, "/1 2 \n"), "@01 2 OK IDLE -- 0")
        clock.now = 5.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- 5000")
        self.assertEqual(ask(controller, "/1 0 \n"), "@01 0 OK IDLE -- 0")
        # Past the upper limit: the controller stops at it.
        ask(controller, "/1 1 move abs 20000\n")
        clock.now = 6.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK BUSY -- 6000")
        # A new move during a motion starts from where the axis is.
        ask(controller, "/1 1 move abs -50\n")
        clock.now = 7.5
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK BUSY -- 4500")
        clock.now = 20.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- 0")
        # Axis 0 moves every axis.
        ask(controller, "/1 0 move abs 300\n")
        clock.now = 21.0
        self.assertEqual(ask(controller, "/1 0 get pos\n"), "@01 0 OK IDLE -- 300 300")

    def test_stage_faults(self):
        # Axis 1 wired as axis 2: its moves drive axis 2's motor, clamped by axis 1's limits.
        controller, clock = make(
            homed=True,
            speed=1000,
            axis_limits={1: (0, 800)},
            stage_faults=sim.StageFaults([(1, 2)]),
        )
        ask(controller, "/1 1 move abs 900\n")
        clock.now = 10.0
        self.assertEqual(ask(controller, "/1 0 get pos\n"), "@01 0 OK IDLE -- 0 800")
        # Short of the target in the direction of travel, and timed by the shorter way.
        controller, clock = make(
            homed=True, speed=1000, stage_faults=sim.StageFaults(stop_short=50)
        )
        ask(controller, "/1 1 move abs 1000\n")
        clock.now = 0.5
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK BUSY -- 500")
        clock.now = 1.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- 950")
        ask(controller, "/1 1 move abs 0\n")
        clock.now = 5.0
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- 50")
        ask(controller, "/1 1 move abs 80\n")  # shorter than the shortfall: stays
        self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- 50")
        with self.assertRaises(sim.UsageError):
            sim.Controller(stage_faults=sim.StageFaults([(1, 3)]))

    def test_clamp_with_lower_limit_above_upper(self):
        controller, _ = make(homed=True, speed=0, limits=(100, 50))
        for target, expected in [(99, 100), (100, 50), (1000, 50), (-5, 100)]:
            ask(controller, "/1 1 move abs %d\n" % target)
            self.assertEqual(ask(controller, "/1 1 get pos\n"), "@01 1 OK IDLE -- %d" % expected)

    def test_homing_busy_then_idle(self):
        controller, clock = make(home_time=0.5, start=700, axis_limits={2: (1000, 2000)})
        self.assertEqual(ask(controller, "/1 0 tools findrange\n"), "@01 0 OK BUSY WR 0")
        clock.now = 0.4
        self.assertEqual(ask(controller, "/1 0 \n"), "@01 0 OK BUSY WR 0")
        self.assertEqual(ask(controller, "/1 1 move abs 5\n"), "@01 1 RJ BUSY WR BUSY")
        clock.now = 0.5
        self.assertEqual(ask(controller, "/1 0 \n"), "@01 0 OK IDLE -- 0")
        self.assertEqual(ask(controller, "/1 0 get pos\n"), "@01 0 OK IDLE -- 0 1000")
        self.assertEqual(ask(controller, "/1 0 warnings\n"), "@01 0 OK IDLE -- 0")

    def test_homing_without_home_time_ends_at_once(self):
        controller, _ = make(home_time=0)
        self.assertEqual(ask(controller, "/1 0 tools findrange\n"), "@01 0 OK IDLE -- 0")

    def test_warnings_and_clear(self):
        controller, _ = make(warnings=["WV", "WT"])
        self.assertEqual(ask(controller, "/1 0 warnings\n"), "@01 0 OK IDLE WR WR WV WT")
        self.assertEqual(ask(controller, "/1 0 warnings clear\n"), "@01 0 OK IDLE WR WR WV WT")
        self.assertEqual(ask(controller, "/1 0 warnings\n"), "@01 0 OK IDLE WR WR")
        # WR survives any number of clears; only homing removes it.
        self.assertEqual(ask(controller, "/1 0 warnings clear\n"), "@01 0 OK IDLE WR WR")

        controller, _ = make(homed=True, warnings=["WV"], sticky_warnings=True)
        self.assertEqual(ask(controller, "/1 0 warnings clear\n"), "@01 0 OK IDLE WV WV")
        self.assertEqual(ask(controller, "/1 0 warnings clear\n"), "@01 0 OK IDLE WV WV")

        controller, _ = make(homed=True)
        self.assertEqual(ask(controller, "/1 0 warnings clear\n"), "@01 0 OK IDLE -- 0")

    def test_checksum_field(self):
        text = "@01 2 OK IDLE -- 250"
        line = sim.frame(text, with_checksum=True)
        self.assertTrue(line.startswith(text.encode() + b":"))
        self.assertTrue(line.endswith(b"\r\n"))
        self.assertEqual(len(line), len(text) + 5)
        self.assertEqual((sum(text.encode()) + int(line[-4:-2], 16)) % 256, 0)
        self.assertEqual(sim.frame(text), text.encode() + b"\r\n")


RATES = (9600, 19200, 38400, 57600, 115200)


class MisreadTest(unittest.TestCase):
    """A receiver at one rate reading a line sent at another."""

    REPLY = sim.frame("@01 0 OK IDLE WR WR")

    def bytes_read(self, sent_at, read_at, seed=1, data=REPLY):
        return bytes(byte for _, byte in sim.misread(data, sent_at, read_at, seed))

    def test_equal_rates_read_every_byte_as_sent(self):
        for rate in RATES:
            with self.subTest(rate=rate):
                timed = sim.misread(self.REPLY, rate, rate, seed=3)
                self.assertEqual(bytes(byte for _, byte in timed), self.REPLY)
                # Each byte is read within its own 10 bit times, in order.
                for index, (t, _) in enumerate(timed):
                    self.assertLess(t, (index + 1) * 10.0 / rate)
                    self.assertGreater(t, (index + 0.9) * 10.0 / rate)

    def test_other_rates_garble_the_line(self):
        # No receiver at another rate reads an answer: the line neither starts with "@" nor
        # ends in a line feed, so the driver's read waits out its time-out on a few bytes.
        for sent_at in RATES:
            for read_at in RATES:
                if sent_at == read_at:
                    continue
                with self.subTest(sent_at=sent_at, read_at=read_at):
                    read = self.bytes_read(sent_at, read_at)
                    self.assertTrue(read)
                    self.assertNotEqual(read[:1], b"@")
                    self.assertNotIn(b"\n", read)
                    self.assertEqual(read, self.bytes_read(sent_at, read_at))

    def test_a_much_faster_receiver_reads_one_zero_byte_per_low_stretch(self):
        # At 12 times the rate, every low stretch of the line covers a whole frame of the
        # receiver: it reads 0x00 (stop bit low) once per stretch and waits for the next edge.
        bits = []
        for byte in self.REPLY:
            bits += [0] + [(byte >> i) & 1 for i in range(8)] + [1]
        stretches = sum(1 for i, bit in enumerate(bits) if bit == 0 and (i == 0 or bits[i - 1]))
        self.assertEqual(self.bytes_read(9600, 115200), bytes(stretches))

    def test_seed_chooses_the_receivers_clock(self):
        reads = {self.bytes_read(57600, 38400, seed) for seed in range(1, 9)}
        self.assertGreater(len(reads), 1)


class FaultRuleTest(unittest.TestCase):
    def test_selection(self):
        commands = ["status", "get pos", "status", "status", "move abs 5"]
        cases = [
            ("silence", [True, True, True, True, True]),
            ("bang@status", [True, False, True, True, False]),
            ("bang@status#2", [False, False, True, False, False]),
            ("pause@status#2+", [False, False, True, True, False]),
            ("long#2", [False, True, False, False, False]),
            ("hash@move   abs 5", [False, False, False, False, True]),
            ("garbage@get pos#2", [False, False, False, False, False]),
        ]
        for rule_text, expected in cases:
            with self.subTest(rule_text=rule_text):
                rule = sim.FaultRule.parse(rule_text)
                self.assertEqual([rule.fires(c) for c in commands], expected)

    def test_bad_rules(self):
        bad = ["boom", "silence#0", "silence#x", "silence@", "silence@status#", "@status"]
        for rule_text in bad:
            with self.subTest(rule_text=rule_text):
                with self.assertRaises(sim.UsageError):
                    sim.FaultRule.parse(rule_text)


class UsageTest(unittest.TestCase):
    def test_bad_command_lines_end_with_status_2(self):
        for argv in (
            ["--silent", "--garbage"],
            ["--baud", "1000"],
            ["--baud", "0"],
            ["--axes", "0,1"],
            ["--axes", "1,3", "--axis-start", "2=5"],
            ["--wired-as", "1=3"],
            ["--wired-as", "1"],
            ["--stop-short", "-1"],
        ):
            with self.subTest(argv=argv):
                with contextlib.redirect_stderr(io.StringIO()) as err:
                    with self.assertRaises(SystemExit) as end:
                        sim.main(argv)
                self.assertEqual(end.exception.code, 2)
                self.assertIn("stage-sim: error:", err.getvalue())


class Running:
    """The simulator as a subprocess, with the pty's slave opened as the driver would."""

    def __init__(self, test, *options):
        self.dir = tempfile.TemporaryDirectory(prefix="stage-sim-test-")
        self.log_path = os.path.join(self.dir.name, "log.jsonl")
        self.control = os.path.join(self.dir.name, "control")
        self.proc = subprocess.Popen(
            [sys.executable, PROGRAM, "--log", self.log_path, "--control", self.control]
            + list(options),
            stdout=subprocess.PIPE,
            text=True,
        )
        first = self.proc.stdout.readline().split()
        test.assertEqual(first[0], "PTY")
        self.path = first[1]
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)

    def reopen(self, rate=None):
        """Closes and opens the port again, then sets `rate` on it as Wine's SetCommState does."""
        os.close(self.fd)
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        if rate is not None:
            attrs = termios.tcgetattr(self.fd)
            attrs[4] = attrs[5] = getattr(termios, "B%d" % rate)
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def send(self, line):
        os.write(self.fd, line)

    def read(self, until=lambda data: data.endswith(b"\n"), timeout=2.0):
        """Bytes until `until` holds, the time-out passes or the line is hung up."""
        data = b""
        deadline = time.monotonic() + timeout
        while not until(data):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.fd, 256)
            except OSError as error:
                if error.errno == errno.EIO:
                    break
                raise
            if not chunk:
                break
            data += chunk
        return data

    def exchange(self, line):
        self.send(line)
        return self.read()

    def control_line(self, text):
        with open(self.control, "w") as fifo:
            fifo.write(text + "\n")

    def log(self):
        with open(self.log_path) as f:
            return [json.loads(line) for line in f]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=5)
        try:
            os.close(self.fd)
        except OSError:
            pass
        return rc

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.dir.cleanup()


class ProgramTest(unittest.TestCase):
    def start(self, *options):
        running = Running(self, *options)
        self.addCleanup(running.cleanup)
        return running

    def test_exchanges_reopen_and_log(self):
        s = self.start("--homed", "--speed", "0")
        lines = [
            (b"/1 0 \n", b"@01 0 OK IDLE -- 0\r\n"),
            (b"/1 2 get pos\n", b"@01 2 OK IDLE -- 0\r\n"),
            (b"/1 1 move abs 300\n", b"@01 1 OK IDLE -- 0\r\n"),
            (b"/1 1 get pos\n", b"@01 1 OK IDLE -- 300\r\n"),
        ]
        for line, reply in lines[:2]:
            self.assertEqual(s.exchange(line), reply)
        # Another device's line gets no answer: the next reply is that of the next command.
        s.send(b"/5 0 \n")
        # The driver closes and reopens the port between calls.
        s.reopen()
        for line, reply in lines[2:]:
            self.assertEqual(s.exchange(line), reply)
        self.assertEqual(s.stop(), 0)
        self.assertFalse(os.path.exists(s.control))

        log = s.log()
        wire = [(e["dir"], bytes(e["bytes"])) for e in log if e["dir"] in ("rx", "tx")]
        expected = []
        for line, reply in lines[:2]:
            expected += [("rx", line), ("tx", reply)]
        expected.append(("rx", b"/5 0 \n"))
        for line, reply in lines[2:]:
            expected += [("rx", line), ("tx", reply)]
        self.assertEqual(wire, expected)
        self.assertTrue(
            all(e["text"].encode("latin-1") == bytes(e["bytes"]) for e in log if "bytes" in e)
        )
        times = [e["t"] for e in log]
        self.assertEqual(times, sorted(times))

    def test_faults_on_the_wire(self):
        s = self.start(
            "--pause-ms",
            "300",
            "--fault",
            "bang@status#1",
            "--fault",
            "hash@status#2",
            "--fault",
            "long@get pos",
            "--fault",
            "bare-lf@get limit.min",
            "--fault",
            "silence@get limit.max",
            "--fault",
            "garbage@warnings",
            "--fault",
            "pause@move abs 5",
            "--fault",
            "hangup@tools findrange",
        )
        two_lines = lambda data: data.count(b"\n") == 2  # noqa: E731
        s.send(b"/1 0 \n")
        self.assertEqual(s.read(two_lines), b"!01 0 IDLE WR\r\n@01 0 OK IDLE WR 0\r\n")
        s.send(b"/1 0 \n")
        self.assertEqual(s.read(two_lines), b"#01 0 info line\r\n@01 0 OK IDLE WR 0\r\n")

        line = s.exchange(b"/1 1 get pos\n")
        self.assertEqual(len(line), 72)
        self.assertTrue(line.startswith(b"@01 1 OK IDLE WR 0xxx"))
        self.assertNotIn(b"\n", line[:70])
        self.assertTrue(line.endswith(b"\r\n"))

        self.assertEqual(s.exchange(b"/1 1 get limit.min\n"), b"@01 1 OK IDLE WR 0\n")

        s.send(b"/1 1 get limit.max\n")
        self.assertEqual(s.read(timeout=0.3), b"")
        self.assertEqual(s.exchange(b"/1 0 \n"), b"@01 0 OK IDLE WR 0\r\n")

        garbage = s.exchange(b"/1 0 warnings\n")
        self.assertTrue(garbage.endswith(b"\r\n"))
        self.assertNotIn(garbage[:1], (b"@", b"!", b"#"))
        self.assertNotIn(b"\r", garbage[:-2])
        self.assertNotIn(b"\n", garbage[:-2])

        s.send(b"/1 1 move abs 5\n")
        first = s.read(lambda data: len(data) >= 10, timeout=2.0)
        self.assertEqual(first, b"@01 1 OK B")
        self.assertEqual(s.read(timeout=0.1), b"")  # the pause is inside the line
        self.assertEqual(first + s.read(timeout=2.0), b"@01 1 OK BUSY WR 0\r\n")

        s.send(b"/1 0 tools findrange\n")
        self.assertEqual(s.read(timeout=2.0), b"")  # hung up: EIO, not a reply
        self.assertEqual(s.proc.wait(timeout=5), 0)

        log = s.log()
        faults = [e.get("fault") for e in log if e["dir"] == "tx"]
        self.assertEqual(
            faults,
            [["bang"], None, ["hash"], None, ["long"], ["bare-lf"], None, ["garbage"], ["pause"]],
        )
        self.assertEqual([e["what"] for e in log if e["dir"] == "ev"], ["silence", "hangup"])
        self.assertEqual(bytes(log[-2]["bytes"]), b"/1 0 tools findrange\n")

    def test_control_channel(self):
        s = self.start("--homed")
        s.control_line("park")
        self.assertEqual(s.exchange(b"/1 1 move abs 5\n"), b"@01 1 RJ IDLE -- PARKED\r\n")
        s.control_line("unpark")
        s.control_line("warn WV")
        self.assertEqual(s.exchange(b"/1 1 move abs 5\n"), b"@01 1 OK BUSY WV 0\r\n")
        s.control_line("fault silence@status")
        s.send(b"/1 0 \n")
        self.assertEqual(s.read(timeout=0.3), b"")
        s.control_line("clear-faults")
        s.control_line("bogus line")
        self.assertEqual(s.exchange(b"/1 0 warnings clear\n"), b"@01 0 OK IDLE -- WV\r\n")
        self.assertEqual(s.exchange(b"/1 0 \n"), b"@01 0 OK IDLE -- 0\r\n")
        s.control_line("hangup")
        self.assertEqual(s.proc.wait(timeout=5), 0)
        self.assertEqual(s.read(timeout=0.5), b"")
        controls = [(e["text"], "error" in e) for e in s.log() if e["dir"] == "ctl"]
        self.assertEqual(
            controls,
            [
                ("park", False),
                ("unpark", False),
                ("warn WV", False),
                ("fault silence@status", False),
                ("clear-faults", False),
                ("bogus line", True),
                ("hangup", False),
            ],
        )

    def test_switched_off_then_on(self):
        # --off-for: a controller switched on during a search; "off"/"on" on the control line.
        s = self.start("--homed", "--off-for", "0.5")
        self.assertEqual(s.exchange(b"/1 0 warnings\n"), b"")
        time.sleep(0.6)
        self.assertEqual(s.exchange(b"/1 0 warnings\n"), b"@01 0 OK IDLE -- 0\r\n")
        s.control_line("off")
        self.assertEqual(s.exchange(b"/1 1 move abs 5\n"), b"")
        s.control_line("on")
        self.assertEqual(s.exchange(b"/1 1 get pos\n"), b"@01 1 OK IDLE -- 0\r\n", "not moved")
        self.assertEqual([e["what"] for e in s.log() if e["dir"] == "ev"], ["off", "off"])

    def test_pacing_spreads_the_reply_over_its_wire_time(self):
        # At 1200 baud each byte takes 8.3 ms: a 20-byte reply cannot be complete in 100 ms.
        s = self.start("--homed", "--pace", "--baud", "1200")
        started = time.monotonic()
        self.assertEqual(s.exchange(b"/1 0 \n"), b"@01 0 OK IDLE -- 0\r\n")
        self.assertGreater(time.monotonic() - started, 0.1)

    def test_line_rate(self):
        # Each step: the rate the driver's side sets (None: left as it is), the command, and
        # the answer, or None for the answer misread at that rate.
        move, pos = b"/1 1 move abs 300\n", b"/1 1 get pos\n"
        idle, moved = b"@01 1 OK IDLE -- 0\r\n", b"@01 1 OK IDLE -- 300\r\n"
        cases = [
            # The pty starts at the controller's rate.
            ((), [(None, pos, idle)]),
            # Opened at 115200 and switched to the controller's 57600, as the driver does.
            (
                ("--baud", "57600"),
                [(115200, pos, None), (57600, pos, idle), (57600, move, idle), (None, pos, moved)],
            ),
            # A command at the wrong rate is not carried out.
            ((), [(9600, move, None), (115200, pos, idle), (19200, pos, None)]),
            (
                ("--baud", "9600", "--pace", "--seed", "7"),
                [(115200, move, None), (9600, pos, idle)],
            ),
            (("--baud", "38400", "--seed", "5"), [(57600, pos, None), (38400, pos, idle)]),
            (("--ignore-rate",), [(9600, move, idle), (38400, pos, moved)]),
        ]
        for options, steps in cases:
            with self.subTest(options=options):
                s = self.start("--homed", "--speed", "0", *options)
                for rate, line, answer in steps:
                    s.reopen(rate)
                    if answer is not None:
                        self.assertEqual(s.exchange(line), answer)
                    else:
                        s.send(line)
                        read = s.read(timeout=0.3)
                        self.assertTrue(read)
                        self.assertNotEqual(read[:1], b"@")
                s.stop()
                # The log tells the misread answers from the others, with what was meant;
                # the bytes on the wire are those that the seed and the two rates give.
                given = {name: options[i + 1] for i, name in enumerate(options[:-1])}
                baud, seed = int(given.get("--baud", 115200)), int(given.get("--seed", 1))
                log = s.log()
                self.assertEqual(
                    [e.get("rate") for e in log if e["dir"] == "rx"],
                    [rate if answer is None else None for rate, _, answer in steps],
                )
                for entry in log:
                    if entry["dir"] == "tx" and "rate" in entry:
                        meant = bytes(entry["meant"])
                        self.assertEqual(
                            bytes(entry["bytes"]),
                            bytes(b for _, b in sim.misread(meant, baud, entry["rate"], seed)),
                        )

    def test_several_controllers_at_once(self):
        # One process per port, each with its own device number, rate and axes; all running.
        garbled = "garbled"
        ports = [
            (
                ("--axes", "1,3"),
                [
                    (None, b"/1 3 get limit.max\n", b"@01 3 OK IDLE -- 100000\r\n"),
                    (None, b"/1 2 get pos\n", b"@01 2 RJ IDLE -- BADAXIS\r\n"),
                    (None, b"/7 1 get pos\n", b""),
                ],
            ),
            (
                ("--device", "7", "--baud", "9600"),
                [
                    (9600, b"/7 1 get pos\n", b"@07 1 OK IDLE -- 0\r\n"),
                    (9600, b"/1 1 get pos\n", b""),
                    (115200, b"/7 1 get pos\n", garbled),
                ],
            ),
            (("--silent",), [(None, b"/1 0 \n", b""), (9600, b"/1 0 \n", b"")]),
            (("--garbage",), [(None, b"/1 0 \n", garbled), (None, b"/42 0 \n", garbled)]),
        ]
        running = [self.start("--homed", *options) for options, _ in ports]
        self.assertEqual(len({s.path for s in running}), len(ports))
        for s, (options, steps) in zip(running, ports):
            for rate, line, answer in steps:
                with self.subTest(options=options, rate=rate, line=line):
                    s.reopen(rate)
                    s.send(line)
                    read = s.read(timeout=0.3)
                    if answer is garbled:
                        self.assertTrue(read)
                        self.assertNotIn(read[:1], (b"@", b"!", b"#"))
                    else:
                        self.assertEqual(read, answer)
        # --garbage lines are whole lines; the misread one is not.
        self.assertTrue(running[3].exchange(b"/1 0 \n").endswith(b"\r\n"))

    def test_one_line_of_several_controllers(self):
        # Back-to-back lines: each controller answers its own, whole, one after another; a
        # unit with --answers-for answers another number's line naming itself.
        batch = b"".join(b"/%d 0 warnings\n" % d for d in range(1, 100))
        for options, expected in (
            (("--device", "3,42,99", "--pace"), [3, 42, 99]),
            (("--device", "8", "--answers-for", "9"), [8, 8]),
        ):
            with self.subTest(options=options):
                s = self.start("--homed", *options)
                s.send(batch)
                read = s.read(until=lambda d: d.count(b"\n") >= len(expected), timeout=2)
                self.assertEqual(
                    read.split(b"\r\n")[:-1],
                    [b"@%02d 0 OK IDLE -- 0" % d for d in expected],
                )

    def test_slow_controller_with_a_small_input_buffer(self):
        # 4 ms a line and room for three: of 99 lines sent at once at 115200 baud (1.3 ms
        # each on the wire), the later ones are dropped and logged so; one line alone is
        # read, later by its time.
        s = self.start("--homed", "--device", "50", "--line-ms", "4", "--input-buffer", "48")
        s.send(b"".join(b"/%d 0 warnings\n" % d for d in range(1, 100)))
        self.assertEqual(s.read(timeout=0.6), b"")
        started = time.monotonic()
        self.assertEqual(s.exchange(b"/50 0 warnings\n"), b"@50 0 OK IDLE -- 0\r\n")
        self.assertGreaterEqual(time.monotonic() - started, 0.004)
        s.stop()
        dropped = [e for e in s.log() if e.get("what", "").startswith("dropped")]
        self.assertIn("/50 0 warnings\n", [e["text"] for e in dropped])

    def test_exit_after_idle(self):
        s = self.start("--exit-after-idle", "0.2")
        self.assertEqual(s.exchange(b"/1 0 \n"), b"@01 0 OK IDLE WR 0\r\n")
        self.assertEqual(s.proc.wait(timeout=5), 0)


if __name__ == "__main__":
    unittest.main()
