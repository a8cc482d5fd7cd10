"""Stage controller simulator.

Stands in for the XY stage controller at the other end of the serial line: it answers the
controller's line protocol ("/<device> <axis> <command>\\n" in, "@..." reply lines out) on a
pseudo-terminal or on a given tty, models a device with a few axes (limits, positions, timed
motions, homing, warnings, parking), injects line faults on request and logs every line.

The model (Controller) is free of I/O and takes a clock, so tests can drive it directly; the
Simulator class does the pty, the pacing, the faults, the control FIFO and the log.
"""

import argparse
import copy
import errno
import json
import os
import random
import select
import signal
import stat
import sys
import termios
import time
import tty
from collections import deque

FAULT_KINDS = ("silence", "pause", "long", "bare-lf", "garbage", "bang", "hash", "hangup")

# Warnings that "warnings clear" cannot remove: WR goes only by homing.
HOMING_WARNING = "WR"

# Data of a reply that has nothing else to say, and of "warnings" when no warning is present.
NOTHING = "0"

# Line length at which the "long" fault breaks its line.
LONG_LINE_CHARS = 70


class UsageError(ValueError):
    """A malformed option or control-channel value."""


def parse_limits(text):
    """'LO:HI' -> (lo, hi). Either order is accepted; LO above HI is kept as given."""
    parts = text.split(":")
    if len(parts) != 2:
        raise UsageError("limits must read LO:HI, got %r" % text)
    try:
        return int(parts[0]), int(parts[1])
    except ValueError:
        raise UsageError("limits must be integers, got %r" % text) from None


def parse_axis_value(text, parse_value):
    """'AX=VALUE' -> (axis, parsed value)."""
    axis, sep, value = text.partition("=")
    if not sep:
        raise UsageError("expected AXIS=VALUE, got %r" % text)
    try:
        axis_number = int(axis)
    except ValueError:
        raise UsageError("axis must be an integer, got %r" % text) from None
    return axis_number, parse_value(value)


def parse_axes(text):
    """'N' -> axes 1..N; 'A,B,...' -> those axes, each A a number or a range 'LO-HI'."""
    numbers = set()
    try:
        if "," not in text and "-" not in text:
            numbers.update(range(1, int(text) + 1))
        else:
            for part in text.split(","):
                if not part.strip():
                    continue
                lo, sep, hi = part.partition("-")
                numbers.update(range(int(lo), int(hi) + 1) if sep else [int(lo)])
    except ValueError:
        raise UsageError("axes must read N, or a list such as 1,3 or 2-4, got %r" % text) from None
    return sorted(numbers)


def parse_warning_code(text):
    code = text.strip()
    if len(code) != 2 or not code.isalnum() or code == "--":
        raise UsageError("a warning code has two letters or digits, got %r" % text)
    return code


class FaultRule:
    """One fault: KIND[@COMMAND][#N] or KIND[@COMMAND][#N+].

    COMMAND is compared with the command text (words joined by one blank; "status" names the
    empty command). The rule counts the commands that pass its COMMAND filter, from the moment
    it was added; #N fires on the N-th of them only, #N+ on the N-th and every later one.
    """

    def __init__(self, kind, command=None, nth=None, onward=False):
        self.kind = kind
        self.command = command
        self.nth = nth
        self.onward = onward
        self.seen = 0

    @classmethod
    def parse(cls, rule_text):
        text = rule_text.strip()
        nth = None
        onward = False
        head, sep, count = text.rpartition("#")
        if sep:
            digits = count[:-1] if count.endswith("+") else count
            if digits.isdigit() and int(digits) >= 1:
                nth = int(digits)
                onward = count.endswith("+")
                text = head
            else:
                raise UsageError("fault count must read #N or #N+ with N >= 1, got %r" % rule_text)
        kind, sep, command = text.partition("@")
        if kind not in FAULT_KINDS:
            raise UsageError("unknown fault kind %r (one of %s)" % (kind, ", ".join(FAULT_KINDS)))
        if sep:
            command = " ".join(command.split())
            if not command:
                raise UsageError("empty command after '@' in %r (use @status)" % rule_text)
        else:
            command = None
        return cls(kind, command, nth, onward)

    def fires(self, command_name):
        """Count a command against this rule; True when the fault applies to it."""
        if self.command is not None and self.command != command_name:
            return False
        self.seen += 1
        if self.nth is None:
            return True
        return self.seen >= self.nth if self.onward else self.seen == self.nth

    def __str__(self):
        text = self.kind
        if self.command is not None:
            text += "@" + self.command
        if self.nth is not None:
            text += "#%d%s" % (self.nth, "+" if self.onward else "")
        return text


