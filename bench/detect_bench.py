#!/usr/bin/env python3
"""Benchmark of `stagecheck detect` under Wine, against simulated controllers on ptys.

    bench/detect_bench.py                 # builds build/win32 as needed; about 3 minutes
    bench/detect_bench.py --no-write      # print only

Measures:

- the best case: the controller at the configured settings on the only port, five runs:
  when it is reported with its axes and their ranges (stagecheck's own figure, from the
  start of the search), and when the search of the other device numbers at its rate ends;
- many ports, the right settings configured: the controller on the first of eight ports
  (seven silent), when it is reported, and with --first when the whole command ends;
- one silent port against its floor: what the line imposes, computed from the query's real
  length (per rate, every device number's query and the longest answer, 10 bits a byte,
  plus the 25 ms margin, summed over the rates);
- many ports, the worst case: seven silent ports and the controller at 9600 baud with
  device number 99 on the last of eight: the total time against the floor of one silent
  port plus the controller's own axis and range queries at 9600 (every port is searched at
  once), and against the bound printed up front;
- the simulator's harder lines, each with its time and verdict: three controllers on one
  line, a controller that needs time for each line, one with a small input buffer, a unit
  that answers another number's query, and a port of garbage (against one query at a time);
- the margin: how long after the write an answer arrived beyond its own wire time, for
  every answer of the runs (the simulator paces its bytes at the rate).

Writes its section of docs/performance.md (between the "detect bench" markers; the rest of
the file is bench/perf_report.py's) unless --no-write. Exit status 0 when the figures were
made.
"""

import argparse
import collections
import datetime
import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import wine_bench as wb  # noqa: E402

BEST_TARGET_S = 0.5
MANY_FOUND_TARGET_S = 0.3
MANY_FIRST_TARGET_S = 0.5
RATIO_TARGET = 1.3
BEST_RUNS = 5
PORTS = 8
RATES = (115200, 57600, 38400, 19200, 9600)
MARGIN_S = 0.025  # kAnswerMarginS of tools/setupkit/probe.h
LONGEST_ANSWER_BYTES = 63
BEGIN = "<!-- detect bench: begin -->"
END = "<!-- detect bench: end -->"

# One row of the report's table.
Row = collections.namedtuple("Row", "measure figure target met")


def build(build_dir):
    steps = []
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        steps.append(["cmake", "--preset", "win32", "-B", build_dir])
    steps.append(["cmake", "--build", build_dir, "--target", "stagecheck", "-j8"])
    for argv in steps:
        if subprocess.run(argv, cwd=wb.SOURCE_ROOT, stdout=subprocess.DEVNULL).returncode:
            raise SystemExit("build failed: %s" % " ".join(argv))
    return os.path.join(build_dir, "Ondak.dll"), os.path.join(build_dir, "stagecheck.exe")


class Run:
    def __init__(self, out, wall):
        self.out = out
        self.wall = wall
        m = re.search(
            r"^searched: (\d+) queries in ([\d.]+) s \(their waits ([\d.]+) s\); "
            r"([\d.]+) s in all$",
            out,
            re.M,
        )
        if m is None:
            raise RuntimeError("no summary line in the output:\n" + out[-3000:])
        self.queries = int(m.group(1))
        self.search_s = float(m.group(2))
        self.waits_s = float(m.group(3))
        self.total_s = float(m.group(4))
        self.found = re.findall(r"^found: device (\d+) on (\S+) at (\d+) baud$", out, re.M)
        found_at = re.findall(r"^  found ([\d.]+) s into the search, with its axes$", out, re.M)
        self.found_s = [float(s) for s in found_at]
        self.bound = float(re.search(r"the full search takes at most ([\d.]+) s", out).group(1))
        self.candidates = re.search(r"^candidates: (.*)$", out, re.M).group(1)

    def latencies(self):
        """Per answer: milliseconds from the write beyond the answer's wire time."""
        late = []
        for rate, text, ms in re.findall(
            r'^\[probe\] \S+ (\d+) .* -> answer "(.*)" \(([\d.]+) ms\)$', self.out, re.M
        ):
            wire = (len(text) + 2) * 10 / int(rate) * 1000
            late.append(float(ms) - wire)
        return late


