"""The simulator on the wire: serves a Controller on a pty or tty, with the line's rate
(a line at another rate is misread bit by bit), pacing, faults, a control FIFO and a log."""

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

from sim_faults import FaultRule, Hangup, shape
from sim_model import UsageError, parse_warning_code


# --- the serial line at two rates -----------------------------------------------------------

# The rates a pty's termios can carry, by their speed constants.
LINE_RATES = {
    getattr(termios, "B%d" % rate): rate
    for rate in (
        0,
        50,
        75,
        110,
        134,
        150,
        200,
        300,
        600,
        1200,
        1800,
        2400,
        4800,
        9600,
        19200,
        38400,
        57600,
        115200,
        230400,
        460800,
        500000,
        576000,
        921600,
        1000000,
        1152000,
        1500000,
        2000000,
        2500000,
        3000000,
        3500000,
        4000000,
    )
    if hasattr(termios, "B%d" % rate)
}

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


SPIN_SECONDS = 0.0003


def _device_of(line):
    """The device number a command line is addressed to, or None."""
    head = line[1:].split(b" ", 1)[0] if line.startswith(b"/") else b""
    try:
        return int(head)
    except ValueError:
        return None


class _All:
    """The controllers of one line as one, for the control lines: a change goes to each."""

    def __init__(self, controllers):
        self.__dict__["_controllers"] = controllers

    def __getattr__(self, name):
        first = getattr(self._controllers[0], name)
        if not callable(first):
            return first

        def each(*args):
            for controller in self._controllers:
                getattr(controller, name)(*args)

        return each

    def __setattr__(self, name, value):
        for controller in self._controllers:
            setattr(controller, name, value)