class Axis:
    def __init__(self, lo, hi, position):
        self.lo = lo
        self.hi = hi
        self.origin = position  # position at the start of the present motion
        self.target = position
        self.started = 0.0  # clock time at which the present motion began

    def clamp(self, value):
        # The lower limit is tested first, so with LO above HI everything below LO goes to LO
        # and everything else to HI.
        if value < self.lo:
            return self.lo
        if value > self.hi:
            return self.hi
        return value

    def position(self, now, speed):
        if self.origin == self.target:
            return self.target
        if speed <= 0:
            return self.target
        travelled = speed * (now - self.started)
        distance = abs(self.target - self.origin)
        if travelled >= distance:
            self.origin = self.target
            return self.target
        step = int(travelled)
        return self.origin + step if self.target > self.origin else self.origin - step

    def moving(self, now, speed):
        return self.position(now, speed) != self.target

    def start_move(self, target, now, speed):
        self.origin = self.position(now, speed)
        self.target = target
        self.started = now

    def set_position(self, value):
        self.origin = self.target = value


class Reply:
    """One answer of the controller, before framing."""

    def __init__(self, device, axis, flag, status, warning, data, command_name):
        self.device = device
        self.axis = axis
        self.flag = flag
        self.status = status
        self.warning = warning
        self.data = data
        self.command_name = command_name  # the name faults are matched against

    def text(self):
        return "@%02d %d %s %s %s %s" % (
            self.device, self.axis, self.flag, self.status, self.warning, self.data)


def checksum(text):
    """Two hex digits that make the byte sum of the line before the colon plus them 0 mod 256."""
    return "%02X" % ((-sum(text.encode("latin-1"))) & 0xFF)


def frame(text, with_checksum=False):
    """A reply text as it goes on the wire: optional ':XX' field, then CR LF."""
    if with_checksum:
        text += ":" + checksum(text)
    return text.encode("latin-1") + b"\r\n"


# --- the serial line at two rates -----------------------------------------------------------

# The rates a pty's termios can carry, by their speed constants.
LINE_RATES = {getattr(termios, "B%d" % rate): rate
              for rate in (0, 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600,
                           19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600,
                           1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000)
              if hasattr(termios, "B%d" % rate)}

# A receiver's clock may be this far off its nominal rate (a fraction), and it looks at the
# line this many times a bit while it waits for a start bit.
CLOCK_TOLERANCE = 0.02
OVERSAMPLING = 16


def line_rate(fd):
    """The rate in bits per second that the tty `fd` (either side of a pty) is set to, or None
    when `fd` is not a tty. A speed without a known number reads as 0."""
    try:
        speed = termios.tcgetattr(fd)[5]
    except termios.error:
        return None
    return LINE_RATES.get(speed, 0)