def silent_port_waits():
    """What one port's search waited, one query at a time, when nothing answers: every rate,
    every device number, each query the command line and the longest answer at its rate plus
    the margin."""
    total = 0.0
    for rate in RATES:
        for device in range(1, 100):
            line = len("/%d 0 warnings\n" % device)
            total += (line + LONGEST_ANSWER_BYTES) * 10 / rate + MARGIN_S
    return total


def silent_port_floor():
    """What the line imposes on one silent port: per rate, the queries of every device
    number back to back and the longest answer, 10 bits a byte, plus one margin."""
    query = sum(len("/%d 0 warnings\n" % d) for d in range(1, 100))
    return sum((query + LONGEST_ANSWER_BYTES) * 10 / rate + MARGIN_S for rate in RATES)


def axes_floor(rate=9600, device=99):
    """The axis and range queries of one controller: two for each axis 1-9, one at a time."""
    return sum(
        (len("/%d %d get %s\n" % (device, axis, which)) + LONGEST_ANSWER_BYTES) * 10 / rate
        + MARGIN_S
        for axis in range(1, 10)
        for which in ("limit.min", "limit.max")
    )


def verdicts(out):
    """{port: verdict} from the list at the end, without the figures in brackets."""
    return {
        port: re.sub(r" \[\d+ queries, [\d.]+ s\]$", "", text)
        for port, text in re.findall(r"^  (COM\d+)(?: \(configured\))?: (.*)$", out, re.M)
    }


def stagecheck(bench, *args, timeout=600):
    run = bench.prefix.run_stagecheck(*args, timeout=timeout)
    return Run(run.out, run.seconds)


def settings(bench, **keys):
    bench.prefix.reset_config()
    if keys:
        bench.prefix.write_ini(
            {
                "port": {"name": keys["name"], "baudrate": str(keys["rate"])},
                "device": {"number": str(keys["device"])},
            }
        )


def close_sims(bench):
    for sim in bench.sims:
        sim.close()
    bench.sims = []


def measure(bench):
    sim = ["--pace", "--axes", "2"]
    bench.simulator("COM3", sim + ["--baud", "115200", "--device", "1"])
    for com in ("COM2", "COM4", "COM6"):  # folders: not serial ports
        bench.prefix.map_port(com, bench.prefix.root)
    bench.prefix.restart_server()
    settings(bench, name="COM3", rate=115200, device=1)
    best = [stagecheck(bench, "--trace", "detect") for _ in range(BEST_RUNS)]
    if best[0].candidates != "COM3":
        raise RuntimeError("the best case needs COM3 as the only port, not " + best[0].candidates)
    # The margin at the slowest rate, on the same controller's line at 9600.
    slow_sim = bench.simulator("COM7", sim + ["--baud", "9600", "--device", "1"])
    settings(bench, name="COM7", rate=9600, device=1)
    slow = stagecheck(bench, "--trace", "detect", "--port", "COM7")
    slow_sim.close()

    # Eight ports: seven silent and the controller at 9600 baud, device 99, on the last.
    close_sims(bench)
    ports = ["COM%d" % n for n in range(3, 3 + PORTS)]
    for com in ports[:-1]:
        bench.simulator(com, ["--silent"])
    bench.simulator(ports[-1], sim + ["--baud", "9600", "--device", "99"])
    for com in ("COM2", "COM1"):
        bench.prefix.map_port(com, bench.prefix.root)
    bench.prefix.restart_server()
    settings(bench)
    worst = stagecheck(bench, "detect", timeout=900)
    if worst.candidates != ", ".join(ports):
        raise RuntimeError("the worst case needs %d ports, not %s" % (PORTS, worst.candidates))
    # The same ports with the right settings: the configured port is searched first.
    settings(bench, name=ports[-1], rate=9600, device=99)
    right = stagecheck(bench, "detect", timeout=900)
    first = stagecheck(bench, "detect", "--first", timeout=900)
    close_sims(bench)
    lines = []
    settings(bench)
    for com, (what, options, expected) in zip(("COM%d" % n for n in range(11, 20)), LINES):
        line_sim = bench.simulator(com, options)
        run = stagecheck(bench, "detect", "--port", com, timeout=900)
        line_sim.close()
        lines.append((what, run, verdicts(run.out).get(com, "(none)"), expected))
    return best, slow, worst, right, first, lines


