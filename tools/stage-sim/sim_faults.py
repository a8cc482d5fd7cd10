"""Line faults: what each fault kind does to the lines that go back for a command (the
table FAULTS, one entry a kind: the one place to add a fault), and the rules that say which
commands a fault hits."""

from sim_model import UsageError, frame

# Line length at which the "long" fault breaks its line.
LONG_LINE_CHARS = 70


class Hangup(Exception):
    """The simulator hangs up the line and ends."""


# Waits shorter than this before a paced byte is due are spun, not slept.


class Outgoing:
    """What goes back for one command, as its faults shape it: unsolicited lines before the
    answer, the answer's text or bytes, and how it goes out."""

    def __init__(self, reply, with_checksum, garbage):
        self.reply = reply
        self.with_checksum = with_checksum
        self.garbage = garbage  # makes a line of garbage bytes
        self.before = []  # [(bytes, kind)]
        self.text = reply.text()
        self.data = None  # the answer's bytes, once a fault has replaced its text
        self.silent = False
        self.pause = False
        self.lf_only = False
        self.applied = []  # the kinds that shaped the answer itself

    def answer(self):
        data = self.data if self.data is not None else frame(self.text, self.with_checksum)
        return data[:-2] + b"\n" if self.lf_only else data


def _hangup(out):
    raise Hangup()


def _silence(out):
    out.silent = True


def _bang(out):
    r = out.reply
    line = "!%02d %d %s %s" % (r.device, r.axis, r.status, r.warning)
    out.before.append((line.encode("latin-1") + b"\r\n", "bang"))


def _hash(out):
    line = "#%02d %d info line" % (out.reply.device, out.reply.axis)
    out.before.append((line.encode("latin-1") + b"\r\n", "hash"))


def _garbage(out):
    out.data = out.garbage()
    out.applied.append("garbage")


def _long(out):
    if out.data is None and len(out.text) < LONG_LINE_CHARS:
        out.text += "x" * (LONG_LINE_CHARS - len(out.text))
    out.applied.append("long")


def _bare_lf(out):
    out.lf_only = True
    out.applied.append("bare-lf")


def _pause(out):
    out.pause = True
    out.applied.append("pause")


class Fault:
    def __init__(self, behaviour, help_text):
        self.behaviour = behaviour
        self.help = help_text


# Every fault kind, in the order in which they shape a command's lines: hangup and
# silence win; bang and hash lines come first; garbage replaces the reply, long pads it,
# bare-lf and pause then apply to what is left.
FAULTS = {
    "hangup": Fault(_hangup, "close the line and exit (status 0) instead of answering"),
    "silence": Fault(_silence, "no reply at all"),
    "bang": Fault(_bang, 'an unsolicited "!DD A STAT WW" line before the real reply'),
    "hash": Fault(_hash, 'an unsolicited "#DD A info line" line before the real reply'),
    "garbage": Fault(
        _garbage,
        "instead of the reply, a line of random non-protocol bytes ending in CR LF "
        "(reproducible with --seed)",
    ),
    "long": Fault(_long, 'the reply\'s data is padded with "x" to a 70-character line, then CR LF'),
    "bare-lf": Fault(_bare_lf, "the reply ends in LF only"),
    "pause": Fault(_pause, "the reply stops half-way for --pause-ms, then the rest follows"),
}
FAULT_KINDS = tuple(FAULTS)


def shape(reply, kinds, with_checksum, garbage):
    """The Outgoing of `reply` under the fault kinds `kinds` (a set), each applied in the
    table's order. Raises Hangup for a hangup."""
    out = Outgoing(reply, with_checksum, garbage)
    for kind, fault in FAULTS.items():
        if kind in kinds:
            fault.behaviour(out)
            if out.silent:
                break
    out.applied.sort()
    return out


def faults_help():
    """The table for --help: one line a kind."""
    return "\n".join("    %-8s %s" % (kind, fault.help) for kind, fault in FAULTS.items())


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


# ---- Stage faults: the mechanics behind the read-backs, not the line -----------------------


class StageFaults:
    """What is wrong with the stage itself, for the self-test: axes whose moves drive another
    axis's motor (a motor cable in the wrong socket), and moves that come to rest short of
    their target. The Controller asks it which motor a move drives and where that motor
    comes to rest; every reply stays as the protocol has it."""

    def __init__(self, wired=(), stop_short=0):
        self.wired = dict(wired)  # axis number -> the axis whose motor its moves drive
        self.stop_short = int(stop_short)
        if self.stop_short < 0:
            raise UsageError("--stop-short needs 0 or more units, got %d" % self.stop_short)

    def check(self, numbers):
        """Every axis named must be one of the device's axes."""
        for axis, motor in self.wired.items():
            for number in (axis, motor):
                if number not in numbers:
                    raise UsageError(
                        "axis %d is not one of the device's axes %s"
                        % (number, ",".join(map(str, numbers)))
                    )

    def motor(self, axis):
        """The axis whose motor (and read-back) a move of `axis` drives."""
        return self.wired.get(axis, axis)

    def rest(self, origin, goal):
        """Where a motion from `origin` to `goal` comes to rest: short of it by --stop-short
        units in the direction of travel (a move shorter than that does not start)."""
        way = goal - origin
        short = min(self.stop_short, abs(way))
        return goal - short if way > 0 else goal + short


def parse_wired(text):
    """'A=B' -> (A, B): moves of axis A drive the motor of axis B."""
    axis, sep, motor = text.partition("=")
    try:
        if not sep:
            raise ValueError
        return int(axis), int(motor)
    except ValueError:
        raise UsageError("--wired-as must read AXIS=AXIS, got %r" % text) from None


STAGE_FAULTS_HELP = """\
stage faults (for the self-test; the replies stay as the protocol has them):
  --wired-as A=B     moves of axis A drive the motor of axis B (B's read-back changes, A's
                     does not): with [device] axisX=2 and axisY=1, --wired-as 1=2 is a Y
                     wired as X; --wired-as 1=2 --wired-as 2=1 swaps the two
  --stop-short N     every move comes to rest N units short of its target, in its direction
                     of travel (get pos, status and the time of the motion say so)"""
