#!/usr/bin/env python3
"""stagecheck.exe under Wine against the stage simulator: results, diagnoses, exit statuses.

Usage: test_stagecheck.py --dll build/win32/Ondak.dll --host build/win32/stagecheck.exe
       [--stage-sim PATH] [--keep] [unittest options]

One private Wine prefix for the whole run (winekit's shared prefix). Its ports:
  COM3  the simulator (device 7, axes 1-3), paced at 57600 baud
  COM4  a directory: opens as no serial port
  COM5  a pty with nobody answering
  COM6  /dev/null: opens, but its line cannot be set up
  COM9  a path that does not exist
The driver's texts are taken from common/texts.h, so a changed text is followed here.
"""

import json
import os
import re
import sys
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402  (the Wine prefix and the simulator)

T = wt.driver_texts()
SIM = None  # the simulator on COM3
QUIET_FDS = ()  # COM5's pty
SIM_ARGS = [
    "--device",
    "7",
    "--axes",
    "3",
    "--axis-limits",
    "3=-20000:20000",
    "--axis-limits",
    "1=0:50000",
    "--home-time",
    "0.5",
    "--pace",
    "--baud",
    "57600",
]


def setUpModule():
    global SIM, QUIET_FDS
    prefix = wt.shared_prefix()
    program = wt.stage_sim_program()
    if program is None:
        raise unittest.SkipTest("no tools/stage-sim (give --stage-sim)")
    SIM = wt.StageSim(
        program, SIM_ARGS + ["--log", sim_log(), "--control", sim_fifo()], log_dir=prefix.logs
    )
    master, slave = os.openpty()  # COM5: open, raw, and nobody answers
    tty.setraw(slave)
    QUIET_FDS = (master, slave)
    directory = os.path.join(prefix.logs, "a-directory")
    os.makedirs(directory, exist_ok=True)
    for port, target in (
        ("COM3", SIM.name),
        ("COM4", directory),
        ("COM5", os.ttyname(slave)),
        ("COM6", "/dev/null"),
        ("COM9", os.path.join(prefix.root, "no-such")),
    ):
        prefix.map_port(port, target)


def stop_simulator():
    global SIM, QUIET_FDS
    if SIM is not None:
        SIM.close()
        SIM = None
    for fd in QUIET_FDS:
        os.close(fd)
    QUIET_FDS = ()


tearDownModule = stop_simulator  # the shared prefix is ended by wt.main()


def sim_log():
    return os.path.join(wt.shared_prefix().logs, "sim.jsonl")


def sim_fifo():
    return os.path.join(wt.shared_prefix().logs, "sim.ctl")


def sim_control(*lines):
    """Sends control lines and waits until the simulator has logged them: applied."""
    before = sim_controls_applied()
    for line in lines:
        with open(sim_fifo(), "w") as f:
            f.write(line + "\n")
    deadline = time.monotonic() + 30
    while sim_controls_applied() < before + len(lines):
        if time.monotonic() > deadline:
            raise AssertionError("the simulator did not apply %s" % (lines,))
        time.sleep(0.01)


def sim_controls_applied():
    with open(sim_log(), encoding="ascii") as f:
        return sum('"dir": "ctl"' in line for line in f)


def sim_commands_since(offset):
    with open(sim_log(), encoding="ascii") as f:
        f.seek(offset)
        return [json.loads(line)["text"] for line in f if '"dir": "rx"' in line]


GOOD = {
    "port": {"name": "COM3", "baudrate": "57600"},
    "device": {"number": "7", "axisX": "3", "axisY": "1"},
    "MM": {"home on startup": "if necessary"},
}