# The simulator's harder lines: (what, options, the verdict expected; a trailing "…" means
# any bytes after it).
FOUND_AXES = "axes 1, 2"
LINES = [
    ("one silent port", ["--silent"], "silent at every rate"),
    (
        "three controllers on one line (devices 3, 42, 99 at 57600 baud)",
        ["--pace", "--baud", "57600", "--device", "3,42,99"],
        "controller found: device 3 at 57600 baud, %s; device 42 at 57600 baud, %s; "
        "device 99 at 57600 baud, %s" % (FOUND_AXES, FOUND_AXES, FOUND_AXES),
    ),
    (
        "a controller that needs 4 ms for each line (device 30 at 57600 baud)",
        ["--pace", "--baud", "57600", "--device", "30", "--line-ms", "4"],
        "controller found: device 30 at 57600 baud, %s" % FOUND_AXES,
    ),
    (
        "a small input buffer, 48 bytes, and 4 ms a line (device 50 at 115200 baud)",
        ["--pace", "--device", "50", "--line-ms", "4", "--input-buffer", "48"],
        "controller found: device 50 at 115200 baud, %s" % FOUND_AXES,
    ),
    (
        "a unit that answers the queries for 9 too, naming itself (device 8)",
        ["--pace", "--device", "8", "--answers-for", "9"],
        "controller found: device 8 at 115200 baud, %s" % FOUND_AXES,
    ),
    (
        "a port of garbage",
        ["--pace", "--garbage"],
        "bytes that decode at no rate (another device, or the wrong protocol): at 115200, "
        "57600, 38400, 19200, 9600 baud, e.g. …",
    ),
]


def met(ok):
    return "met" if ok else "**missed**"


def best_row(best):
    found = [r.found_s[0] if r.found_s else float("inf") for r in best]
    return Row(
        "best case: the controller at the configured settings on the only port, reported "
        "with its axes and ranges (%d runs)" % len(best),
        "median %.0f ms, max %.0f ms into the search; the search of the other device numbers "
        "at its rate ends at %.1f s (%d queries; with Wine's start-up %.2f s)"
        % (
            statistics.median(found) * 1000,
            max(found) * 1000,
            statistics.median([r.total_s for r in best]),
            best[0].queries,
            statistics.median([r.wall for r in best]),
        ),
        "< %.1f s" % BEST_TARGET_S,
        max(found) < BEST_TARGET_S,
    )


def worst_rows(worst):
    found = worst.found == [("99", "COM%d" % (2 + PORTS), "9600")]
    need = silent_port_floor() + axes_floor()
    ratio = worst.total_s / need
    return [
        Row(
            "%d ports: 9600 baud, device 99 on the last, the others silent" % PORTS,
            "%.1f s, %d queries on all ports (bound printed up front: %.1f s)"
            % (worst.total_s, worst.queries, worst.bound),
            "found, within the bound",
            found and worst.search_s <= worst.bound,
        ),
        Row(
            "%d ports: detect's time / (the floor of one silent port + the controller's axis "
            "and range queries at 9600 baud)" % PORTS,
            "%.2f s / (%.2f s + %.2f s) = %.2f× (one query at a time it was 28.9 s)"
            % (worst.total_s, silent_port_floor(), axes_floor(), ratio),
            "≤ %.1f×" % RATIO_TARGET,
            ratio <= RATIO_TARGET,
        ),
    ]


def line_rows(lines):
    rows = []
    for what, run, verdict, expected in lines:
        right = verdict.startswith(expected[:-1]) if expected.endswith("…") else verdict == expected
        figure = "%.2f s, %d queries: %s" % (run.search_s, run.queries, verdict)
        target = "this verdict"
        ok = right
        if what == "one silent port":
            floor = silent_port_floor()
            figure = "%.2f s / its floor %.2f s = %.2f× (one query at a time it was 28.4 s)" % (
                run.search_s,
                floor,
                run.search_s / floor,
            )
            target = "≤ %.1f×, silent at every rate" % RATIO_TARGET
            ok = right and run.search_s <= RATIO_TARGET * floor
        elif what == "a port of garbage":
            figure = "%.1f s, %d queries (one query at a time waits %.1f s)" % (
                run.search_s,
                run.queries,
                silent_port_waits(),
            )
            target = "its verdict; about one query at a time"
            ok = right and run.search_s <= 1.1 * silent_port_waits()
        rows.append(Row(what, figure, target, ok))
    return rows


