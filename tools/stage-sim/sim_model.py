"""The stage controller's model: axes, motion, homing, warnings and parking, and the
reply lines it makes. No I/O: the Controller takes a clock, so tests can drive it directly.
"""

import time


# Warnings that "warnings clear" cannot remove: WR goes only by homing.
HOMING_WARNING = "WR"

# Data of a reply that has nothing else to say, and of "warnings" when no warning is present.
NOTHING = "0"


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
            self.device,
            self.axis,
            self.flag,
            self.status,
            self.warning,
            self.data,
        )


class Controller:
    """The device model: axes, motion, homing, warnings and parking. No I/O.

    execute() takes one received line (bytes, with or without its line end) and returns a
    Reply, or None for a line that gets no answer (not a command line, or addressed to another
    device number).
    """

    def __init__(
        self,
        device=1,
        axes=2,
        limits=(0, 100000),
        axis_limits=None,
        start=0,
        axis_start=None,
        speed=20000.0,
        parked=False,
        homed=False,
        warnings=(),
        sticky_warnings=False,
        home_time=0.5,
        clock=time.monotonic,
        stage_faults=None,
    ):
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
                raise UsageError(
                    "axis %d is not one of the device's axes %s"
                    % (number, ",".join(map(str, numbers)))
                )
        self.axes = {}  # axis number -> Axis, in ascending order
        for number in numbers:
            lo, hi = axis_limits.get(number, limits)
            self.axes[number] = Axis(lo, hi, axis_start.get(number, start))
        # The stage's mechanical faults (sim_faults.StageFaults), or None for a sound stage.
        self.stage_faults = stage_faults
        if stage_faults is not None:
            stage_faults.check(numbers)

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
        for number in list(self.axes) if axis == 0 else [axis]:
            goal = self.axes[number].clamp(target)
            motor = self.axes[number]
            if self.stage_faults is not None:
                motor = self.axes[self.stage_faults.motor(number)]
                goal = self.stage_faults.rest(motor.position(now, self.speed), goal)
            motor.start_move(goal, now, self.speed)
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


def checksum(text):
    """Two hex digits that make the byte sum of the line before the colon plus them 0 mod 256."""
    return "%02X" % ((-sum(text.encode("latin-1"))) & 0xFF)


def frame(text, with_checksum=False):
    """A reply text as it goes on the wire: optional ':XX' field, then CR LF."""
    if with_checksum:
        text += ":" + checksum(text)
    return text.encode("latin-1") + b"\r\n"
