#!/usr/bin/env python3
"""stagecheck trace under Wine: the driver's debug lines from a separate host process.

Usage: test_trace.py --dll build/win32/Ondak.dll --host build/win32/stagecheck.exe
       --test-host build/win32/ondak_wine_host.exe [--stage-sim PATH] [--keep]
       [unittest options]

The test host loads the driver (with --pass-debug, so that its debug strings reach the
session's collector as MetaMorph's do) and runs export calls against the simulator on
COM3 while `stagecheck trace` collects in another process. A second host loads the same
driver under another file name (NotOndak.dll): a program without Ondak.dll among its
modules, whose lines the trace leaves out unless --all.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wt  # noqa: E402  (the Wine prefix and the simulator)

TEST_HOST = None  # ondak_wine_host.exe
SIM = None
OTHER_DLL = r"C:\NotOndak.dll"
LINE = re.compile(r"^ *(\d+) ms  (.+) \((\d+)\)  (.*)$")
TAKEN = "another program is collecting debug output"
STATUS_NOT_COLLECTED = 10
BURST = 10000


def setUpModule():
    global SIM
    prefix = wt.shared_prefix()
    program = wt.stage_sim_program()
    if program is None:
        raise unittest.SkipTest("no tools/stage-sim (give --stage-sim)")
    SIM = wt.StageSim(
        program,
        ["--device", "7", "--axes", "3", "--homed", "--baud", "115200"],
        log_dir=prefix.logs,
    )
    prefix.map_port("COM3", SIM.name)
    prefix.write_ini(
        {
            "port": {"name": "COM3", "baudrate": "115200"},
            "device": {"number": "7", "axisX": "3", "axisY": "1"},
            "MM": {"home on startup": "never"},
        }
    )
    shutil.copyfile(prefix.dll, os.path.join(prefix.path, "drive_c", "NotOndak.dll"))


def tearDownModule():
    if SIM is not None:
        SIM.close()


class Trace:
    """`stagecheck trace ARGS` (or another command) running in the background, its output in
    files."""

    def __init__(self, prefix, *args, command="trace"):
        self.out_path, self.err_path = prefix._files(command)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(
                ["wine", prefix.host, command, *args],
                env=prefix.env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
            )
        self.wait_for(lambda out: "collecting" in out, "the trace to start")

    def out(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def err(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, seen, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not seen(self.out()):
            if self.proc.poll() is not None and not seen(self.out()):
                raise AssertionError(
                    "the trace ended before %s:\n%s%s" % (what, self.out(), self.err())
                )
            if time.monotonic() > deadline:
                raise AssertionError("no %s within %s s:\n%s" % (what, timeout, self.out()[-3000:]))
            time.sleep(0.05)

    def stop(self, sig=signal.SIGINT, timeout=60):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, sig)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the trace did not end after %s:\n%s" % (sig, self.out()[-3000:]))

    def lines(self):
        """The trace lines: (ms, program, pid, text)."""
        found = []
        for line in self.out().splitlines():
            m = LINE.match(line)
            if m:
                found.append((int(m.group(1)), m.group(2), int(m.group(3)), m.group(4)))
        return found


def run_test_host(prefix, dll, *commands, timeout=120):
    """Runs the test host on `dll` (a Windows path) with --pass-debug; returns its pid and
    the lines the driver wrote, in order, as the trace shows them."""
    argv = ["wine", TEST_HOST, "--pass-debug", dll, "pid", *commands]
    out_path, err_path = prefix._files("host")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        status = subprocess.run(
            argv, env=prefix.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout
        ).returncode
    with open(out_path, encoding="utf-8") as f:
        log = [json.loads(line) for line in f if line.startswith("{")]
    if status != 0:
        raise AssertionError("host exit %s:\n%s" % (status, log[-20:]))
    pid = next(e["pid"] for e in log if e["ev"] == "pid")
    lines = []
    for e in log:
        if e["ev"] in ("debugA", "debugW"):
            text = e["text"]
            lines.extend(text[:-1].split("\n") if text.endswith("\n") else text.split("\n"))
    return pid, lines


def driver_dll(prefix):
    return wt.to_windows_path(prefix.dll)


SESSION = ("open", "getrange 0", "setpos 0 1234", "getpos 0", "getpos 1", "setpos 1 nan", "close")


class LiveTrace(wt.PrefixTestCase):
    def test_the_drivers_lines_in_order_others_left_out_burst_kept_second_refused(self):
        out_file = os.path.join(self.prefix.root, "trace-1.txt")
        trace = Trace(self.prefix, "--out", wt.to_windows_path(out_file))
        self.addCleanup(trace.stop, signal.SIGKILL)
        pid, written = run_test_host(self.prefix, driver_dll(self.prefix), *SESSION)
        self.assertIn("/7 3 move abs 1234", written)
        other_pid, other = run_test_host(self.prefix, OTHER_DLL, "usage 0 -1", "usage 1 -1")
        self.assertEqual(len(other), 2)

        # A second collector is refused with its own status; the first goes on.
        second = self.prefix.run_stagecheck("trace", "--seconds", "1")
        self.assertEqual(second.status, STATUS_NOT_COLLECTED, second)
        self.assertIn(TAKEN, second.err)
        self.assertEqual(second.out.strip(), "", second)

        burst_pid, burst = run_test_host(
            self.prefix, driver_dll(self.prefix), "repeat %d" % BURST, "usage 0 -1", "end"
        )
        self.assertEqual(len(burst), BURST)
        trace.wait_for(lambda out: out.count("(%d)  " % burst_pid) >= BURST, "the burst")
        self.assertEqual(trace.stop(), 0, trace.err())

        lines = trace.lines()
        mine = [(prog, text) for _, prog, p, text in lines if p == pid]
        self.assertEqual(mine, [("ondak_wine_host.exe", t) for t in written])
        self.assertEqual([text for _, _, p, text in lines if p == burst_pid], burst)
        self.assertEqual({p for _, _, p, _ in lines}, {pid, burst_pid})
        times = [ms for ms, _, _, _ in lines]
        self.assertEqual(times, sorted(times))
        self.assertIn(
            "%d lines shown, 2 of other programs left out (--all shows them), none lost"
            % (len(written) + BURST),
            trace.out(),
        )
        # The file holds the same lines: UTF-8 with a byte-order mark, CRLF.
        with open(out_file, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        trace_lines = [line for line in trace.out().splitlines() if LINE.match(line)]
        self.assertEqual(data[3:].decode("utf-8").split("\r\n"), trace_lines + [""])
        del other_pid

    def test_all_shows_every_programs_lines(self):
        trace = Trace(self.prefix, "--all")
        self.addCleanup(trace.stop, signal.SIGKILL)
        pid, written = run_test_host(self.prefix, OTHER_DLL, "usage 0 -1", "open", "close")
        trace.wait_for(lambda out: "Ondak: CloseDriver()" in out, "the last line")
        self.assertEqual(trace.stop(), 0, trace.err())
        mine = [(prog, text) for _, prog, p, text in trace.lines() if p == pid]
        self.assertEqual(mine, [("ondak_wine_host.exe", t) for t in written])
        self.assertRegex(trace.out(), r"\d+ lines shown, none lost")

    def test_the_out_file_is_readable_after_the_trace_is_killed(self):
        out_file = os.path.join(self.prefix.root, "trace-killed.txt")
        trace = Trace(self.prefix, "--seconds", "120", "--out", wt.to_windows_path(out_file))
        self.addCleanup(trace.stop, signal.SIGKILL)
        pid, written = run_test_host(self.prefix, driver_dll(self.prefix), *SESSION)
        trace.wait_for(lambda out: "Ondak: CloseDriver()" in out, "the last line")
        trace.stop(signal.SIGKILL)
        with open(out_file, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), data[:20])
        rows = data[3:].decode("utf-8").split("\r\n")
        self.assertEqual(rows[-1], "")
        texts = [LINE.match(r).group(4) for r in rows[:-1] if "(%d)" % pid in r]
        self.assertEqual(texts, written)
        # The killed trace left nothing behind: the next one collects.
        again = self.prefix.run_stagecheck("trace", "--seconds", "0.5")
        self.assertEqual(again.status, 0, again)

    def test_report_appends_the_lines_collected_meanwhile(self):
        report = os.path.join(self.prefix.root, "report.txt")
        run = Trace(self.prefix, wt.to_windows_path(report), "--trace", "60", command="report")
        self.addCleanup(run.stop, signal.SIGKILL)
        pid, written = run_test_host(self.prefix, driver_dll(self.prefix), *SESSION)
        self.assertEqual(run.stop(), 0, run.err())
        with open(report, "rb") as f:
            text = f.read().decode("utf-8-sig")
        self.assertIn("Debug output of the programs with Ondak.dll loaded (60.0 s", text)
        rows = [
            m.group(4) for m in map(LINE.match, text.split("\r\n")) if m and m.group(3) == str(pid)
        ]
        self.assertEqual(rows, written)
        self.assertIn(
            "%d lines shown, 0 of other programs left out, none lost" % len(written), text
        )


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--test-host" in args:
        at = args.index("--test-host")
        TEST_HOST = os.path.abspath(args[at + 1])
        del sys.argv[at + 1 : at + 3]
    if TEST_HOST is None or not os.path.isfile(TEST_HOST):
        sys.exit("give --test-host PATH (ondak_wine_host.exe)")
    wt.main(teardown=tearDownModule)