def right_rows(right, first):
    reported = right.found_s[0] if right.found_s else float("inf")
    return [
        Row(
            "%d ports, the right settings: the controller reported with its axes" % PORTS,
            "%.0f ms into the search" % (reported * 1000),
            "< %.1f s" % MANY_FOUND_TARGET_S,
            reported < MANY_FOUND_TARGET_S,
        ),
        Row(
            "%d ports, the right settings, --first: the whole command" % PORTS,
            "%.0f ms (with Wine's start-up %.2f s)" % (first.total_s * 1000, first.wall),
            "< %.1f s" % MANY_FIRST_TARGET_S,
            first.total_s < MANY_FIRST_TARGET_S and bool(first.found),
        ),
    ]


def margin_row(runs):
    late = [x for r in runs for x in r.latencies()]
    return Row(
        "answer after the write, beyond its wire time (%d answers, 115200 and 9600 baud)"
        % len(late),
        "median %.1f ms, max %.1f ms" % (statistics.median(late), max(late)),
        "within the 25 ms margin",
        max(late) < MARGIN_S * 1000,
    )


def report(best, slow, worst, right, first, lines):
    rows = [best_row(best)] + right_rows(right, first) + worst_rows(worst) + line_rows(lines)
    rows.append(margin_row(best + [slow]))
    lines = ["| Measure | Figure | Target | Target met |", "|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s |" % (r.measure, r.figure, r.target, met(r.met)) for r in rows]
    return "\n".join(lines), all(r.met for r in rows)


def section(table, elapsed):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return f"""{BEGIN}
## Finding the controller: `stagecheck detect`

Measured {now} by `bench/detect_bench.py` ({elapsed:.0f} s), on the machine above.

{table}

- Every port is searched at once, one worker thread per port: the search takes what its
  slowest port takes, not the sum over the ports.
- At each rate the queries of every device number still to ask go out back to back, one
  `WriteFile` a line, and every answer that comes is assigned to the device number it
  names. The batch waits for its queries and the longest answer on the line, 10 bits a
  byte, plus a margin of 25 ms (`kAnswerMarginS` in tools/setupkit/batch_exchange.h) for
  the controller's turnaround, the USB adapter's latency timer (16 ms by default on the
  common adapters) and a busy PC; an answer pushes its end out by one longest answer and
  the margin. Under Wine the simulator's answers arrive well within it (row above).
- One silent port in figures: at 9600 baud the 99 queries (1,476 bytes) and the longest
  answer take 1.60 s on the line, plus 25 ms; at 115200 baud 0.13 s; 3.3 s over the five
  rates, against 28.4 s one query at a time.
- The right settings at 9600 baud: the configured query and its answer, then the range
  queries (the lower limits of axes 1-9 in one batch, the upper limits of the axes that
  exist in another) and their 11 answers, about 250 bytes back: some 0.29 s on the line
  itself, so that the 0.3 s target is at the line's own figure there.
- Garbled bytes in a batch split it in halves down to the device number that gives them;
  a port where both halves give them (a device that answers every line with noise) is
  asked one query at a time, as before, and costs about what it cost then.

Reproduce: `bench/detect_bench.py` (`--build-dir`, or `--dll` and `--exe` to take both as
they are; `--no-write` to print only).
{END}
"""


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        parents=[wb.options("stagecheck.exe to use as it is")],
    )
    parser.add_argument("--no-write", action="store_true", help="do not write docs/performance.md")
    args = parser.parse_args()
    started = time.monotonic()
    dll, exe = (args.dll, args.exe) if args.dll and args.exe else build(args.build_dir)
    bench = wb.Bench(dll, exe, keep=args.keep)
    try:
        runs = measure(bench)
    finally:
        bench.close()
    table, _ = report(*runs)
    print(table)
    if not args.no_write:
        path = wb.write_section(BEGIN, END, section(table, time.monotonic() - started))
        print("written to %s" % os.path.relpath(path, os.getcwd()), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
