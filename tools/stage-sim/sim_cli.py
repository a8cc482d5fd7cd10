"""The simulator's command line: its options (parsed by argparse's converters), its help
and main()."""

import argparse
import sys

from sim_faults import STAGE_FAULTS_HELP, FaultRule, StageFaults, faults_help, parse_wired
from sim_model import (
    Controller,
    UsageError,
    parse_axes,
    parse_axis_value,
    parse_limits,
    parse_warning_code,
)
from sim_wire import LINE_RATES, Simulator


DESCRIPTION = """\
Stage controller simulator for the Ondak stage driver.

Creates a pseudo-terminal (or serves --port PATH), prints its path as the first line of
standard output ("PTY /dev/pts/N", or "PORT PATH"), and then answers the stage controller's
line protocol until it is killed (SIGTERM/SIGINT end it cleanly, exit status 0), hangs up
(fault or control line "hangup"), or has been idle for --exit-after-idle seconds.
The controller talks at --baud: a line sent at another rate is not understood, and its
answer comes through garbled (see "line rate" below).

Protocol: a command line is "/<device> <axis> <command>\\n" (a trailing CR is tolerated). Each
command addressed to --device gets one reply line
    @DD A FL STAT WW data\\r\\n
DD the device number in two digits, A the axis number, FL "OK" or "RJ" (rejected), STAT
"IDLE" or "BUSY", WW "--" without warnings or else the first present warning code, and data
("0" when there is nothing else to say), with ":XX" appended under --checksum (XX: two hex
digits that make the byte sum of the line up to the colon plus XX zero modulo 256).
Lines addressed to another device number, and lines that do not begin with "/<number>", get
no answer at all (they are logged).

Commands (axis 0 is the device as a whole; an axis that the device lacks gets RJ
"BADAXIS"):
  (empty)          status; data "0". STAT is BUSY while homing or (axis 0) any axis moves.
  get pos          the position; on axis 0 every axis's position, blank-separated.
  get limit.min    the lower limit (axis 0: all axes).
  get limit.max    the upper limit (axis 0: all axes).
  move abs N       starts a motion to N clamped into the limits (lower limit tested first),
                   answered at once; "get pos" then reports wall-clock interpolated positions.
                   RJ "PARKED" when parked, RJ "BUSY" while homing, RJ "BADDATA" for a bad N.
                   On axis 0 all axes move. Moves are allowed while unhomed.
  warnings         the present warning codes, blank-separated (WR first); "0" for none.
  warnings clear   answers the codes that were present, then clears all but WR (WR goes only
                   by homing); with --sticky-warnings nothing is cleared.
  tools findrange  homing: BUSY for --home-time seconds, then IDLE, WR gone, every axis at 0
                   (or at its nearest limit when 0 lies outside its travel).
  anything else    RJ "BADCOMMAND".
"""