class StagecheckCase(wt.PrefixTestCase):
    def setUp(self):
        # A healthy, homed controller unless a test says otherwise.
        sim_control("clear-faults", "unpark", "unwarn WV", "unwarn WR")
        self.prefix.reset_config()

    def settings(self, **changes):
        """MetaMorph.ini from GOOD with changes such as number="100" or name="COM4"."""
        sections = {s: {k: changes.get(k, v) for k, v in keys.items()} for s, keys in GOOD.items()}
        home = changes.get("home")
        if home:
            sections["MM"]["home on startup"] = home
        self.prefix.write_ini(sections)

    def stagecheck(self, *args, dll=True, boxes=False, answer=None):
        """Runs stagecheck.exe (winekit's run_stagecheck, `answer` typed on a terminal) and
        returns its ToolRun with `commands`, the command lines the simulator received
        meanwhile."""
        offset = os.path.getsize(sim_log())
        options = self.prefix.driver_options(boxes) if dll else [] if boxes else ["--no-boxes"]
        run = self.prefix.run_stagecheck(*options, *args, answer=answer, timeout=120)
        # The simulator logs each line right after it answered it, and control lines in the
        # same loop: once this one is logged, so is every line answered before.
        sim_control("clear-faults")
        run.commands = sim_commands_since(offset)
        return run

    def assertDiagnosis(self, run, status, text):
        self.assertEqual(run.status, status, run)
        self.assertIn("stagecheck: " + text, run.err, run)


class Session(StagecheckCase):
    """A technician's session on a healthy controller."""

    def test_open_homes_once_confirmed_and_traces_every_command(self):
        self.settings()
        sim_control("unhome")
        run = self.stagecheck("--yes", "--trace", "open")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.boxes(), [])
        # stagecheck's own question comes first, then everything the driver sent, each in
        # the trace, in order, and the trace has no command line the controller did not get.
        self.assertEqual(run.commands[0], "/7 0 warnings\n", run)
        driver = run.commands[1:]
        self.assertGreater(len(driver), 8)
        trace = run.debug()
        self.assertEqual(
            [line for line in trace if line.startswith("/")], [c.rstrip("\n") for c in driver]
        )
        self.assertEqual(
            trace[:3], [T["kTraceOpenDriver"].rstrip("\n"), "/7 0 warnings", "/7 0 tools findrange"]
        )
        self.assertIn("/7 0 ", trace)  # the status poll while homing
        self.assertEqual(trace[-1], T["kTraceCloseDriver"].rstrip("\n"))
        self.assertIn("opening the driver will home the stage", run.err)
        self.assertRegex(run.out, r"homing finished after [\d.]+ s, [1-9]\d* status polls")
        self.assertIn("configuration: " + self.prefix.config_path_windows, run.out)
        self.assertRegex(run.out, r"\[device\] number += 7\n")
        self.assertIn(
            "X (controller axis 3): travel -20000 .. 20000, position 0 " "(controller units)\n",
            run.out,
        )
        self.assertIn(
            "Y (controller axis 1): travel 0 .. 50000, position 0 " "(controller units)\n", run.out
        )
        # The driver's internal names appear only in the trace.
        self.assertRegex(run.out, r"\[call\] OpenDriver returned 1 with handle \d+")
        self.assertIn("result: ok", run.out)

        plain = self.stagecheck("open")
        self.assertEqual(plain.status, 0, plain)
        for internal in ("OpenDriver", "handle", "index", "Continuous", "kind"):
            self.assertNotIn(internal, plain.out)
        self.assertEqual(plain.err, "")

        quiet = self.stagecheck("-q", "open")
        self.assertEqual(quiet.status, 0, quiet)
        self.assertEqual(
            quiet.out.splitlines(),
            [
                "X (controller axis 3): travel -20000 .. 20000, position 0 (controller units)",
                "Y (controller axis 1): travel 0 .. 50000, position 0 (controller units)",
            ],
        )

    def test_info_move_watch(self):
        self.settings()
        info = self.stagecheck("info")
        self.assertEqual(info.status, 0, info)
        self.assertEqual(info.commands, [])  # the catalogue needs no open driver
        self.assertIn('  X: "%s"\n' % T["kStageX"], info.out)
        self.assertIn('  Y: "%s"\n' % T["kStageY"], info.out)
        # Last, the driver's folder: Wine has no file permissions to judge.
        self.assertRegex(info.out, r"\): permissions not checked under Wine, which has none\n$")

        usage = self.stagecheck("info", "--usage")
        self.assertEqual(usage.status, 0, usage)
        self.assertIn('  X: "%s", usage code 2' % T["kStageX"], usage.out)
        self.assertIn('  Y: "%s", usage code 3' % T["kStageY"], usage.out)
        self.assertNotIn("/7 0 tools findrange\n", usage.commands)

        move = self.stagecheck("move", "25000", "30000")
        self.assertEqual(move.status, 0, move)
        # The clamped target is stated before it is sent.
        said = move.out.index("moving X to 20000 (25000 is outside its travel)")
        self.assertLess(said, move.out.index("moving Y to 30000\n"))
        self.assertIn("/7 3 move abs 20000\n", move.commands)
        self.assertRegex(
            move.out, r"stopped after [\d.]+ s: X 20000, Y 30000 " r"\(controller units\)\n"
        )

        watch = self.stagecheck("watch", "--count", "2", "--interval", "50")
        self.assertEqual(watch.status, 0, watch)
        samples = [line for line in watch.lines if re.match(r"  [\d.]+ s   X ", line)]
        self.assertEqual(len(samples), 2, watch)
        self.assertTrue(all(line.endswith("X 20000   Y 30000") for line in samples), samples)


