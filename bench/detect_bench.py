#!/usr/bin/env python3
"""Benchmark of `stagecheck detect` under Wine, against simulated controllers on ptys.

    bench/detect_bench.py                 # builds build/win32 as needed; about 2.5 minutes
    bench/detect_bench.py --no-write      # print only

Measures:

- the best case: the controller at the configured settings on the only port (found, with
  its axes and their ranges), five runs: stagecheck's own time as it reports it ("in all",
  from the start of the command to its last line, without Wine's start-up);
- the worst case: the controller at 9600 baud with device number 99 on the last of four
  ports, the three others silent: total time, queries sent, and the ratio of detect's
  time to the sum of the waits it had to make (per query the longest answer at its rate
  plus the margin);
- the margin: how long after the write an answer arrived beyond its own wire time, for
  every answer of the runs (the simulator paces its bytes at the rate).

Writes its section of docs/performance.md (between the "detect bench" markers; the rest of
the file is bench/perf_report.py's) unless --no-write. Exit status 0 when the figures were
made.
"""

import argparse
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
RATIO_TARGET = 1.2
BEST_RUNS = 5
BEGIN = "<!-- detect bench: begin -->"
END = "<!-- detect bench: end -->"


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
        self.bound = float(re.search(r"the full search takes at most ([\d.]+) s", out).group(1))
        self.candidates = re.search(r"^candidates: (.*)$", out, re.M).group(1)

    def latencies(self):
        """Per answer: milliseconds from the write beyond the answer's wire time."""
        late = []
        for rate, text, ms in re.findall(
            r'^\[probe\] (\d+) .* -> answer "(.*)" \(([\d.]+) ms\)$', self.out, re.M
        ):
            wire = (len(text) + 2) * 10 / int(rate) * 1000
            late.append(float(ms) - wire)
        return late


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

    # The worst case: three silent ports before the controller at 9600, device 99.
    for sim_ in bench.sims:
        sim_.close()
    bench.sims = []
    for com in ("COM3", "COM4", "COM6"):
        bench.simulator(com, ["--silent"])
    bench.simulator("COM8", sim + ["--baud", "9600", "--device", "99"])
    bench.prefix.map_port("COM7", bench.prefix.root)
    bench.prefix.restart_server()
    settings(bench)
    worst = stagecheck(bench, "detect", timeout=900)
    if worst.candidates != "COM3, COM4, COM6, COM8":
        raise RuntimeError("the worst case needs four ports, not " + worst.candidates)
    return best, slow, worst


def report(best, slow, worst):
    totals = [r.total_s for r in best]
    walls = [r.wall for r in best]
    late = [x for r in best + [slow] for x in r.latencies()]
    best_ok = max(totals) < BEST_TARGET_S
    ratio = worst.total_s / worst.waits_s
    worst_found = worst.found == [("99", "COM8", "9600")]
    rows = [
        "| Measure | Figure | Target | Target met |",
        "|---|---|---|---|",
        "| best case: found with axes and ranges, stagecheck's own time (%d runs) | median "
        "%.0f ms, max %.0f ms (%d queries; with Wine's start-up %.2f s) | < %.1f s | %s |"
        % (
            len(best),
            statistics.median(totals) * 1000,
            max(totals) * 1000,
            best[0].queries,
            statistics.median(walls),
            BEST_TARGET_S,
            "met" if best_ok else "**missed**",
        ),
        "| worst case: 9600 baud, device 99, last of four ports, three silent | %.1f s, %d "
        "queries (bound printed up front: %.1f s) | | %s |"
        % (worst.total_s, worst.queries, worst.bound, "found" if worst_found else "**not found**"),
        "| worst case: detect's time / the sum of its waits | %.1f s / %.1f s = %.3f× | ≤ %.1f× "
        "| %s |"
        % (
            worst.total_s,
            worst.waits_s,
            ratio,
            RATIO_TARGET,
            "met" if ratio <= RATIO_TARGET else "**missed**",
        ),
        "| answer after the write, beyond its wire time (%d answers, 115200 and 9600 baud) | "
        "median %.1f ms, max %.1f ms | within the 25 ms margin | %s |"
        % (
            len(late),
            statistics.median(late),
            max(late),
            "met" if max(late) < 25 else "**missed**",
        ),
    ]
    return "\n".join(rows), best_ok and worst_found and ratio <= RATIO_TARGET


def section(table, elapsed):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return f"""{BEGIN}
## Finding the controller: `stagecheck detect`

Measured {now} by `bench/detect_bench.py` ({elapsed:.0f} s), on the machine above.

{table}

- A query waits for the longest answer at its rate: the command line and 63 bytes, 10 bits
  each, plus a margin of 25 ms (`kAnswerMarginS` in tools/stagecheck/probe.h) for the
  controller's turnaround, the USB adapter's latency timer (16 ms by default on the common
  adapters) and a busy PC. Under Wine the simulator's answers arrive well within it (row
  above); the margin is for real hardware.
- The search's time is its queries' waits and little else: a silent query costs one
  `PurgeComm`, one `WriteFile`, one `SetCommTimeouts` when the wait changes and one
  `ReadFile` that returns empty at the end of the wait.
- Worst case in figures: 4 ports × 5 rates × 99 device numbers; at 9600 baud a silent query
  waits (15 + 63) × 10 / 9600 s + 25 ms = 106 ms, at 115200 baud 32 ms.

Reproduce: `bench/detect_bench.py` (`--build-dir`, or `--dll` and `--exe` to take both as
they are; `--no-write` to print only).
{END}
"""


def write(text):
    path = os.path.join(wb.SOURCE_ROOT, "docs", "performance.md")
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        doc = doc[: doc.index(BEGIN)] + text + doc[doc.index(END) + len(END) + 1 :]
    else:
        doc = doc.rstrip("\n") + "\n\n" + text
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=wb.DEFAULT_BUILD_DIR)
    parser.add_argument("--dll", help="Ondak.dll to use as it is (with --exe)")
    parser.add_argument("--exe", help="stagecheck.exe to use as it is")
    parser.add_argument("--no-write", action="store_true", help="do not write docs/performance.md")
    parser.add_argument("--keep", action="store_true", help="keep the Wine prefix and logs")
    args = parser.parse_args()
    started = time.monotonic()
    dll, exe = (args.dll, args.exe) if args.dll and args.exe else build(args.build_dir)
    bench = wb.Bench(dll, exe, keep=args.keep)
    try:
        best, slow, worst = measure(bench)
    finally:
        bench.close()
    table, _ = report(best, slow, worst)
    print(table)
    if not args.no_write:
        path = write(section(table, time.monotonic() - started))
        print("written to %s" % os.path.relpath(path, os.getcwd()), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
