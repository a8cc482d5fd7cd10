#!/usr/bin/env python3
"""Benchmark of Ondak Stage Setup under Wine on a virtual display, against the simulator.

    xvfb-run -a bench/window_bench.py              # builds build/win32 as needed; about 40 s
    xvfb-run -a bench/window_bench.py --no-write   # print only

Measures, with the driver open at 115200 baud (the simulator's default rate):

- the position refresh: "get pos" lines per second and axis that reach the simulator while
  the window shows the stage, and whether each refresh is one exchange per axis;
- the window's message latency while the worker thread exchanges with the controller:
  WM_NULL round trips (SendMessageTimeout from another process, ondak_window_robot.exe),
  every 5 ms, during the position refresh and during a silent exchange (the simulator
  answers nothing: the driver waits out its 2 s read time-out).

Writes its section of docs/performance.md (between the "window bench" markers) unless
--no-write. Exit status 0 when the figures were made.
"""

import argparse
import datetime
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "window"))
import windowkit as kit  # noqa: E402
from windowkit import ID, wk  # noqa: E402
import wine_bench as wb  # noqa: E402

REFRESH_TARGET = 10.0  # per second and axis
LATENCY_TARGET_MS = 50.0  # 99th percentile
REFRESH_SECONDS = 10
PINGS = 400
BEGIN = "<!-- window bench: begin -->"
END = "<!-- window bench: end -->"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def build(build_dir):
    wb.build(build_dir)  # configures as needed, builds Ondak.dll
    targets = ["OndakStageSetup", "ondak_window_robot"]
    if subprocess.run(
        ["cmake", "--build", build_dir, "-j8", "--target", *targets], cwd=wb.SOURCE_ROOT
    ).returncode:
        raise SystemExit("build failed")
    return os.path.join(build_dir, "Ondak.dll"), os.path.join(build_dir, "ondak_window_robot.exe")


def measure(dll, robot, keep):
    prefix = wk.WinePrefix(dll, robot, keep=keep, display=True, name="window-bench")
    sim = None
    window = None
    try:
        prefix.boot()
        log = kit.SimLog(os.path.join(prefix.logs, "sim.log"))
        control = os.path.join(prefix.logs, "sim.control")
        sim = wk.StageSim(
            wk.STAGE_SIM, ["--log", log.path, "--control", control, "--homed"], log_dir=prefix.logs
        )
        prefix.map_port("COM3", sim.name)
        prefix.write_ini(
            {
                "port": {"name": "COM3", "baudrate": "115200"},
                "device": {"number": "1", "axisX": "2", "axisY": "1"},
                "MM": {"home on startup": "never"},
            }
        )
        window = kit.SetupWindow(prefix, dll, robot)
        window("tab", 3)
        window("click", ID["kConnect"])
        window.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        window.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit())

        start = time.monotonic()
        first = len(log.entries())
        time.sleep(REFRESH_SECONDS)
        span = time.monotonic() - start
        lines = [e["text"] for e in log.entries()[first:] if e.get("dir") == "rx"]
        per_axis = {axis: sum(1 for x in lines if x == "/1 %d get pos\n" % axis) for axis in (1, 2)}
        others = [x for x in lines if "get pos" not in x]

        during_refresh = window("ping", PINGS, 5)["micros"]
        with open(control, "w") as f:
            f.write("fault silence\n")
        time.sleep(0.2)
        during_silence = window("ping", PINGS, 5)["micros"]
        with open(control, "w") as f:
            f.write("clear-faults\n")
        return {
            "refresh": {axis: n / span for axis, n in per_axis.items()},
            "other_lines": len(others),
            "refresh_ms": [v / 1000 for v in during_refresh],
            "silence_ms": [v / 1000 for v in during_silence],
            "wine": subprocess.run(
                ["wine", "--version"], capture_output=True, text=True
            ).stdout.strip(),
        }
    finally:
        if window is not None:
            window.close()
        if sim is not None:
            sim.close()
        prefix.kill()


def section(r, elapsed):
    rate = min(r["refresh"].values())
    rows = [
        (
            "position refresh at 115200 baud (each axis)",
            "%.1f / s (X %.1f, Y %.1f); other lines sent: %d"
            % (rate, r["refresh"][2], r["refresh"][1], r["other_lines"]),
            "≥ %.0f / s, one exchange per axis" % REFRESH_TARGET,
            rate >= REFRESH_TARGET and r["other_lines"] == 0,
        ),
    ]
    for name, values in (
        ("during the position refresh", r["refresh_ms"]),
        ("during a silent 2 s exchange", r["silence_ms"]),
    ):
        p99 = percentile(values, 0.99)
        rows.append(
            (
                "WM_NULL round trip " + name,
                "median %.2f ms, 99th percentile %.2f ms, max %.2f ms (%d)"
                % (percentile(values, 0.5), p99, max(values), len(values)),
                "< %.0f ms at the 99th percentile" % LATENCY_TARGET_MS,
                p99 < LATENCY_TARGET_MS,
            )
        )
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = [
        BEGIN,
        "## The set-up window: `OndakStageSetup.exe`",
        "",
        "Measured %s by `bench/window_bench.py` (%.0f s) under %s, on the machine above."
        % (when, elapsed, r["wine"]),
        "",
        "| Figure | Measured | Target | |",
        "|---|---|---|---|",
    ]
    out += ["| %s | %s | %s | %s |" % (a, b, c, "met" if ok else "missed") for a, b, c, ok in rows]
    out += [
        "",
        "One worker thread makes every driver call; the window only posts it jobs and shows",
        "the results it posts back, so its message loop never waits on the line. The round",
        "trips are made from another process (`ondak_window_robot.exe`), as a screen reader or",
        "Windows itself would ask. Reproduce: `xvfb-run -a bench/window_bench.py`.",
        END,
    ]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=wb.DEFAULT_BUILD_DIR, help="win32 build directory")
    parser.add_argument("--no-write", action="store_true", help="do not write docs/performance.md")
    parser.add_argument("--keep", action="store_true", help="keep the Wine prefix and logs")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no display: run it under xvfb-run -a")
    started = time.monotonic()
    dll, robot = build(args.build_dir)
    results = measure(dll, robot, args.keep)
    text = section(results, time.monotonic() - started)
    print(text)
    if not args.no_write:
        print("written to %s" % wb.write_section(BEGIN, END, text), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