EPILOG = """\
faults (--fault and the control line "fault"):
  KIND[@COMMAND][#N] or KIND[@COMMAND][#N+]. COMMAND is the command text with single
  blanks ("get pos", "move abs 500", "status" for the empty command); #N applies the fault
  to the N-th matching command only (counted from when the rule was added, 1-based), #N+ to
  the N-th and every later one; without #N to every matching command. The command itself is
  carried out in every case but hangup; the fault shapes only what goes back.
FAULT_TABLE
  Several faults may hit one command: hangup and silence win; bang and hash lines come first;
  garbage replaces the reply, long pads it, bare-lf and pause then apply to what is left.

control channel (--control PATH):
  A FIFO (created if missing, removed on exit if created). Write one line per change, e.g.
  echo 'fault silence@status' > PATH. A line written before a command line is applied
  before that command is answered. Lines:
    fault RULE | clear-faults | park | unpark | warn CODE | unwarn CODE | unhome |
    home-time SECONDS | speed UNITS_PER_S | off | on | hangup
  ("warn WR" and "unhome" mark the stage as needing homing; "unwarn WR" marks it homed;
  "off" switches the controller off, so that it answers nothing, and "on" back on.)

log (--log FILE): one JSON object a line, flushed after each:
    {"t": seconds since start, "dir": "rx"|"tx", "bytes": [int, ...], "text": "..."}
  "bytes" is the line exactly as received or sent (rx lines end in their LF; tx lines as
  written, faults included, with "fault": [kinds]); "text" is the same bytes as a string,
  one character per byte (latin-1). A tx entry's "t" is when the reply was made; under
  --pace or a pause its last byte leaves later. Other entries: "dir": "ctl" (a control line,
  "text" and maybe "error"), "dir": "ev" ("what": "silence", "hangup", "signal", "port-closed",
  "idle-exit"). rx lines cut short when the port closed carry "partial": true. Lines read
  at another rate than --baud carry "rate"; their answers "rate" and "meant" (line rate).

line rate:
  The controller talks at --baud only. Each time bytes arrive the simulator reads the rate
  that the other side has set on the pty (its termios; Wine sets them from SetCommState),
  and a line counts as sent at that rate. A line at another rate than --baud cannot be read
  by the controller: the command is not carried out (nothing moves, homes or is cleared).
  The answer it would have got still goes out at --baud, and what comes through is what a
  receiver at the line's rate makes of it, bit by bit: it waits for a falling edge, samples
  the start bit in its middle, then 8 data bits and the stop bit one of its own bit times
  apart, delivers the byte even with a framing error, and waits for the next edge. Its clock
  is up to 2% off and its edge sampling has a phase, both chosen by --seed and the two
  rates, so the same answer at the same rates and seed is always misread the same way.
  What the driver then reads is a few bytes that do not begin with "@" and (almost never)
  end in a line feed: its read waits out its time-out. A much faster receiver reads mostly
  0x00 bytes. The misread bytes arrive when the receiver has them (under --pace), the rest
  of them stays in the pty for the next read. Faults shape the answer as at the right rate
  before the line garbles it. Lines at another rate are logged with "rate"; their answers
  with "rate" and "meant" (the bytes sent at --baud).
  The pty starts at --baud, so an opener that sets no rate talks at the controller's rate.
  --ignore-rate answers at any rate, as if the line were always right. With --port the
  tty is set to --baud and its own termios are read.

pty notes: the simulator keeps its own slave descriptor open, so the driver may open and
close the port as often as it likes; bytes that nobody read stay in the pty for the next
opener, and so does the rate the last opener set.

examples:
  stage-sim                                   # prints e.g. "PTY /dev/pts/5"
  stage-sim --axes 3 --axis-limits 2=-5000:5000 --homed --warn WV --checksum
  stage-sim --fault silence@status#3+ --fault bang@get\\ pos --log /tmp/sim.jsonl
  stage-sim --control /tmp/sim.ctl & echo park > /tmp/sim.ctl

  stage-sim --device 7 --baud 9600 --axes 1,3      # one controller per process and pty
  stage-sim --device 3,42,99 --pace                # three controllers on one line
  stage-sim --device 5 --line-ms 4 --input-buffer 48   # slow, with a small input buffer
  stage-sim --device 8 --answers-for 9             # also answers 9's lines as device 8
  stage-sim --silent ; stage-sim --garbage          # nothing on the port; a noisy device

  Running the driver under Wine: start stage-sim, wait for the "PTY" line it prints, map a
  COM port to that path in a private prefix, and name that port in MetaMorph.ini:
    stage-sim --log /tmp/sim.jsonl > /tmp/sim.out &
    until grep -q '^PTY ' /tmp/sim.out; do sleep 0.1; done    # (bound it in scripts)
    PTY=$(sed -n 's/^PTY //p' /tmp/sim.out)
    WINEPREFIX=/tmp/pfx wine reg add 'HKLM\\Software\\Wine\\Ports' /v COM7 /t REG_SZ \\
        /d "$PTY" /f
    WINEPREFIX=/tmp/pfx wineserver -k     # the mapping takes effect at the next start
    # /tmp/pfx/drive_c/users/$(id -un)/AppData/Roaming/Ondak Technologies/MetaMorph.ini
    # (mkdir -p the folder first):  [port] name=COM7
"""


def converter(parse, name):
    """`parse` as an argparse type: its UsageError becomes the option's error message."""

    def convert(text):
        try:
            return parse(text)
        except UsageError as error:
            raise argparse.ArgumentTypeError(str(error)) from None

    convert.__name__ = name
    return convert


def axis_limits(text):
    return parse_axis_value(text, parse_limits)