class Confirmation(StagecheckCase):
    """No command homes the stage unasked: without a terminal and without --yes it refuses."""

    def test_refused_without_a_terminal(self):
        cases = [
            # (home on startup, what reaches the controller before the refusal)
            ("always", []),
            ("if necessary", ["/7 0 warnings\n"]),  # stagecheck's own question: WR?
        ]
        for home, sent in cases:
            for args in (("open",), ("info", "--usage"), ("move", "1", "2"), ("watch",)):
                with self.subTest(home=home, args=args):
                    self.settings(home=home)
                    sim_control("unhome")
                    run = self.stagecheck(*args)
                    self.assertEqual(run.status, 9, run)
                    self.assertEqual(run.commands, sent, run)
                    self.assertIn(
                        "stagecheck: not opening the driver: homing needs a " "confirmation",
                        run.err,
                    )
                    self.assertNotIn("[debug]", run.out)

    def test_asked_on_a_terminal(self):
        self.settings(home="always")
        refused = self.stagecheck("open", answer="n")
        self.assertEqual(refused.status, 9, refused)
        self.assertIn("stagecheck: home the stage now? [y/N] ", refused.err)
        self.assertEqual(refused.commands, [], refused)
        homed = self.stagecheck("open", answer="y")
        self.assertEqual(homed.status, 0, homed)
        self.assertIn("/7 0 tools findrange\n", homed.commands, homed)

    def test_no_question_when_no_homing_follows(self):
        for home in ("if necessary", "never"):
            with self.subTest(home=home):
                self.settings(home=home)  # the stage is homed: no WR
                run = self.stagecheck("open")
                self.assertEqual(run.status, 0, run)
                self.assertNotIn("/7 0 tools findrange\n", run.commands)
                self.assertNotIn("home the stage", run.err)


