"""Shared by perf_report.py, soak.py and detect_bench.py: the common options, build
ondak_bench.exe, make a private Wine prefix
(WinePrefix of tests/wine/winekit.py), start simulators on ptys and run the bench
program under Wine. Python 3 standard library only."""

import argparse
import json
import os
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "wine"))

import winekit as wine  # noqa: E402  (WinePrefix, StageSim, STAGE_SIM)

DEFAULT_BUILD_DIR = os.path.join(SOURCE_ROOT, "build", "win32")
MISSING_PORT = "COM5"  # mapped to a directory: CreateFile fails


def options(exe_help):
    """The options every bench script takes, as a parent parser (argparse `parents`):
    --build-dir, or --dll and --exe to take both as they are, and --keep."""
    parent = argparse.ArgumentParser(add_help=False)
    parent.add_argument(
        "--build-dir",
        default=DEFAULT_BUILD_DIR,
        help="win32 build directory (default build/win32)",
    )
    parent.add_argument("--dll", help="Ondak.dll to use as it is (with --exe: no win32 build)")
    parent.add_argument("--exe", help=exe_help)
    parent.add_argument("--keep", action="store_true", help="keep the Wine prefix and logs")
    return parent


def write_section(begin, end, text):
    """Puts `text` (from its `begin` marker to its `end` marker and a line feed) into
    docs/performance.md in place of the section between the same markers, or at its end;
    the rest of the file stays as it is. Returns the file's path."""
    path = os.path.join(SOURCE_ROOT, "docs", "performance.md")
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    if begin in doc and end in doc:
        doc = doc[: doc.index(begin)] + text + doc[doc.index(end) + len(end) + 1 :]
    else:
        doc = doc.rstrip("\n") + "\n\n" + text
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)
    return path


def build(build_dir, quiet=True):
    """Configures (win32 preset) if needed and builds Ondak.dll, ondak_bench.exe and
    stagecheck.exe (its trace runs beside a bench).
    Returns (dll, exe)."""
    log_path = os.path.join(build_dir, "bench-build.log") if quiet else None
    steps = []
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        steps.append(["cmake", "--preset", "win32", "-B", build_dir])
    steps.append(["cmake", "--build", build_dir, "--target", "ondak_bench", "stagecheck", "-j8"])
    for argv in steps:
        os.makedirs(build_dir, exist_ok=True)
        if quiet:
            with open(log_path, "a") as log:
                result = subprocess.run(argv, cwd=SOURCE_ROOT, stdout=log, stderr=log)
        else:
            result = subprocess.run(argv, cwd=SOURCE_ROOT)
        if result.returncode != 0:
            if quiet:
                with open(log_path, errors="replace") as log:
                    sys.stderr.write(log.read()[-4000:])
            raise SystemExit("build failed: %s" % " ".join(argv))
    return os.path.join(build_dir, "Ondak.dll"), os.path.join(build_dir, "ondak_bench.exe")


class Bench:
    """A private prefix with the bench program, and the simulators it talks to."""

    def __init__(self, dll, exe, keep=False):
        self.prefix = wine.WinePrefix(dll, exe, keep=keep)
        self.sims = []
        self._runs = 0
        try:
            self.prefix.boot()
            missing = os.path.join(self.prefix.root, "no-such-port")
            os.makedirs(missing, exist_ok=True)
            self.prefix.map_port(MISSING_PORT, missing)
            # The default port name must not reach /dev/ttyS0 if a test forgets its own.
            self.prefix.map_port("COM1", missing)
        except BaseException:
            self.prefix.kill()
            raise

    @property
    def logs(self):
        return self.prefix.logs

    def simulator(self, com, args=()):
        """Starts tools/stage-sim with `args` and maps `com` to its pty."""
        sim = wine.StageSim(wine.STAGE_SIM, list(args), log_dir=self.logs)
        self.sims.append(sim)
        self.prefix.map_port(com, sim.name)
        return sim

    def settings(self, port, baud=115200, home="never", device=1, axis_x=2, axis_y=1):
        self.prefix.reset_config()
        self.prefix.write_ini(
            {
                "port": {"name": port, "baudrate": str(baud)},
                "device": {"number": str(device), "axisX": str(axis_x), "axisY": str(axis_y)},
                "MM": {"home on startup": home},
            }
        )

    def run(self, mode, timeout=120, **options):
        """Runs ondak_bench.exe MODE with --key value options; returns (events, exit code)."""
        argv = []
        for key, value in options.items():
            argv += ["--" + key.replace("_", "-"), str(value)]
        argv = self.prefix.host_argv([mode], argv)
        self._runs += 1
        base = os.path.join(self.logs, "bench-%02d-%s" % (self._runs, mode))
        with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
            proc = subprocess.Popen(
                argv, env=self.prefix.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise RuntimeError(
                    "%s did not end within %s s (output in %s.*)" % (" ".join(argv), timeout, base)
                )
        events = []
        with open(base + ".out", encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.strip()
                if line.startswith("{"):
                    events.append(json.loads(line))
        for e in events:
            if e.get("ev") == "error":
                raise RuntimeError("ondak_bench %s: %s" % (mode, e["what"]))
        return events, proc.returncode

    def close(self):
        for sim in self.sims:
            sim.close()
        self.sims = []
        self.prefix.kill()


def read_log(path):
    """The simulator's JSON-lines log."""
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]
