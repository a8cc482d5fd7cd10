"""Stage controller simulator.

Stands in for the XY stage controller at the other end of the serial line: it answers the
controller's line protocol ("/<device> <axis> <command>\\n" in, "@..." reply lines out) on a
pseudo-terminal or on a given tty, models a device with a few axes (limits, positions, timed
motions, homing, warnings, parking), injects line faults on request and logs every line.

The parts, one file each: sim_model.py (the Controller, free of I/O, with a clock of its
own so that tests can drive it directly), sim_faults.py (the faults: one table from kind to
behaviour), sim_wire.py (the Simulator: the pty, the line's rate, pacing, the control FIFO
and the log) and sim_cli.py (the command line). This module gathers them for the launcher
and the tests.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sim_cli import build_parser, main, make_simulator  # noqa: E402,F401
from sim_faults import FAULT_KINDS, FAULTS, FaultRule, Hangup, StageFaults  # noqa: E402,F401
from sim_model import (  # noqa: E402,F401
    HOMING_WARNING,
    NOTHING,
    Axis,
    Controller,
    Reply,
    UsageError,
    checksum,
    frame,
    parse_axes,
    parse_axis_value,
    parse_limits,
    parse_warning_code,
)
from sim_wire import LINE_RATES, Simulator, line_rate, misread, set_line_rate  # noqa: E402,F401

if __name__ == "__main__":
    sys.exit(main())