def set_line_rate(fd, rate):
    """Sets the tty `fd` to `rate` in both directions (a rate without a speed constant is left)."""
    speeds = [speed for speed, known in LINE_RATES.items() if known == rate]
    if not speeds:
        return
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speeds[0]
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def misread(data, sent_at, read_at, seed=1):
    """What a receiver at `read_at` baud makes of `data` sent back to back at `sent_at` baud,
    both 8N1: [(seconds from the first start bit to the byte's stop-bit sample, byte)].

    The receiver waits for a falling edge (looking OVERSAMPLING times a bit), checks the start
    bit in its middle (a high there is a false start), samples eight data bits and the stop bit
    one of its own bit times apart, and delivers the byte whatever the stop bit was (the
    driver's line settings check no parity and replace no byte, so a framing error goes
    unnoticed). Then it waits for the next falling edge. Its clock error (within
    CLOCK_TOLERANCE) and the phase of its edge sampling come from the seed and the two rates,
    so the same reply at the same rates and seed is always misread the same way. At equal
    rates every byte comes through unchanged.
    """
    chooser = random.Random("%d/%d/%d" % (seed, sent_at, read_at))
    clock = 1.0 + chooser.uniform(-CLOCK_TOLERANCE, CLOCK_TOLERANCE)
    sent_bit = 1.0 / sent_at
    read_bit = clock / read_at
    look = read_bit / OVERSAMPLING
    phase = chooser.random() * look
    bits = []
    for byte in data:
        bits.append(0)
        bits.extend((byte >> i) & 1 for i in range(8))
        bits.append(1)

    def level(t):
        index = int(t // sent_bit)
        return bits[index] if 0 <= index < len(bits) else 1

    received = []
    start = 0
    t = 0.0
    while True:
        # The next falling edge at or after t: a bit boundary from 1 (or idle) to 0.
        start = max(start, int(t // sent_bit))
        if start * sent_bit < t:
            start += 1
        while start < len(bits) and not (bits[start] == 0 and (start == 0 or bits[start - 1])):
            start += 1
        if start >= len(bits):
            return received
        edge = start * sent_bit
        seen = phase + -((phase - edge) // look) * look  # the first look at or after the edge
        middle = seen + read_bit / 2
        if level(middle):
            t = middle  # a false start
            continue
        byte = 0
        for i in range(8):
            byte |= level(middle + (i + 1) * read_bit) << i
        stop = middle + 9 * read_bit
        received.append((stop, byte))
        t = stop


class Controller:
    """The device model: axes, motion, homing, warnings and parking. No I/O.

    execute() takes one received line (bytes, with or without its line end) and returns a
    Reply, or None for a line that gets no answer (not a command line, or addressed to another
    device number).
    """

    def __init__(self, device=1, axes=2, limits=(0, 100000), axis_limits=None, start=0,
                 axis_start=None, speed=20000.0, parked=False, homed=False, warnings=(),
                 sticky_warnings=False, home_time=0.5, clock=time.monotonic):
        numbers = sorted(set(range(1, axes + 1) if isinstance(axes, int) else axes))
        if not numbers or numbers[0] < 1 or numbers[-1] > 9:
            raise UsageError("the device has 1 to 9 axes numbered 1 to 9, got %r" % (axes,))
        self.device = device
        self.clock = clock
        self.speed = float(speed)
        self.parked = parked
        self.sticky_warnings = sticky_warnings
        self.home_time = float(home_time)
        self.homed = homed
        self.homing_until = None
        self.injected = []  # warning codes other than WR, in the order they appeared
        for code in warnings:
            self.add_warning(code)
        axis_limits = dict(axis_limits or {})
        axis_start = dict(axis_start or {})
        for number in list(axis_limits) + list(axis_start):
            if number not in numbers:
                raise UsageError("axis %d is not one of the device's axes %s"
                                 % (number, ",".join(map(str, numbers))))
        self.axes = {}  # axis number -> Axis, in ascending order
        for number in numbers:
            lo, hi = axis_limits.get(number, limits)
            self.axes[number] = Axis(lo, hi, axis_start.get(number, start))

    # --- state -------------------------------------------------------------------------------

    def add_warning(self, code):
        code = parse_warning_code(code)
        if code == HOMING_WARNING:
            self.homed = False
        elif code not in self.injected:
            self.injected.append(code)

    def remove_warning(self, code):
        if code == HOMING_WARNING:
            self.homed = True
        elif code in self.injected:
            self.injected.remove(code)

    def unhome(self):
        self.homed = False

    def _update(self, now):
        if self.homing_until is not None and now >= self.homing_until:
            self.homing_until = None
            self.homed = True
            for axis in self.axes.values():
                axis.set_position(axis.clamp(0))

    def homing(self):
        self._update(self.clock())
        return self.homing_until is not None

    def warnings(self):
        self._update(self.clock())
        return ([] if self.homed else [HOMING_WARNING]) + list(self.injected)

    def positions(self):
        now = self.clock()
        return {number: axis.position(now, self.speed) for number, axis in self.axes.items()}

    def status(self, axis_number):
        now = self.clock()
        self._update(now)
        if self.homing_until is not None:
            return "BUSY"
        chosen = self._chosen(axis_number, self.axes)
        return "BUSY" if any(a.moving(now, self.speed) for a in chosen) else "IDLE"

    # --- protocol ----------------------------------------------------------------------------

    def execute(self, line):
        text = line.decode("latin-1")
        if text.endswith("\n"):
            text = text[:-1]
        if text.endswith("\r"):
            text = text[:-1]
        if not text.startswith("/"):
            return None
        tokens = text[1:].split()
        if not tokens:
            return None
        try:
            device = int(tokens[0])
        except ValueError:
            return None
        if device != self.device:
            return None

        axis_token = tokens[1] if len(tokens) > 1 else "0"
        command = " ".join(tokens[2:])
        name = command if command else "status"
        try:
            axis = int(axis_token)
        except ValueError:
            # Not an axis number at all: the whole line is not understood.
            return self._reply(0, "RJ", "BADCOMMAND", " ".join(tokens[1:]) or "status")
        if axis != 0 and axis not in self.axes:
            return self._reply(axis, "RJ", "BADAXIS", name)

        now = self.clock()
        self._update(now)
        words = command.split(" ") if command else []
        flag, data = "OK", NOTHING
        if not words:
            pass
        elif command == "get pos":
            data = " ".join(str(p) for p in self._chosen(axis, self.positions()))
        elif command == "get limit.min":
            data = " ".join(str(a.lo) for a in self._chosen(axis, self.axes))
        elif command == "get limit.max":
            data = " ".join(str(a.hi) for a in self._chosen(axis, self.axes))
        elif words[:2] == ["move", "abs"]:
            flag, data = self._move(axis, words[2:], now)
        elif command == "warnings":
            data = " ".join(self.warnings()) or NOTHING
        elif command == "warnings clear":
            present = self.warnings()
            if not self.sticky_warnings:
                self.injected = []
            data = " ".join(present) or NOTHING
        elif command == "tools findrange":
            self._start_homing(now)
        else:
            flag, data = "RJ", "BADCOMMAND"
        return self._reply(axis, flag, data, name)

    @staticmethod
    def _chosen(axis, by_number):
        return list(by_number.values()) if axis == 0 else [by_number[axis]]

    def _move(self, axis, args, now):
        if len(args) != 1:
            return "RJ", "BADDATA"
        try:
            target = int(args[0])
        except ValueError:
            return "RJ", "BADDATA"
        if self.parked:
            return "RJ", "PARKED"
        if self.homing_until is not None:
            return "RJ", "BUSY"
        for chosen in self._chosen(axis, self.axes):
            chosen.start_move(chosen.clamp(target), now, self.speed)
        return "OK", NOTHING

    def _start_homing(self, now):
        # Homing stops every motion where it stands and ends with the axes at 0 (or at the
        # nearest limit when 0 is outside an axis's travel).
        for axis in self.axes.values():
            axis.set_position(axis.position(now, self.speed))
        self.homing_until = now + max(self.home_time, 0.0)
        self._update(now)

    def _reply(self, axis, flag, data, name):
        status = self.status(axis if axis == 0 or axis in self.axes else 0)
        present = self.warnings()
        return Reply(self.device, axis, flag, status, present[0] if present else "--", data, name)


class Hangup(Exception):
    """The simulator hangs up the line and ends."""


# Waits shorter than this before a paced byte is due are spun, not slept.
SPIN_SECONDS = 0.0003


class Simulator:
    """Serves a Controller on a pty or tty with pacing, faults, a control FIFO and a log."""

    def __init__(self, controller, faults=(), pace=False, baud=115200, pause_ms=2500,
                 with_checksum=False, log_path=None, control_path=None, port=None,
                 exit_after_idle=None, seed=1, ignore_rate=False, answers="model",
                 out=sys.stdout, err=sys.stderr):
        self.controller = controller
        self.answers = answers  # "model", or "silent" / "garbage" for every line
        self.faults = list(faults)
        self.pace = pace
        self.baud = baud  # the controller's own rate
        self.ignore_rate = ignore_rate
        self.seed = seed
        self.pause = pause_ms / 1000.0
        self.with_checksum = with_checksum
        self.exit_after_idle = exit_after_idle
        self.random = random.Random(seed)
        self.out = out
        self.err = err
        self.t0 = time.monotonic()
        self.last_activity = self.t0
        self.log = open(log_path, "w", encoding="ascii") if log_path else None
        self.control_path = control_path
        self.control_fd = None
        self.control_created = False
        self.control_buffer = b""
        self.port = port
        self.slave_fd = None
        self.port_down_until = None
        self.port_closed = False
        self.rx = b""
        self.pending = deque()  # [due time, bytes] chunks still to be written
        self.wire_free = 0.0  # with pacing: when the last queued byte leaves the line
        self.fd = None
        self.slave_name = None
        self.stop_requested = False
        self.wake_fd = None  # read end of the signal wake-up pipe

    def handle_signals(self):
        """SIGTERM and SIGINT end the loop between two lines, so the log is always complete."""
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        os.set_blocking(write_end, False)
        self.wake_fd = read_end
        self._wake_write_fd = write_end
        signal.set_wakeup_fd(write_end)

        def stop(signum, frame):
            self.stop_requested = True

        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)

    # --- set-up and tear-down ----------------------------------------------------------------

    def open(self):
        if self.control_path:
            self._open_control()
        if self.port:
            self.fd = os.open(self.port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            if os.isatty(self.fd):
                tty.setraw(self.fd, termios.TCSANOW)
                set_line_rate(self.fd, self.baud)
            self._announce("PORT %s" % self.port)
        else:
            self.fd, self.slave_fd = os.openpty()
            # The simulator keeps a slave descriptor of its own open, so the pty stays up
            # while the driver closes and reopens the port: the master then never sees EIO.
            tty.setraw(self.slave_fd, termios.TCSANOW)
            # The line starts at the controller's rate, so an opener that sets none talks at
            # the right one.
            set_line_rate(self.slave_fd, self.baud)
            os.set_blocking(self.fd, False)
            self.slave_name = os.ttyname(self.slave_fd)
            self._announce("PTY %s" % self.slave_name)

    def _announce(self, line):
        self.out.write(line + "\n")
        self.out.flush()

    def _open_control(self):
        path = self.control_path
        if not os.path.exists(path):
            os.mkfifo(path, 0o600)
            self.control_created = True
        elif not stat.S_ISFIFO(os.stat(path).st_mode):
            raise UsageError("--control %s exists and is not a FIFO" % path)
        # Opened for reading and writing so that the FIFO never reports end-of-file when a
        # writer goes away, and a writer's open never blocks.
        self.control_fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)

    def close(self):
        if self.wake_fd is not None:
            signal.set_wakeup_fd(-1)
            for fd in (self.wake_fd, self._wake_write_fd):
                os.close(fd)
            self.wake_fd = None
        for fd in (self.fd, self.slave_fd, self.control_fd):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.fd = self.slave_fd = self.control_fd = None
        if self.control_created:
            try:
                os.unlink(self.control_path)
            except OSError:
                pass
            self.control_created = False
        if self.log:
            self.log.close()
            self.log = None

    # --- log ---------------------------------------------------------------------------------

    def _log(self, direction, data=None, t=None, **extra):
        if not self.log:
            return
        if t is None:
            t = time.monotonic()
        entry = {"t": round(t - self.t0, 6), "dir": direction}
        if data is not None:
            entry["bytes"] = list(data)
            entry["text"] = data.decode("latin-1")
        entry.update(extra)
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    # --- main loop ---------------------------------------------------------------------------

    def run(self):
        """Serve until a hangup, the idle time-out or a signal; returns the exit status."""
        try:
            while not self.stop_requested:
                now = time.monotonic()
                self._write_due(now)
                timeout = None
                writers = []
                if self.pending:
                    if self.pending[0][0] <= now:
                        writers.append(self.fd)  # due but the line is full: wait for room
                    else:
                        timeout = self.pending[0][0] - now
                        # select() overshoots short waits by tens of microseconds, a large
                        # share of a byte's time at high rates: poll for the last stretch.
                        if timeout < SPIN_SECONDS:
                            timeout = 0
                if self.exit_after_idle is not None:
                    left = self.last_activity + self.exit_after_idle - now
                    if left <= 0:
                        self._log("ev", what="idle-exit")
                        return 0
                    timeout = left if timeout is None else min(timeout, left)
                readers = [] if self.wake_fd is None else [self.wake_fd]
                if self.control_fd is not None:
                    readers.append(self.control_fd)
                if self.port_down_until is not None and now >= self.port_down_until:
                    self.port_down_until = None
                if self.port_down_until is None:
                    readers.append(self.fd)
                else:
                    wait = self.port_down_until - now
                    timeout = wait if timeout is None else min(timeout, wait)
                ready, _, _ = select.select(readers, writers, [], timeout)
                if self.wake_fd in ready:
                    self._drain(self.wake_fd)
                    continue
                if self.control_fd in ready:
                    self._read_control()
                if self.fd in ready:
                    self._read_port()
        except Hangup:
            self._log("ev", what="hangup")
            return 0
        self._log("ev", what="signal")
        return 0

    @staticmethod
    def _drain(fd):
        try:
            while os.read(fd, 256):
                pass
        except BlockingIOError:
            pass

    def _read_port(self):
        try:
            chunk = os.read(self.fd, 4096)
        except BlockingIOError:
            return
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            chunk = b""
        if not chunk:
            # The other side has gone (no opener left): wait for the next one.
            if self.rx:
                self._log("rx", self.rx, partial=True)
                self.rx = b""
            if not self.port_closed:
                self._log("ev", what="port-closed")
                self.port_closed = True
            self.port_down_until = time.monotonic() + 0.05
            return
        self.port_closed = False
        self.last_activity = time.monotonic()
        # The other side may set another rate between two lines (the driver opens at 115200
        # and then switches): a line counts as sent at the rate the line has when it is read.
        rate = self._line_rate()
        self.rx += chunk
        while True:
            end = self.rx.find(b"\n")
            if end < 0:
                break
            line, self.rx = self.rx[:end + 1], self.rx[end + 1:]
            # A control line written before this command takes effect before it.
            self._read_control()
            self._answer(line, rate)
        if len(self.rx) > 4096:
            self._log("rx", self.rx, partial=True)
            self.rx = b""

    def _line_rate(self):
        """The rate that the other side has set on the line (termios, read through the pty's
        master); the controller's own rate under --ignore-rate or when the port is no tty."""
        if self.ignore_rate:
            return self.baud
        rate = line_rate(self.fd)
        return self.baud if rate is None else rate

    def _read_control(self):
        if self.control_fd is None:
            return
        try:
            chunk = os.read(self.control_fd, 4096)
        except BlockingIOError:
            return
        self.last_activity = time.monotonic()
        self.control_buffer += chunk
        while b"\n" in self.control_buffer:
            line, _, self.control_buffer = self.control_buffer.partition(b"\n")
            text = line.decode("utf-8", "replace").strip()
            if not text:
                continue
            try:
                self.control(text)
                self._log("ctl", text=text)
            except UsageError as error:
                self._log("ctl", text=text, error=str(error))
                self.err.write("stage-sim: control: %s\n" % error)
                self.err.flush()

    def control(self, text):
        """Apply one control-channel line (see --help)."""
        word, _, arg = text.partition(" ")
        arg = arg.strip()
        model = self.controller
        if word == "fault":
            self.faults.append(FaultRule.parse(arg))
        elif word == "clear-faults" and not arg:
            self.faults = []
        elif word == "park" and not arg:
            model.parked = True
        elif word == "unpark" and not arg:
            model.parked = False
        elif word == "warn":
            model.add_warning(arg)
        elif word == "unwarn":
            model.remove_warning(parse_warning_code(arg))
        elif word == "unhome" and not arg:
            model.unhome()
        elif word in ("home-time", "speed"):
            try:
                value = float(arg)
            except ValueError:
                raise UsageError("%s needs a number, got %r" % (word, arg)) from None
            if word == "home-time":
                model.home_time = value
            else:
                model.speed = value
        elif word == "hangup" and not arg:
            self._log("ctl", text=text)
            raise Hangup()
        else:
            raise UsageError("unknown control line %r" % text)

    # --- answering ---------------------------------------------------------------------------

    def _answer(self, line, rate):
        # The reply goes out first and the log follows, to keep the answer's latency low.
        t = time.monotonic()
        sent = []
        try:
            self._reply_to(line, sent, rate)
        finally:
            self._log("rx", line, t=t, **({} if rate == self.baud else {"rate": rate}))
            for data, faults, meant in sent:
                extra = {}
                if faults:
                    extra["fault"] = faults
                if meant is not None:
                    extra["rate"] = rate
                    extra["meant"] = list(meant)
                if data is None:
                    self._log("ev", t=t, what="silence")
                else:
                    self._log("tx", data, t=t, **extra)

    def _reply_to(self, line, sent, rate):
        if self.answers == "silent":
            return
        if self.answers == "garbage":
            self._send(self._garbage(), sent, rate, ["garbage"])
            return
        if rate == self.baud:
            reply = self.controller.execute(line)
        else:
            # At another rate the controller cannot read the command: it carries nothing out,
            # and its answer (the one the command would have got) reaches the other side as
            # a receiver at that rate misreads it.
            reply = copy.deepcopy(self.controller).execute(line)
        if reply is None:
            return
        kinds = {rule.kind for rule in list(self.faults) if rule.fires(reply.command_name)}
        if "hangup" in kinds:
            raise Hangup()
        if "silence" in kinds:
            sent.append((None, ["silence"], None))
            return
        if "bang" in kinds:
            self._send(("!%02d %d %s %s" % (reply.device, reply.axis, reply.status,
                                            reply.warning)).encode("latin-1") + b"\r\n",
                       sent, rate, ["bang"])
        if "hash" in kinds:
            self._send(("#%02d %d info line" % (reply.device, reply.axis)).encode("latin-1")
                       + b"\r\n", sent, rate, ["hash"])
        applied = sorted(kinds & {"garbage", "long", "bare-lf", "pause"})
        if "garbage" in kinds:
            data = self._garbage()
        else:
            text = reply.text()
            if "long" in kinds and len(text) < LONG_LINE_CHARS:
                text += "x" * (LONG_LINE_CHARS - len(text))
            data = frame(text, self.with_checksum)
        if "bare-lf" in kinds:
            data = data[:-2] + b"\n"
        self._send(data, sent, rate, applied, pause="pause" in kinds)

    def _garbage(self):
        length = self.random.randint(12, 40)
        excluded = set(b"\r\n@!#")
        body = bytes(b for b in (self.random.randrange(256) for _ in range(length * 2))
                     if b not in excluded)[:length]
        return body + b"\r\n"

    def _send(self, data, sent, rate, faults=(), pause=False):
        """Queue one line sent at the controller's rate; what arrives is what a receiver at the
        line's `rate` reads of it. It goes out at once unless pacing or a pause holds it back."""
        meant = None
        if rate == self.baud:
            # A byte is there once its 10 bits have crossed the line.
            arrivals = [(i + 1) * 10.0 / self.baud for i in range(len(data))]
        else:
            timed = misread(data, self.baud, rate, self.seed)
            meant, data = data, bytes(byte for _, byte in timed)
            arrivals = [t for t, _ in timed]
        sent.append((data, list(faults), meant))
        now = time.monotonic()
        if not self.pace and not pause:
            if self.pending:
                self.pending.append([self.pending[-1][0], data])
            elif data:
                self._write_now(data)
            return
        start = max(now, self.wire_free, self.pending[-1][0] if self.pending else now)
        split = len(data) // 2 if pause else len(data)
        due = start
        if self.pace:
            for index, byte in enumerate(data):
                due = start + arrivals[index] + (self.pause if index >= split else 0.0)
                self.pending.append([due, bytes([byte])])
        else:
            self.pending.append([start, data[:split]])
            due = start + self.pause
            self.pending.append([due, data[split:]])
        self.wire_free = due
        self._write_due(now)

    def _write_now(self, data):
        try:
            written = os.write(self.fd, data)
        except BlockingIOError:
            written = 0
        if written < len(data):
            self.pending.appendleft([time.monotonic(), data[written:]])

    def _write_due(self, now):
        while self.pending and self.pending[0][0] <= now:
            due, data = self.pending[0]
            try:
                written = os.write(self.fd, data)
            except BlockingIOError:
                return
            if written < len(data):
                self.pending[0][1] = data[written:]
                return
            self.pending.popleft()


# --- command line ------------------------------------------------------------------------------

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
    silence  no reply at all
    pause    the reply stops half-way for --pause-ms, then the rest follows
    long     the reply's data is padded with "x" to a 70-character line, then CR LF
    bare-lf  the reply ends in LF only
    garbage  instead of the reply, a line of random non-protocol bytes ending in CR LF
             (reproducible with --seed)
    bang     an unsolicited "!DD A STAT WW" line before the real reply
    hash     an unsolicited "#DD A info line" line before the real reply
    hangup   close the line and exit (status 0) instead of answering
  Several faults may hit one command: hangup and silence win; bang and hash lines come first;
  garbage replaces the reply, long pads it, bare-lf and pause then apply to what is left.

control channel (--control PATH):
  A FIFO (created if missing, removed on exit if created). Write one line per change, e.g.
  echo 'fault silence@status' > PATH. A line written before a command line is applied
  before that command is answered. Lines:
    fault RULE | clear-faults | park | unpark | warn CODE | unwarn CODE | unhome |
    home-time SECONDS | speed UNITS_PER_S | hangup
  ("warn WR" and "unhome" mark the stage as needing homing; "unwarn WR" marks it homed.)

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


def build_parser():
    p = argparse.ArgumentParser(
        prog="stage-sim", description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    line = p.add_argument_group("line")
    line.add_argument("--port", metavar="PATH",
                      help="serve this tty instead of creating a pty (set raw if it is a tty)")
    line.add_argument("--pace", action="store_true",
                      help="write replies byte by byte at --baud, 10 bits a byte")
    line.add_argument("--baud", type=int, default=115200,
                      help="the controller's own rate (default 115200): what --pace paces at, "
                           "and what the line must be set to for the controller to be "
                           "understood")
    line.add_argument("--ignore-rate", action="store_true",
                      help="answer at whatever rate the line is set to (see 'line rate')")
    line.add_argument("--checksum", action="store_true", help="append ':XX' to every reply's data")
    dev = p.add_argument_group("device")
    dev.add_argument("--device", type=int, default=1, help="device number answered (default 1)")
    dev.add_argument("--axes", default="2", metavar="N|LIST",
                     help="the axes that exist: N for 1..N, or a list such as 1,3 or 2-4 "
                          "(numbers 1..9; default 2)")
    dev.add_argument("--limits", default="0:100000", metavar="LO:HI",
                     help="travel limits of every axis (default 0:100000)")
    dev.add_argument("--axis-limits", action="append", default=[], metavar="AX=LO:HI",
                     help="limits of one axis, repeatable (e.g. 2=-5000:5000)")
    dev.add_argument("--start", type=int, default=0,
                     help="start position of every axis (default 0; not clamped)")
    dev.add_argument("--axis-start", action="append", default=[], metavar="AX=POS",
                     help="start position of one axis, repeatable (not clamped)")
    dev.add_argument("--speed", type=float, default=20000.0,
                     help="motion speed in units per second (default 20000; 0 = instant)")
    dev.add_argument("--parked", action="store_true", help="start parked: moves get RJ PARKED")
    dev.add_argument("--homed", action="store_true", help="start homed (default: unhomed, WR set)")
    dev.add_argument("--warn", action="append", default=[], metavar="CODE",
                     help="warning present at start, repeatable (e.g. WV, WT)")
    dev.add_argument("--sticky-warnings", action="store_true",
                     help="'warnings clear' reports but clears nothing")
    dev.add_argument("--home-time", type=float, default=0.5,
                     help="seconds that homing stays BUSY (default 0.5)")
    flt = p.add_argument_group("faults, control and log")
    flt.add_argument("--silent", action="store_true",
                     help="answer no line at all (nothing, or nothing alive, on the port)")
    flt.add_argument("--garbage", action="store_true",
                     help="answer every line, whatever its device number, with a line of "
                          "garbage bytes (as the garbage fault; --seed)")
    flt.add_argument("--fault", action="append", default=[], metavar="KIND[@CMD][#N[+]]",
                     help="inject a fault, repeatable (see below)")
    flt.add_argument("--pause-ms", type=float, default=2500.0,
                     help="length of the 'pause' fault in ms (default 2500)")
    flt.add_argument("--seed", type=int, default=1, help="seed of the 'garbage' bytes (default 1)")
    flt.add_argument("--control", metavar="PATH", help="control FIFO (see below)")
    flt.add_argument("--log", metavar="FILE", help="JSON-lines log of every line (see below)")
    flt.add_argument("--exit-after-idle", type=float, metavar="SECONDS",
                     help="exit after this long without a received byte or control line")
    return p


def make_simulator(args, out=sys.stdout, err=sys.stderr):
    controller = Controller(
        device=args.device, axes=parse_axes(args.axes), limits=parse_limits(args.limits),
        axis_limits=dict(parse_axis_value(t, parse_limits) for t in args.axis_limits),
        start=args.start,
        axis_start=dict(parse_axis_value(t, lambda v: int(v)) for t in args.axis_start),
        speed=args.speed, parked=args.parked, homed=args.homed, warnings=args.warn,
        sticky_warnings=args.sticky_warnings, home_time=args.home_time)
    faults = [FaultRule.parse(rule_text) for rule_text in args.fault]
    if args.baud <= 0:
        raise UsageError("--baud must be positive")
    if not args.ignore_rate and args.baud not in LINE_RATES.values():
        # Nobody could set the line to it, so the controller would never be understood.
        raise UsageError("--baud %d is no rate a serial line can be set to (with --ignore-rate "
                         "it only paces)" % args.baud)
    if args.silent and args.garbage:
        raise UsageError("--silent and --garbage exclude each other")
    answers = "silent" if args.silent else "garbage" if args.garbage else "model"
    return Simulator(controller, faults, pace=args.pace, baud=args.baud,
                     pause_ms=args.pause_ms, with_checksum=args.checksum, log_path=args.log,
                     control_path=args.control, port=args.port,
                     exit_after_idle=args.exit_after_idle, seed=args.seed,
                     ignore_rate=args.ignore_rate, answers=answers, out=out, err=err)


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