class Diagnosis(StagecheckCase):
    """Each usual mistake ends in one line that says what to change, and the exit status
    that goes with it."""

    def test_mistakes(self):
        ini = self.prefix.config_path_windows
        no_answer = (
            "no answer from device {0} on {1} at {2} baud within 2 s.\n"
            "  Likely causes, most likely first:\n"
            "  1. the controller is switched off, or its cable is not plugged into {1};\n"
            "  2. [device] number {0} is not the controller's device number (it ignores commands "
            "for other numbers);\n"
            "  3. {1} leads to another device;\n"
            "  4. [port] baudrate {2} is not the controller's rate.\n"
            '  "stagecheck detect" finds the port, rate and device number; "stagecheck detect '
            '--write" stores them.'
        )
        cases = [
            # (name, settings, simulator control, command, exit, the whole diagnosis, boxes or
            # None)
            (
                "no such port",
                {"name": "COM9"},
                (),
                ("open",),
                2,
                "the port COM9 does not exist on this PC (Windows error 2: File not found). Set "
                '[port] name to the controller\'s port: "stagecheck ports" lists the ports, '
                '"stagecheck detect" finds the controller.',
                [(None, T["kConnectFailed"] % ("COM9", ini))],
            ),
            (
                "not a serial port",
                {"name": "COM6"},
                (),
                ("open",),
                2,
                "COM6 is not a serial port: it opens, but its line cannot be set up (Windows "
                "error 6: Invalid handle). Set [port] name to the controller's port "
                '("stagecheck ports").',
                [(None, T["kConnectFailed"] % ("COM6", ini))],
            ),
            (
                "a directory",
                {"name": "COM4"},
                (),
                ("open",),
                2,
                "COM4 is not a serial port: it opens, but its line cannot be set up (Windows "
                "error 5: Access denied). Set [port] name to the controller's port "
                '("stagecheck ports").',
                [(None, T["kConnectFailed"] % ("COM4", ini))],
            ),
            (
                "silent port",
                {"name": "COM5"},
                (),
                ("open",),
                2,
                no_answer.format(7, "COM5", 57600),
                [(T["kHomingCaption"], T["kCommError"])],
            ),
            (
                "silent port, never",
                {"name": "COM5", "home": "never"},
                (),
                ("open",),
                2,
                no_answer.format(7, "COM5", 57600),
                [(T["kGetRangeCaption"], T["kCommError"])],
            ),
            (
                "wrong device number",
                {"number": "8"},
                (),
                ("open",),
                2,
                # The other device numbers are asked after the silence: 7 answers.
                "no answer from device 8 on COM3 at 57600 baud, but device 7 answers there: "
                "[device] number 8 is not the controller's device number. Set [device] number "
                "to 7: stagecheck config set device.number 7",
                None,
            ),
            (
                "wrong rate",
                {"baudrate": "115200"},
                (),
                ("open",),
                2,
                "the answers from COM3 do not decode at 115200 baud (garbled): almost always the "
                'baud rate. Set [port] baudrate to the controller\'s rate; "stagecheck detect" '
                "finds it.",
                None,
            ),
            (
                "no such axis",
                {"axisX": "5"},
                (),
                ("open",),
                3,
                "the controller has no axis 5: [device] axisX = 5 names it. Its axes are 1, 2, "
                '3: set axisX to 2 or 3 (1 is axisY\'s) ("stagecheck detect" proposes a pair).',
                [(T["kConfigCaption"], T["kInvalidAxis"] % 5)],
            ),
            (
                "parked",
                {},
                ("park",),
                ("move", "100", "200"),
                3,
                "the stage is parked: the controller refuses every move. Unpark it at the "
                "controller, then move again.",
                [(T["kSetPositionCaption"], T["kParked"])] * 2,
            ),
            (
                "supply warning",
                {},
                ("warn WV",),
                ("open",),
                3,
                "the controller reports a supply voltage warning (WV): check its power supply. "
                "The driver shows this box once and clears the warning, so it comes again only "
                "when the condition returns.",
                [(T["kWarningCaption"], T["kFaultWarning"])],
            ),
            (
                "unhomed under never",
                {"home": "never"},
                ("unhome",),
                ("open",),
                3,
                'the stage needs homing (the controller reports WR), and "home on startup" is '
                '"never": its positions are not referenced to its limits. Home it once: '
                'stagecheck config set "MM.home on startup" "if necessary", then stagecheck '
                "open.",
                [],
            ),
            (
                "rejected settings",
                {"number": "100"},
                (),
                ("open",),
                2,
                'the driver rejected the settings file: Invalid device number "100". '
                '"stagecheck config" shows every value and what the driver makes of it.',
                [(T["kConfigCaption"], T["kConfigProblem"] % (T["kBadDeviceNumber"] % 100, ini))],
            ),
        ]
        for name, changes, control, args, status, text, boxes in cases:
            with self.subTest(name):
                self.setUp()
                self.settings(**changes)
                sim_control(*control)
                run = self.stagecheck(*args)
                self.assertEqual(run.status, status, run)
                # Every line of it, from the start of a line (stderr may hold more than
                # stagecheck's own lines: Wine's server can write its object dump there).
                self.assertRegex(run.err, "(^|\n)" + re.escape("stagecheck: " + text + "\n"))
                if boxes is not None:
                    self.assertEqual(run.boxes(), boxes, run)
                result = re.findall(r"^result: .*", run.out, re.M)
                self.assertEqual(len(result), 1, run)
                self.assertNotEqual(result[0], "result: ok", run)
                if run.status == 3 or "never" in name:
                    self.assertIn("driver closed", run.out, run)
                self.assertLess(run.seconds, 30, run)

    def test_silent_line_under_never_gives_up_after_the_first_silence(self):
        # Before: every range and position query waited out its 2 s (four in all). The trace
        # holds every command line the driver sends: one query, then the open gives up.
        self.settings(name="COM5", home="never")
        run = self.stagecheck("--trace", "open")
        self.assertEqual(run.status, 2, run)
        self.assertEqual(len(run.boxes()), 1, run)
        self.assertEqual(
            [line for line in run.debug() if line.startswith("/")], ["/7 3 get limit.min"], run
        )

    def test_supply_warning_is_shown_once(self):
        self.settings()
        sim_control("warn WV")
        first = self.stagecheck("open")
        self.assertEqual(first.status, 3, first)
        self.assertIn("The driver shows this box once and clears the warning", first.err)
        second = self.stagecheck("open")
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.boxes(), [])

    def test_new_settings_file(self):
        # No file: the driver writes its defaults. Its COM1 must not reach /dev/ttyS0.
        self.prefix.map_port("COM1", os.path.join(self.prefix.logs, "a-directory"))
        run = self.stagecheck("open")
        self.assertEqual(run.status, 2, run)
        self.assertIn(
            "stagecheck: the settings file did not exist: the driver has just created "
            + self.prefix.config_path_windows
            + " with its defaults (port COM1, "
            "115200 baud, device 1",
            run.err,
        )
        self.assertIn(
            '"stagecheck config" shows them, "stagecheck detect --write" finds and '
            "stores the controller's.",
            run.err,
        )
        self.assertTrue(os.path.exists(self.prefix.config_file))

    def test_watch_stops_after_failed_reads(self):
        self.settings(name="COM5", home="never")
        run = self.stagecheck("watch", "--interval", "10")
        self.assertDiagnosis(run, 2, "no answer from device 7 on COM5 at 57600 baud")
        self.assertIn("stopped watching after 3 failed reads in a row", run.err)
        self.assertLess(run.seconds, 20, run)