def axis_start(text):
    return parse_axis_value(text, int)


def build_parser():
    p = argparse.ArgumentParser(
        prog="stage-sim",
        description=DESCRIPTION,
        epilog=EPILOG.replace("FAULT_TABLE", faults_help()) + "\n" + STAGE_FAULTS_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    line = p.add_argument_group("line")
    line.add_argument(
        "--port",
        metavar="PATH",
        help="serve this tty instead of creating a pty (set raw if it is a tty)",
    )
    line.add_argument(
        "--pace", action="store_true", help="write replies byte by byte at --baud, 10 bits a byte"
    )
    line.add_argument(
        "--baud",
        type=int,
        default=115200,
        help="the controller's own rate (default 115200): what --pace paces at, "
        "and what the line must be set to for the controller to be "
        "understood",
    )
    line.add_argument(
        "--ignore-rate",
        action="store_true",
        help="answer at whatever rate the line is set to (see 'line rate')",
    )
    line.add_argument("--checksum", action="store_true", help="append ':XX' to every reply's data")
    dev = p.add_argument_group("device")
    dev.add_argument(
        "--device",
        type=converter(parse_devices, "devices"),
        default=[1],
        metavar="N|LIST",
        help="device number answered (default 1); a list such as 3,42,99 puts that many "
        "controllers on the one line, each with the options below, answering its own number",
    )
    dev.add_argument(
        "--answers-for",
        type=converter(parse_devices, "devices"),
        default=[],
        metavar="LIST",
        help="a misbehaving unit: the (first) controller also answers the lines for these "
        "device numbers, its reply naming its own",
    )
    line.add_argument(
        "--line-ms",
        type=float,
        default=0.0,
        metavar="MS",
        help="the controller needs this long to read each command line it receives, "
        "whatever its number (lines cross the wire at the line's rate)",
    )
    line.add_argument(
        "--input-buffer",
        type=int,
        metavar="BYTES",
        help="the controller's input buffer: a command line that comes while it would not "
        "fit beside the lines not yet read is dropped (with --line-ms)",
    )
    dev.add_argument(
        "--axes",
        type=converter(parse_axes, "axes"),
        default=[1, 2],
        metavar="N|LIST",
        help="the axes that exist: N for 1..N, or a list such as 1,3 or 2-4 "
        "(numbers 1..9; default 2)",
    )
    dev.add_argument(
        "--limits",
        type=converter(parse_limits, "limits"),
        default=(0, 100000),
        metavar="LO:HI",
        help="travel limits of every axis (default 0:100000)",
    )
    dev.add_argument(
        "--axis-limits",
        type=converter(axis_limits, "axis limits"),
        action="append",
        default=[],
        metavar="AX=LO:HI",
        help="limits of one axis, repeatable (e.g. 2=-5000:5000)",
    )
    dev.add_argument(
        "--start", type=int, default=0, help="start position of every axis (default 0; not clamped)"
    )
    dev.add_argument(
        "--axis-start",
        type=converter(axis_start, "axis start"),
        action="append",
        default=[],
        metavar="AX=POS",
        help="start position of one axis, repeatable (not clamped)",
    )
    dev.add_argument(
        "--speed",
        type=float,
        default=20000.0,
        help="motion speed in units per second (default 20000; 0 = instant)",
    )
    dev.add_argument("--parked", action="store_true", help="start parked: moves get RJ PARKED")
    dev.add_argument("--homed", action="store_true", help="start homed (default: unhomed, WR set)")
    dev.add_argument(
        "--warn",
        type=converter(parse_warning_code, "warning code"),
        action="append",
        default=[],
        metavar="CODE",
        help="warning present at start, repeatable (e.g. WV, WT)",
    )
    dev.add_argument(
        "--sticky-warnings", action="store_true", help="'warnings clear' reports but clears nothing"
    )
    dev.add_argument(
        "--home-time", type=float, default=0.5, help="seconds that homing stays BUSY (default 0.5)"
    )
    flt = p.add_argument_group("faults, control and log")
    answers = flt.add_mutually_exclusive_group()
    answers.add_argument(
        "--silent",
        action="store_true",
        help="answer no line at all (nothing, or nothing alive, on the port)",
    )
    answers.add_argument(
        "--garbage",
        action="store_true",
        help="answer every line, whatever its device number, with a line of "
        "garbage bytes (as the garbage fault; --seed)",
    )
    flt.add_argument(
        "--fault",
        type=converter(FaultRule.parse, "fault"),
        action="append",
        default=[],
        metavar="KIND[@CMD][#N[+]]",
        help="inject a fault, repeatable (see below)",
    )
    flt.add_argument(
        "--pause-ms",
        type=float,
        default=2500.0,
        help="length of the 'pause' fault in ms (default 2500)",
    )
    flt.add_argument(
        "--off-for",
        type=float,
        default=0.0,
        metavar="SECONDS",
        help="switched off for this long after the start: nothing is answered or carried out "
        "(a controller switched on during a search)",
    )
    flt.add_argument(
        "--wired-as",
        type=converter(parse_wired, "wired as"),
        action="append",
        default=[],
        metavar="A=B",
        help="moves of axis A drive the motor of axis B, repeatable (see 'stage faults')",
    )
    flt.add_argument(
        "--stop-short",
        type=int,
        default=0,
        metavar="N",
        help="every move comes to rest N units short of its target (see 'stage faults')",
    )
    flt.add_argument("--seed", type=int, default=1, help="seed of the 'garbage' bytes (default 1)")
    flt.add_argument("--control", metavar="PATH", help="control FIFO (see below)")
    flt.add_argument("--log", metavar="FILE", help="JSON-lines log of every line (see below)")
    flt.add_argument(
        "--exit-after-idle",
        type=float,
        metavar="SECONDS",
        help="exit after this long without a received byte or control line",
    )
    return p


def parse_devices(text):
    numbers = parse_axes(text) if "," in text or "-" in text else [_number(text)]
    if not numbers or min(numbers) < 0 or max(numbers) > 99:
        raise UsageError("device numbers are 0 to 99, got %r" % text)
    return numbers


def _number(text):
    try:
        return int(text)
    except ValueError:
        raise UsageError("a device number is an integer, got %r" % text) from None


def make_simulator(args, out=sys.stdout, err=sys.stderr):
    controllers = [make_controller(args, device) for device in args.device]
    if args.input_buffer is not None and args.input_buffer < 1:
        raise UsageError("--input-buffer must be positive")
    return make_wire(args, controllers, out, err)


def make_controller(args, device):
    return Controller(
        device=device,
        axes=args.axes,
        limits=args.limits,
        axis_limits=dict(args.axis_limits),
        start=args.start,
        axis_start=dict(args.axis_start),
        speed=args.speed,
        parked=args.parked,
        homed=args.homed,
        warnings=args.warn,
        sticky_warnings=args.sticky_warnings,
        home_time=args.home_time,
        stage_faults=StageFaults(args.wired_as, args.stop_short),
    )


def make_wire(args, controller, out, err):
    faults = list(args.fault)
    if args.baud <= 0:
        raise UsageError("--baud must be positive")
    if not args.ignore_rate and args.baud not in LINE_RATES.values():
        # Nobody could set the line to it, so the controller would never be understood.
        raise UsageError(
            "--baud %d is no rate a serial line can be set to (with --ignore-rate "
            "it only paces)" % args.baud
        )
    answers = "silent" if args.silent else "garbage" if args.garbage else "model"
    return Simulator(
        controller,
        faults,
        pace=args.pace,
        baud=args.baud,
        pause_ms=args.pause_ms,
        with_checksum=args.checksum,
        log_path=args.log,
        control_path=args.control,
        port=args.port,
        exit_after_idle=args.exit_after_idle,
        seed=args.seed,
        ignore_rate=args.ignore_rate,
        answers=answers,
        off_for=args.off_for,
        line_ms=args.line_ms,
        input_buffer=args.input_buffer,
        answers_for=args.answers_for,
        out=out,
        err=err,
    )


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    try:
        sim = make_simulator(args)
    except (UsageError, ValueError) as error:
        parser.error(str(error))

    try:
        sim.handle_signals()
        sim.open()
        return sim.run()
    except UsageError as error:
        sys.stderr.write("stage-sim: %s\n" % error)
        return 2
    except OSError as error:
        sys.stderr.write("stage-sim: %s\n" % error)
        return 1
    finally:
        sim.close()


if __name__ == "__main__":
    sys.exit(main())