class Simulator:
    """Serves a Controller on a pty or tty with pacing, faults, a control FIFO and a log."""

    def __init__(
        self,
        controller,
        faults=(),
        pace=False,
        baud=115200,
        pause_ms=2500,
        with_checksum=False,
        log_path=None,
        control_path=None,
        port=None,
        exit_after_idle=None,
        seed=1,
        ignore_rate=False,
        answers="model",
        off_for=0.0,
        line_ms=0.0,
        input_buffer=None,
        answers_for=(),
        out=sys.stdout,
        err=sys.stderr,
    ):
        # One controller, or several on one line (a list): each answers its own number.
        self.controllers = (
            list(controller) if isinstance(controller, (list, tuple)) else [controller]
        )
        self.controller = self.controllers[0]
        # The line as a wire, for what needs its timing: a command line is there once its
        # bytes have crossed it at the line's rate; each takes the controllers `line_ms` to
        # read, and lines that come while `input_buffer` bytes wait unread are dropped.
        self.line_s = line_ms / 1000.0
        self.input_buffer = input_buffer
        self.answers_for = set(answers_for)  # numbers whose lines the first one answers too
        self.wire_in = self.line_s > 0 or input_buffer is not None or len(self.controllers) > 1
        self.in_free = 0.0  # when the last command line received has crossed the wire
        self.busy_until = 0.0  # when the controller has read the lines received so far
        self.waiting = deque()  # [read at, bytes] of the lines in the input buffer
        self.answers = answers  # "model", or "silent" / "garbage" for every line
        # Switched off until then (a monotonic time): nothing is read or answered.
        self.off_until = time.monotonic() + off_for if off_for > 0 else None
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
            line, self.rx = self.rx[: end + 1], self.rx[end + 1 :]
            # A control line written before this command takes effect before it.
            self._read_control()
            due = self._arrive(line, rate) if self.wire_in else None
            if due is False:
                self._log("rx", line, what="dropped: the input buffer is full")
                continue
            self._answer(line, rate, due)
        if len(self.rx) > 4096:
            self._log("rx", self.rx, partial=True)
            self.rx = b""

    def _arrive(self, line, rate):
        """When the controllers have read `line` (a monotonic time), or False when their input
        buffer has no room for it."""
        now = time.monotonic()
        arrived = max(now, self.in_free) + len(line) * 10.0 / max(rate, 1)
        self.in_free = arrived
        while self.waiting and self.waiting[0][0] <= arrived:
            self.waiting.popleft()
        if self.input_buffer is not None:
            held = sum(len(data) for _, data in self.waiting)
            if held + len(line) > self.input_buffer:
                return False
        read = max(arrived, self.busy_until) + self.line_s
        self.busy_until = read
        self.waiting.append([read, line])
        return read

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
        model = _All(self.controllers)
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
        elif word == "off" and not arg:
            self.off_until = float("inf")
        elif word == "on" and not arg:
            self.off_until = None
        elif word == "hangup" and not arg:
            self._log("ctl", text=text)
            raise Hangup()
        else:
            raise UsageError("unknown control line %r" % text)

    # --- answering ---------------------------------------------------------------------------

    def _answer(self, line, rate, due=None):
        # The reply goes out first and the log follows, to keep the answer's latency low.
        t = time.monotonic()
        sent = []
        try:
            self._reply_to(line, sent, rate, due)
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
                    self._log("ev", t=t, what=faults[0])
                else:
                    self._log("tx", data, t=t, **extra)

    def switched_off(self):
        if self.off_until is not None and time.monotonic() >= self.off_until:
            self.off_until = None
        return self.off_until is not None

    def _reply_to(self, line, sent, rate, due=None):
        if self.switched_off():
            sent.append((None, ["off"], None))
            return
        if self.answers == "silent":
            return
        if self.answers == "garbage":
            self._send(self._garbage(), sent, rate, ["garbage"], due=due)
            return
        for controller in self.controllers:
            heard = line
            if controller is self.controller and self.answers_for:
                # A unit that takes another number's lines for its own: its reply names it.
                number = _device_of(line)
                if number in self.answers_for:
                    heard = b"/%d" % controller.device + line[line.index(b" ") :]
            if rate == self.baud:
                reply = controller.execute(heard)
            else:
                # At another rate the controller cannot read the command: it carries nothing
                # out, and its answer (the one the command would have got) reaches the other
                # side as a receiver at that rate misreads it.
                reply = copy.deepcopy(controller).execute(heard)
            if reply is None:
                continue
            kinds = {rule.kind for rule in list(self.faults) if rule.fires(reply.command_name)}
            out = shape(reply, kinds, self.with_checksum, self._garbage)
            if out.silent:
                sent.append((None, ["silence"], None))
                continue
            for data, kind in out.before:
                self._send(data, sent, rate, [kind], due=due)
            self._send(out.answer(), sent, rate, out.applied, pause=out.pause, due=due)

    def _garbage(self):
        length = self.random.randint(12, 40)
        excluded = set(b"\r\n@!#")
        body = bytes(
            b for b in (self.random.randrange(256) for _ in range(length * 2)) if b not in excluded
        )[:length]
        return body + b"\r\n"

    def _send(self, data, sent, rate, faults=(), pause=False, due=None):
        """Queue one line sent at the controller's rate; what arrives is what a receiver at the
        line's `rate` reads of it. It goes out at once unless pacing, a pause or `due` (when
        the controller has read its command) holds it back; the answers of several
        controllers follow each other on the line, never mixed."""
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
        if due is not None and due > now and not self.pace and not pause:
            start = max(due, self.wire_free, self.pending[-1][0] if self.pending else due)
            self.pending.append([start, data])
            self.wire_free = start + len(data) * 10.0 / self.baud
            self._write_due(now)
            return
        if not self.pace and not pause:
            if self.pending:
                self.pending.append([self.pending[-1][0], data])
            elif data:
                self._write_now(data)
            return
        begin = now if due is None else max(now, due)
        start = max(begin, self.wire_free, self.pending[-1][0] if self.pending else begin)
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