class CommandLine(StagecheckCase):
    def test_usage_errors(self):
        self.settings()
        cases = [
            ("frob",),
            ("move", "1"),
            ("move", "1", "x"),
            ("--count",),
            ("--count", "0", "watch"),
            ("--count", "3", "open"),
            ("--interval", "0", "watch"),
            ("--timeout", "0", "move", "1", "2"),
            ("--usage", "open"),
            ("--keep-going", "move", "1", "2"),
            ("help", "frob"),
            ("--version", "open"),
            (),
        ]
        for args in cases:
            with self.subTest(args=args):
                run = self.stagecheck(*args)
                self.assertEqual(run.status, 1, run)
                self.assertEqual(run.commands, [])
                self.assertRegex(
                    run.err,
                    r"^stagecheck: .*\(stagecheck --help tells the " r"commands and options\)\n$",
                )
                self.assertEqual(run.out, "")
        applies = self.stagecheck("--count", "3", "open")
        self.assertIn("--count does not apply to open (it is an option of watch)", applies.err)

    def test_dll_that_does_not_load(self):
        run = self.stagecheck("--dll", r"C:\no\such\Ondak.dll", "open", dll=False)
        self.assertEqual(run.status, 4, run)
        self.assertEqual(run.commands, [])

    def test_version(self):
        run = self.stagecheck("--version", boxes=True)
        self.assertEqual(run.status, 0, run)
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            project = re.search(r"project\(Ondak VERSION ([\d.]+)", f.read()).group(1)
        dll_version = wt.PeFile(self.prefix.dll).file_version()
        self.assertEqual(
            run.out.splitlines(),
            [
                "stagecheck " + project,
                "Ondak.dll %s (%s)" % (dll_version, wt.to_windows_path(self.prefix.dll)),
            ],
        )
        self.assertTrue(dll_version.startswith(project + "."), dll_version)

    def test_help(self):
        run = self.stagecheck("--help", dll=False, boxes=True)
        self.assertEqual(run.status, 0, run)
        # A usage block and the commands, on one screen; the guide is a command of its own.
        self.assertLess(len(run.lines), 60, run)
        self.assertNotIn("no answer from device N", run.out)
        guide = self.stagecheck("help", "diagnose", dll=False, boxes=True)
        self.assertEqual(guide.status, 0, guide)
        self.assertIn("no answer from device N on COMn at R baud within 2 s", guide.out)


if __name__ == "__main__":
    wt.main(teardown=stop_simulator, host_help="stagecheck.exe")
