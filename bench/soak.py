#!/usr/bin/env python3
"""Soak of the real Ondak.dll under Wine, against the controller simulator.

    bench/soak.py            # full: 1000 open/close cycles, 1000 failing opens, 10000 reads
    bench/soak.py --short    # 100, 100 and 1000 (CTest: soak_short)

In one process (ondak_bench.exe soak): OpenDriver/CloseDriver cycles on a live port;
failing opens, alternately a port that does not open (COM5, a directory) and the baud
rate 300 (refused after the port was opened), each with its one box; then position reads
that alternate between the two components, whose axes the simulator puts at different
positions, so that an answer that belongs to another command shows at once. The process's
handle count is sampled throughout and must end where it began, with no sample off it.
The simulator's wire log must hold exactly one "get pos" per read.

Builds build/win32 as needed (--build-dir for another), or takes --dll and --exe as they
are. Exit status 0 when every check passed.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import wine_bench as wb  # noqa: E402

PORT = "COM7"
DEVICE, AXIS_X, AXIS_Y = 1, 2, 1
POSITIONS = (1111, -2222)  # component 0 (axis X) and component 1 (axis Y)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        parents=[wb.options("ondak_bench.exe to use as it is")],
    )
    parser.add_argument(
        "--short", action="store_true", help="100 cycles, 100 failing opens, 1000 reads"
    )
    parser.add_argument("--cycles", type=int, help="open/close cycles (default 1000)")
    parser.add_argument("--bad-opens", type=int, help="failing opens (default 1000)")
    parser.add_argument("--reads", type=int, help="position reads (default 10000)")
    args = parser.parse_args()
    scale = 10 if args.short else 1
    cycles = args.cycles if args.cycles is not None else 1000 // scale
    bad_opens = args.bad_opens if args.bad_opens is not None else 1000 // scale
    reads = args.reads if args.reads is not None else 10000 // scale

    if args.dll and args.exe:
        dll, exe = args.dll, args.exe
    else:
        dll, exe = wb.build(args.build_dir)

    started = time.monotonic()
    bench = wb.Bench(dll, exe, keep=args.keep)
    try:
        log_path = os.path.join(bench.logs, "soak-sim.jsonl")
        bench.simulator(
            PORT,
            [
                "--homed",
                "--log",
                log_path,
                "--axis-start",
                "%d=%d" % (AXIS_X, POSITIONS[0]),
                "--axis-start",
                "%d=%d" % (AXIS_Y, POSITIONS[1]),
            ],
        )
        bench.settings(PORT, device=DEVICE, axis_x=AXIS_X, axis_y=AXIS_Y)
        events, status = bench.run(
            "soak",
            timeout=900,
            port=PORT,
            missing_port=wb.MISSING_PORT,
            pos0=POSITIONS[0],
            pos1=POSITIONS[1],
            cycles=cycles,
            bad_opens=bad_opens,
            reads=reads,
            sample_every=max(1, max(cycles, bad_opens) // 10),
        )
        wire = wb.read_log(log_path)
    finally:
        bench.close()
    elapsed = time.monotonic() - started

    summary = next((e for e in events if e.get("ev") == "soak"), None)
    if summary is None:
        print("no soak summary (exit %d); output: %s" % (status, events))
        return 1
    samples = [e for e in events if e.get("ev") == "handles"]
    # The program's own two warm-up reads come first.
    get_pos = [e for e in wire if e.get("dir") == "rx" and e.get("text", "").endswith(" get pos\n")]
    replies = [e for e in wire if e.get("dir") == "tx"]
    stray = [
        e for e in wire if e.get("dir") == "rx" and not e.get("text", "").endswith(" get pos\n")
    ]
    wire_ok = len(get_pos) == reads + 2 and len(replies) == len(get_pos) and not stray

    print(
        "soak: %d open/close cycles (%.1f s), %d failing opens (%.1f s), %d reads (%.1f s)"
        % (
            cycles,
            summary["cycles_s"],
            bad_opens,
            summary["bad_opens_s"],
            reads,
            summary["reads_s"],
        )
    )
    print(
        "reads: %d right, %d out of step, %d failed; wire: %d commands, %d replies, %d other lines"
        % (
            summary["reads_ok"],
            summary["out_of_step"],
            summary["read_failures"],
            len(get_pos),
            len(replies),
            len(stray),
        )
    )
    before, after = summary["handles_before"], summary["handles_after"]
    print(
        "handles: %d listed before, %d after, %d of %d samples off the baseline; "
        "GetProcessHandleCount %d before, %d after"
        % (
            before["listed"],
            after["listed"],
            summary["drift_samples"],
            summary["samples"],
            before["process"],
            after["process"],
        )
    )
    print(
        "samples (phase@n: listed - held by the driver): "
        + ", ".join("%s@%d:%d" % (s["phase"], s["at"], s["listed"] - s["held"]) for s in samples)
    )
    for failure in summary["failures"]:
        print("  failure: " + failure)
    ok = summary["ok"] and status == 0 and wire_ok
    if not wire_ok:
        print("  failure: the wire log does not hold one reply per read")
    print("soak %s in %.0f s" % ("passed" if ok else "FAILED", elapsed))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
