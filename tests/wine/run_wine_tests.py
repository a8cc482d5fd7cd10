#!/usr/bin/env python3
"""End-to-end tests of the real Ondak.dll under Wine.

The runner makes a private Wine prefix under a temporary directory, maps COM ports to
ptys, directories and /dev/null, writes MetaMorph.ini where a test needs given settings,
and runs ondak_wine_host.exe (see its source for the command language), which loads the
DLL, intercepts its boxes, debug output and Sleep calls and logs every event as one JSON
object per line.

    python3 run_wine_tests.py --dll build/win32/Ondak.dll --host build/win32/ondak_wine_host.exe
    python3 run_wine_tests.py --dll ... --host ... -k Catalogue    # unittest options follow

Standard library only. Building blocks for more scenarios: WinePrefix (run_host,
start_host, map_port, write_ini), Pty, PtyResponder and StageSim (tools/stage-sim, given
with --stage-sim or ONDAK_STAGE_SIM).
"""

import argparse
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

OPTIONS = None  # the runner's own command-line options
PREFIX = None  # the WinePrefix shared by every test of this run

WINE_TIMEOUT = 60  # seconds for one wine command or host run
BOOT_TIMEOUT = 300  # seconds for wineboot -i in a new prefix
UNTOUCHED = -559038737  # what the host puts in an output variable before a call

CONFIG_CAPTION = "Invalid Ondak Configuration File"
MB_ICONERROR = 0x10


def to_windows_path(path):
    """A Unix path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---- The host's log -------------------------------------------------------------------


class HostLog:
    """The parsed output of one host run."""

    def __init__(self, lines, returncode, stderr_text, command):
        self.command = command
        self.returncode = returncode
        self.stderr = stderr_text
        self.events = []
        for line in lines:
            line = line.strip()
            if not line:
                continue
            try:
                self.events.append(json.loads(line))
            except ValueError:
                self.events.append({"ev": "unparsed", "text": line})

    def of(self, kind):
        return [e for e in self.events if e["ev"] == kind]

    def calls(self, fn=None):
        return [e for e in self.of("call") if fn is None or e["fn"] == fn]

    def call(self, fn):
        found = self.calls(fn)
        if len(found) != 1:
            raise AssertionError("expected one call of %s, got %d\n%s" % (fn, len(found), self))
        return found[0]

    @property
    def boxes(self):
        return self.of("box")

    def debug_w(self):
        return [e["text"] for e in self.of("debugW")]

    def debug_a(self):
        return [e["text"] for e in self.of("debugA")]

    def __str__(self):
        out = ["host command: %s" % " ".join(self.command), "exit code: %s" % self.returncode]
        out += ["  " + json.dumps(e) for e in self.events]
        if self.stderr.strip():
            out.append("stderr (last lines):")
            out += ["  " + l for l in self.stderr.strip().splitlines()[-20:]]
        return "\n".join(out)


class HostSession:
    """A host that reads its commands from stdin while the test talks to the port."""

    def __init__(self, proc, out_path, err_path, command):
        self.proc = proc
        self.out_path = out_path
        self.err_path = err_path
        self.command = command
        self._offset = 0
        self._partial = ""
        self.events = []

    def send(self, *commands):
        for c in commands:
            self.proc.stdin.write((c + "\n").encode())
        self.proc.stdin.flush()

    def _poll(self):
        with open(self.out_path, "r", encoding="utf-8", errors="replace") as f:
            f.seek(self._offset)
            chunk = f.read()
            self._offset = f.tell()
        self._partial += chunk
        *lines, self._partial = self._partial.split("\n")
        for line in lines:
            if line.strip():
                self.events.append(json.loads(line))

    def wait_for(self, predicate, timeout=WINE_TIMEOUT):
        """The first event (of all so far) for which predicate holds, waiting for it."""
        deadline = time.monotonic() + timeout
        while True:
            self._poll()
            for e in self.events:
                if predicate(e):
                    return e
            if time.monotonic() > deadline:
                raise AssertionError("no such event within %s s\n%s" % (timeout, self.log()))
            if self.proc.poll() is not None:
                self._poll()
                for e in self.events:
                    if predicate(e):
                        return e
                raise AssertionError("host ended before the event\n%s" % self.log())
            time.sleep(0.02)

    def finish(self, timeout=WINE_TIMEOUT):
        """Ends the input, waits for the host and returns its HostLog."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("host did not end within %s s\n%s" % (timeout, self.log()))
        return self.log()

    def log(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        return HostLog(lines, self.proc.poll(), err, self.command)


# ---- The Wine prefix ------------------------------------------------------------------


class WinePrefix:
    """A private Wine prefix with a persistent wineserver, for one run of the suite."""

    def __init__(self, dll, host, keep=False):
        self.dll = os.path.abspath(dll)
        self.host = os.path.abspath(host)
        self.keep = keep
        self.root = tempfile.mkdtemp(prefix="ondak-wine-")
        self.path = os.path.join(self.root, "prefix")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.path)
        os.makedirs(self.logs)
        self.env = dict(os.environ)
        for var in ("DISPLAY", "WAYLAND_DISPLAY"):
            if not OPTIONS or not OPTIONS.display:
                self.env.pop(var, None)
        self.env.update(
            WINEPREFIX=self.path,
            WINEDEBUG="-all",
            # No Mono or Gecko installer at boot: the tests need neither.
            WINEDLLOVERRIDES="mscoree,mshtml=d",
        )
        self._count = 0
        self._server_log = open(os.path.join(self.logs, "wineserver.log"), "w")
        self.user = None
        self.ports = {}

    # Every wine program gets its own output files: wineserver dumps its object table
    # to an inherited stdout when it ends, and Wine's background programs keep inherited
    # pipes open long after the program itself ended.
    def _files(self, name):
        self._count += 1
        base = os.path.join(self.logs, "%03d-%s" % (self._count, name))
        return base + ".out", base + ".err"

    def _run(self, argv, name, timeout=WINE_TIMEOUT):
        out_path, err_path = self._files(name)
        with open(out_path, "w") as out, open(err_path, "w") as err:
            try:
                proc = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err, timeout=timeout)
            except subprocess.TimeoutExpired:
                raise RuntimeError("%s did not end within %s s (logs in %s)"
                                   % (" ".join(argv), timeout, self.logs))
        with open(out_path, errors="replace") as f:
            text = f.read()
        if proc.returncode != 0:
            with open(err_path, errors="replace") as f:
                raise RuntimeError("%s failed with %d:\n%s%s"
                                   % (" ".join(argv), proc.returncode, text, f.read()[-2000:]))
        return text

    def boot(self):
        for tool in ("wine", "wineserver", "wineboot"):
            if shutil.which(tool) is None:
                raise RuntimeError("%s is not installed (Debian: wine, wine32)" % tool)
        # A server that stays up between the host runs keeps every wine start fast. It
        # ends with kill(), or by itself 30 s after the last program if the runner dies.
        subprocess.run(["wineserver", "-p30"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=self._server_log, stderr=self._server_log, timeout=WINE_TIMEOUT,
                       check=True)
        self._run(["wineboot", "-i"], "wineboot", timeout=BOOT_TIMEOUT)
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        if len(names) != 1:
            raise RuntimeError("cannot tell the Wine user from %s: %s" % (users, names))
        self.user = names[0]
        os.makedirs(self.roaming, exist_ok=True)

    def kill(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=self._server_log, stderr=self._server_log, timeout=WINE_TIMEOUT)
            subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=self._server_log, stderr=self._server_log, timeout=WINE_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        self._server_log.close()
        if self.keep:
            print("Wine prefix and logs kept in", self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # -- Paths and settings

    @property
    def roaming(self):
        return os.path.join(self.path, "drive_c", "users", self.user, "AppData", "Roaming")

    @property
    def config_dir(self):
        return os.path.join(self.roaming, "Ondak Technologies")

    @property
    def config_file(self):
        return os.path.join(self.config_dir, "MetaMorph.ini")

    @property
    def config_path_windows(self):
        """The configuration file's path as the DLL builds it."""
        return ("C:\\users\\%s\\AppData\\Roaming\\Ondak Technologies\\MetaMorph.ini"
                % self.user)

    def reset_config(self):
        shutil.rmtree(self.config_dir, ignore_errors=True)

    def write_ini(self, sections):
        """Writes MetaMorph.ini: {section: {key: value}} in order, or the text itself."""
        os.makedirs(self.config_dir, exist_ok=True)
        if isinstance(sections, str):
            text = sections
        else:
            text = "".join("[%s]\r\n" % s + "".join("%s=%s\r\n" % kv for kv in keys.items())
                           for s, keys in sections.items())
        with open(self.config_file, "wb") as f:
            f.write(text.encode("latin-1"))

    def read_ini(self):
        with open(self.config_file, "rb") as f:
            return f.read()

    # -- Ports

    def map_port(self, name, target):
        """Maps COM port `name` to the Unix path `target` (pty, directory, /dev/null).

        The registry entry keeps Wine's mount manager from re-creating the link from
        /dev/ttyS* at a server start; the link in dosdevices takes effect at once in the
        running server."""
        if self.ports.get(name) != target:
            self._run(["wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/t",
                       "REG_SZ", "/d", target, "/f"], "reg-" + name)
            self.ports[name] = target
        link = os.path.join(self.path, "dosdevices", name.lower())
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)

    # -- The host

    def host_argv(self, commands, options=()):
        return ["wine", self.host, *options, to_windows_path(self.dll), *commands]

    def run_host(self, *commands, options=(), timeout=WINE_TIMEOUT, expect_exit=0):
        """Runs the host with `commands` (one command a string) and returns its HostLog."""
        argv = self.host_argv(commands, options)
        out_path, err_path = self._files("host")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        with open(out_path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        with open(err_path, encoding="utf-8", errors="replace") as f:
            err_text = f.read()
        log = HostLog(lines, proc.returncode, err_text, argv)
        if proc.returncode is None or proc.returncode < 0:
            raise AssertionError("host did not end within %s s\n%s" % (timeout, log))
        if expect_exit is not None and proc.returncode != expect_exit:
            raise AssertionError("host exit code %s, expected %s\n%s"
                                 % (proc.returncode, expect_exit, log))
        if not log.of("end"):
            raise AssertionError("host log has no end\n%s" % log)
        return log

    def start_host(self, options=()):
        """Starts the host reading commands from stdin; returns a HostSession."""
        argv = self.host_argv((), ("--stdin", *options))
        out_path, err_path = self._files("session")
        out = open(out_path, "w")
        err = open(err_path, "w")
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.PIPE, stdout=out, stderr=err)
        out.close()
        err.close()
        return HostSession(proc, out_path, err_path, argv)


# ---- Ports on the Linux side ----------------------------------------------------------


class Pty:
    """A pty whose slave (raw) stands in for a serial port. The runner keeps the slave
    open too, so that its termios can be read after the host has closed it."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.name = os.ttyname(self.slave)

    def termios(self):
        """[iflag, oflag, cflag, lflag, ispeed, ospeed, cc] of the slave."""
        return termios.tcgetattr(self.slave)

    def set_termios(self, iflag_on=0, cflag_on=0, speed=None):
        attrs = termios.tcgetattr(self.slave)
        attrs[0] |= iflag_on
        attrs[2] |= cflag_on
        if speed is not None:
            attrs[4] = attrs[5] = speed
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)

    def read_available(self, wait=0.0):
        """Every byte the other side has written so far (waiting up to `wait` s for the first)."""
        data = b""
        timeout = wait
        while select.select([self.master], [], [], timeout)[0]:
            chunk = os.read(self.master, 4096)
            if not chunk:
                break
            data += chunk
            timeout = 0
        return data

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class PtyResponder:
    """Answers each line that arrives on a Pty: respond(line_bytes) gives the reply
    bytes or None. Every line received is kept in `lines`."""

    def __init__(self, port, respond):
        self.port = port
        self.respond = respond
        self.lines = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        pending = b""
        while not self._stop.is_set():
            if not select.select([self.port.master], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self.port.master, 4096)
            except OSError:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                line += b"\n"
                self.lines.append(line)
                reply = self.respond(line)
                if reply:
                    os.write(self.port.master, reply)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


class StageSim:
    """tools/stage-sim: prints "PTY /dev/pts/N" as its first line, then serves the
    controller protocol on that pty until it is ended."""

    def __init__(self, program, args=(), log_dir=None, timeout=10):
        err_path = os.path.join(log_dir or tempfile.gettempdir(), "stage-sim.err")
        self._err = open(err_path, "w")
        self.proc = subprocess.Popen([program, *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self._err)
        ready = select.select([self.proc.stdout], [], [], timeout)[0]
        first = self.proc.stdout.readline().decode(errors="replace").strip() if ready else ""
        if not first.startswith("PTY "):
            self.close()
            raise RuntimeError("stage-sim did not announce its pty: %r" % first)
        self.name = first[4:]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self._err.close()


SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def stage_sim_program():
    """--stage-sim, else ONDAK_STAGE_SIM, else tools/stage-sim/stage-sim of this tree."""
    program = ((OPTIONS and OPTIONS.stage_sim) or os.environ.get("ONDAK_STAGE_SIM")
               or os.path.join(SOURCE_ROOT, "tools", "stage-sim", "stage-sim"))
    return program if os.access(program, os.X_OK) else None


# ---- Reading the PE file --------------------------------------------------------------


class PeFile:
    """Just enough of a PE file: machine, optional-header kind, exports, imports,
    resource types."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        ndirs_at = opt + (92 if self.magic == 0x10B else 108)
        ndirs = struct.unpack_from("<I", d, ndirs_at)[0]
        self.dirs = [struct.unpack_from("<II", d, ndirs_at + 4 + 8 * i) for i in range(ndirs)]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", d, sec + 40 * i)
            self.sections.append((name.rstrip(b"\0"), va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %#x is in no section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def exports(self):
        """(module name, number of functions, [names])."""
        rva, size = self.dirs[0]
        if rva == 0:
            return None, 0, []
        at = self.offset(rva)
        (_, _, _, _, name_rva, _, nfunctions, nnames, _, names_rva,
         _) = struct.unpack_from("<IIHHIIIIIII", self.data, at)
        names = []
        for i in range(nnames):
            entry = struct.unpack_from("<I", self.data, self.offset(names_rva) + 4 * i)[0]
            names.append(self.cstring(entry))
        return self.cstring(name_rva), nfunctions, names

    def imported_dlls(self):
        rva, _ = self.dirs[1]
        dlls = []
        at = self.offset(rva)
        while True:
            oft, _, _, name_rva, ft = struct.unpack_from("<IIIII", self.data, at)
            if oft == 0 and name_rva == 0 and ft == 0:
                return dlls
            dlls.append(self.cstring(name_rva))
            at += 20

    def resource_types(self):
        rva, _ = self.dirs[2] if len(self.dirs) > 2 else (0, 0)
        if rva == 0:
            return []
        at = self.offset(rva)
        named, ids = struct.unpack_from("<HH", self.data, at + 12)
        types = []
        for i in range(named + ids):
            name, _ = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            types.append(name & 0x7FFFFFFF if not name & 0x80000000 else "named")
        return types


# ---- Tests ----------------------------------------------------------------------------

EXPORTS = ["OpenDriver", "CloseDriver", "GetNumberOfComponents", "GetComponentName",
           "ContinuousGetUsage", "ContinuousGetPosition", "ContinuousGetRange",
           "ContinuousSetPosition"]

# The ports every test can use. COM1 is the default port name: without a mapping of its
# own Wine would open /dev/ttyS0.
NO_SUCH_PORT = "COM5"  # a directory: CreateFile fails
NULL_PORT = "COM6"  # /dev/null: opens, GetCommState fails
PTY_PORT = "COM7"  # a fresh pty for each test that asks for one


def connect_box_text(port):
    return ("Failed to connect to the Ondak stage on %s.\nPlease ensure the stage is connected "
            "and the correct port name is specified in %s" % (port, PREFIX.config_path_windows))


def config_box_text(problem):
    return problem + "\nProblem in file " + PREFIX.config_path_windows


class WineTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        PREFIX.reset_config()
        no_port = os.path.join(PREFIX.root, "no-such-port")
        os.makedirs(no_port, exist_ok=True)
        PREFIX.map_port("COM1", no_port)
        PREFIX.map_port(NO_SUCH_PORT, no_port)
        PREFIX.map_port(NULL_PORT, "/dev/null")

    def new_pty(self, com=PTY_PORT):
        port = Pty()
        self.addCleanup(port.close)
        PREFIX.map_port(com, port.name)
        return port

    def assertOnlyBox(self, log, text, caption):
        boxes = log.boxes
        self.assertEqual(len(boxes), 1, log)
        box = boxes[0]
        self.assertEqual(box["text"], text, log)
        self.assertEqual(box["caption"], caption, log)
        self.assertEqual(box["flags"], MB_ICONERROR, log)  # error icon, OK button only
        self.assertEqual(box["owner"], 0, log)

    def assertOpen(self, log, result, handle_is_line):
        call = log.call("OpenDriver")
        self.assertEqual(call["result"], result, log)
        if handle_is_line:
            self.assertNotIn(call["handle"], (-1, UNTOUCHED), log)
        else:
            self.assertEqual(call["handle"], -1, log)


class Configuration(WineTestCase):
    """The settings file through Wine's own profile API."""

    def test_fresh_folder_and_file_get_every_default(self):
        log = PREFIX.run_host("open")
        self.assertEqual(PREFIX.read_ini(),
                         b"[port]\r\nname=COM1\r\nbaudrate=115200\r\n"
                         b"[device]\r\nnumber=1\r\naxisX=2\r\naxisY=1\r\n"
                         b"[MM]\r\nhome on startup=if necessary\r\n")
        # COM1 does not open here: the defaults were taken and the open went on to the port.
        self.assertOnlyBox(log, connect_box_text("COM1"), None)
        self.assertOpen(log, 1, False)

    def test_present_values_are_not_rewritten(self):
        # Wine rewrites the whole file on any write; blanks and a comment survive only if
        # nothing was written.
        text = ("; stage\r\n[port]\r\nname = %s\r\nbaudrate=115200\r\n[device]\r\n"
                "number=1\r\naxisX = 3\r\naxisY=1\r\n[MM]\r\nhome on startup=never\r\n"
                % NO_SUCH_PORT)
        PREFIX.write_ini(text)
        log = PREFIX.run_host("open")
        self.assertEqual(PREFIX.read_ini(), text.encode())
        self.assertOnlyBox(log, connect_box_text(NO_SUCH_PORT), None)

    def test_invalid_values_give_the_configuration_box(self):
        cases = [
            ({"device": {"number": "100"}},
             'Invalid device number "100".\nValid device numbers are 1-99.'),
            ({"device": {"number": "-3"}},
             'Invalid device number "-3".\nValid device numbers are 1-99.'),
            ({"device": {"axisX": "10"}}, 'Invalid axis number "10".'),
            ({"device": {"axisY": "2"}}, "Axis numbers cannot be identical."),
            ({"MM": {"home on startup": "Never"}},
             'Invalid home on startup value "Never".\nPossible values are "always", '
             '"if necessary", and "never".'),
        ]
        for sections, problem in cases:
            with self.subTest(settings=sections):
                PREFIX.reset_config()
                PREFIX.write_ini(sections)
                log = PREFIX.run_host("open")
                self.assertOnlyBox(log, config_box_text(problem), CONFIG_CAPTION)
                self.assertOpen(log, 0, False)

    def test_a_rejected_value_stops_the_write_back(self):
        PREFIX.write_ini({"device": {"number": "100"}})
        PREFIX.run_host("open")
        # The port keys before the device number were filled in; nothing after it.
        self.assertEqual(PREFIX.read_ini(),
                         b"[device]\r\nnumber=100\r\n[port]\r\nname=COM1\r\nbaudrate=115200\r\n")


    def test_every_open_reads_the_file_again(self):
        PREFIX.write_ini({"port": {"name": NULL_PORT}, "device": {"number": "100"}})
        session = PREFIX.start_host()
        self.addCleanup(lambda: session.proc.poll() is None and session.proc.kill())
        session.send("open")
        session.wait_for(lambda e: e.get("fn") == "OpenDriver")
        PREFIX.write_ini({"port": {"name": NULL_PORT}, "device": {"number": "7"}})
        session.send("open")
        log = session.finish()
        first, second = log.calls("OpenDriver")
        self.assertEqual((first["result"], second["result"]), (0, 1), log)
        self.assertEqual([b["text"] for b in log.boxes],
                         [config_box_text('Invalid device number "100".\nValid device numbers '
                                          "are 1-99."), connect_box_text(NULL_PORT)], log)


class SerialLine(WineTestCase):
    """The open sequence on real Wine serial ports."""

    def settings(self, port, baudrate=None, home="never"):
        port_keys = {"name": port}
        if baudrate is not None:
            port_keys["baudrate"] = str(baudrate)
        PREFIX.write_ini({"port": port_keys, "MM": {"home on startup": home}})

    def test_open_sets_the_line_up_and_close_ends_it(self):
        port = self.new_pty()
        # Start from settings the driver must undo (the pty keeps CS8 and no parity).
        port.set_termios(iflag_on=termios.IXON | termios.IXOFF,
                         cflag_on=termios.CSTOPB | termios.CRTSCTS, speed=termios.B4800)
        self.settings(PTY_PORT)
        log = PREFIX.run_host("open", "commstate", "close")
        self.assertOpen(log, 1, True)
        self.assertEqual(log.boxes, [], log)
        self.assertEqual(log.debug_a(), [], log)  # "never": no command was sent
        self.assertEqual(port.read_available(), b"")
        self.assertEqual(log.debug_w(), ["Ondak: OpenDriver()\n", "Ondak: CloseDriver()\n"])
        self.assertEqual(log.call("CloseDriver")["args"], [log.call("OpenDriver")["handle"]])

        iflag, _, cflag, _, ispeed, ospeed, _ = port.termios()
        self.assertEqual((ispeed, ospeed), (termios.B115200, termios.B115200))
        self.assertEqual(cflag & termios.CSIZE, termios.CS8)
        self.assertFalse(cflag & termios.PARENB, "parity")
        self.assertFalse(cflag & termios.CSTOPB, "two stop bits")
        self.assertFalse(cflag & termios.CRTSCTS, "hardware flow control")
        self.assertFalse(iflag & (termios.IXON | termios.IXOFF), "software flow control")

        state = log.of("commstate")[0]
        self.assertTrue(state["ok"], log)
        self.assertEqual((state["BaudRate"], state["ByteSize"], state["Parity"],
                          state["StopBits"]), (115200, 8, 0, 0))
        self.assertEqual((state["fOutxCtsFlow"], state["fOutX"], state["fInX"]), (0, 0, 0))
        self.assertEqual(state["timeouts"], [0xFFFFFFFF, 0xFFFFFFFF, 2000, 0, 100])

    def test_configured_baud_rate(self):
        for rate, speed in ((9600, termios.B9600), (57600, termios.B57600)):
            with self.subTest(rate=rate):
                port = self.new_pty()
                self.settings(PTY_PORT, rate)
                log = PREFIX.run_host("open", "close")
                self.assertOpen(log, 1, True)
                self.assertEqual(log.boxes, [], log)
                self.assertEqual(port.termios()[4:6], [speed, speed])

    def test_invalid_baud_rate(self):
        port = self.new_pty()
        self.settings(PTY_PORT, 300)
        log = PREFIX.run_host("open")
        problem = ('Invalid port baud rate "300".\nValid baud rates are 9600, 19200, 38400, '
                   "57600, and 115200.")
        self.assertOnlyBox(log, config_box_text(problem), CONFIG_CAPTION)
        self.assertOpen(log, 1, False)
        # The line had been opened and set up at 115200 before the rate was refused.
        self.assertEqual(port.termios()[4], termios.B115200)

    def test_rate_that_the_port_refuses(self):
        # A pty takes every valid rate: the host fails the second SetCommState, the
        # change to 9600 after the set-up at 115200.
        port = self.new_pty()
        self.settings(PTY_PORT, 9600)
        log = PREFIX.run_host("snap", "open", "diff", options=("--fail-set-comm-state", "2"))
        self.assertEqual([e["call"] for e in log.of("fault")], [2], log)
        self.assertOnlyBox(log, "Failed to set %s baud rate to 9600." % PTY_PORT, None)
        self.assertOpen(log, 1, False)
        # The line was closed (the profile API keeps a registry key of its own open).
        opened = [h for h in log.of("diff")[0]["opened"] if h["type"] == "File"]
        self.assertEqual(opened, [], log)
        self.assertEqual(port.termios()[4], termios.B115200)

    def test_port_that_does_not_open_or_set_up(self):
        for port in (NO_SUCH_PORT, NULL_PORT):
            with self.subTest(port=port):
                PREFIX.reset_config()
                self.settings(port)
                log = PREFIX.run_host("open")
                self.assertOnlyBox(log, connect_box_text(port), None)
                self.assertOpen(log, 1, False)

    def test_startup_check_over_the_pty(self):
        # "if necessary" asks the controller for its warnings; without "WR" no homing.
        port = self.new_pty()
        self.settings(PTY_PORT, home="if necessary")
        responder = PtyResponder(port, lambda line: b"@01 0 OK IDLE -- NC\r\n")
        self.addCleanup(responder.stop)
        log = PREFIX.run_host("open", "close")
        self.assertOpen(log, 1, True)
        self.assertEqual(log.boxes, [], log)
        self.assertEqual(responder.lines, [b"/1 0 warnings\n"])
        self.assertEqual(log.debug_a(), ["/1 0 warnings\n"])


@unittest.skipUnless(stage_sim_program(), "no stage-sim")
class Simulator(WineTestCase):
    """The driver against tools/stage-sim: a starting point for exchange scenarios."""

    SIM_PORT = "COM8"

    def start_sim(self, *args):
        sim = StageSim(stage_sim_program(), args, log_dir=PREFIX.logs)
        self.addCleanup(sim.close)
        PREFIX.map_port(self.SIM_PORT, sim.name)
        return sim

    def test_startup_homing_of_an_unhomed_stage(self):
        self.start_sim("--home-time", "0.3")
        PREFIX.write_ini({"port": {"name": self.SIM_PORT}})  # home on startup: if necessary
        log = PREFIX.run_host("open", "getpos 0", "close")
        self.assertOpen(log, 1, True)
        self.assertEqual(log.boxes, [], log)
        sent = log.debug_a()
        self.assertEqual(sent[0], "/1 0 warnings\n", log)
        self.assertIn("/1 0 tools findrange\n", sent, log)
        polls = sent.count("/1 0 \n")  # the status poll while the stage is busy homing
        self.assertGreater(polls, 0, log)
        self.assertEqual([e["ms"] for e in log.of("sleep")], [100] * polls, log)
        self.assertEqual(sent[-1], "/1 2 get pos\n", log)
        position = log.call("ContinuousGetPosition")
        self.assertEqual((position["result"], position["position"]), (1, 0.0), log)


class Handles(WineTestCase):
    """No handle of the port stays open. Wine lets a port be opened twice, so the proof
    is the host's own handle table, compared before and after."""

    # Wine's profile code keeps one registry key open after its first use in a process;
    # a first open and close keeps that out of the comparison.
    WARM_UP = ("open", "close")

    def handle_script(self, times=3):
        return (*self.WARM_UP, "snap", "handlecount", "repeat %d" % times, "open", "close",
                "end", "handlecount", "diff")

    def assertNoHandleLeft(self, log):
        diff = log.of("diff")[-1]
        self.assertEqual(diff["opened"], [], log)
        self.assertEqual(diff["closed"], [], log)
        before, after = log.of("handlecount")
        self.assertEqual(after["listed"], before["listed"], log)

    def test_failures_leave_no_handle(self):
        self.new_pty()
        cases = [
            ("the configuration", {"device": {"number": "100"}}),
            ("the port does not open", {"port": {"name": NO_SUCH_PORT}}),
            ("the port does not set up", {"port": {"name": NULL_PORT}}),
            ("the baud rate", {"port": {"name": PTY_PORT, "baudrate": "300"}}),
            ("the start-up check", {"port": {"name": PTY_PORT}}),  # the pty stays silent
        ]
        for name, sections in cases:
            with self.subTest(failure=name):
                PREFIX.reset_config()
                PREFIX.write_ini(sections)
                log = PREFIX.run_host(*self.handle_script(), timeout=WINE_TIMEOUT + 30)
                self.assertEqual(len(log.boxes), 4, log)
                for call in log.calls("OpenDriver"):
                    self.assertEqual(call["handle"], -1, log)
                self.assertNoHandleLeft(log)

    def test_open_holds_the_port_until_close(self):
        port = self.new_pty()
        PREFIX.write_ini({"port": {"name": PTY_PORT}, "MM": {"home on startup": "never"}})
        log = PREFIX.run_host(*self.WARM_UP, "snap", "open", "diff", "close", "diff",
                              *self.handle_script(5)[2:])
        held, released = log.of("diff")[:2]
        self.assertEqual(len(held["opened"]), 1, log)
        self.assertEqual(held["opened"][0]["type"], "File", log)
        self.assertTrue(held["opened"][0]["name"].endswith(port.name.replace("/", "\\")), log)
        self.assertEqual(held["opened"][0]["value"], log.calls("OpenDriver")[1]["handle"], log)
        self.assertEqual(released["opened"], [], log)
        self.assertNoHandleLeft(log)

    def test_first_open_of_a_process_leaves_no_file_handle(self):
        PREFIX.write_ini({"port": {"name": NULL_PORT}})
        log = PREFIX.run_host("snap", "open", "close", "diff")
        opened = log.of("diff")[0]["opened"]
        self.assertEqual([h for h in opened if h["type"] != "Key"], [], log)


class Catalogue(WineTestCase):
    """The component catalogue and the trace lines through the real DLL."""

    def test_catalogue(self):
        log = PREFIX.run_host(
            "count 1", "count 0", "count 2",
            "name 1 0 14", "name 1 0 13", "name 1 0 5", "name 1 0 0", "name 1 1 64",
            "name 1 2 64", "name 2 0 64", "name 2 0 0",
            "usage 0 -1", "usage 0 12345", "usage 1 12345", "usage 2 12345")
        counts = [(c["args"][1], c["result"], c["count"])
                  for c in log.calls("GetNumberOfComponents")]
        self.assertEqual(counts, [(1, 1, 2), (0, 1, 0), (2, 1, 0)])

        stage_x = b"Ondak Stage X".hex()
        stage_y = b"Ondak Stage Y".hex()
        pad = "cc" * 8  # the host's guard bytes behind the capacity
        names = [(c["result"], c["bytes"]) for c in log.calls("GetComponentName")]
        self.assertEqual(names, [
            (1, stage_x + "00" + pad),
            (1, stage_x + pad),
            (1, b"Ondak".hex() + pad),
            (1, pad),
            (1, stage_y + "00" * 51 + pad),
            (0, "00" * 64 + pad),
            (0, "00" * 64 + pad),
            (0, pad),
        ])

        usages = [(c["args"], c["result"], c["usage"]) for c in log.calls("ContinuousGetUsage")]
        self.assertEqual(usages, [([-1, 0], 0, UNTOUCHED), ([12345, 0], 1, 2),
                                  ([12345, 1], 1, 3), ([12345, 2], 0, UNTOUCHED)])
        # Only the usage calls trace, each before its work; nothing shows a box.
        self.assertEqual(log.debug_w(), ["Ondak: ContinuousGetUsage()\n"] * 4)
        self.assertEqual(log.boxes, [])

    def test_every_traced_export_traces_first(self):
        log = PREFIX.run_host("handle -1", "open", "close -1", "usage 0 -1", "getpos 0 -1",
                              "getrange 1 -1", "setpos 0 5 -1")
        traces = {
            "OpenDriver": "Ondak: OpenDriver()\n",
            "CloseDriver": "Ondak: CloseDriver()\n",
            "ContinuousGetUsage": "Ondak: ContinuousGetUsage()\n",
            "ContinuousGetPosition": "Ondak: ContinuousGetPosition()\n",
            "ContinuousGetRange": "Ondak: ContinuousGetRange()\n",
            "ContinuousSetPosition": "Ondak: ContinuousSetPosition()\n",
        }
        # The first event after the previous call is the trace line of the next one.
        previous = log.events.index(log.of("handle")[0])
        for i, e in enumerate(log.events):
            if e["ev"] != "call":
                continue
            first = log.events[previous + 1]
            self.assertEqual((first["ev"], first.get("text")),
                             ("debugW", traces[e["fn"]]), log)
            previous = i


class ExportTable(unittest.TestCase):
    """The DLL file itself."""

    def setUp(self):
        self.pe = PeFile(PREFIX.dll)

    def test_pe32_i386_dll(self):
        self.assertEqual(self.pe.machine, 0x14C)  # IMAGE_FILE_MACHINE_I386
        self.assertEqual(self.pe.magic, 0x10B)  # PE32
        self.assertTrue(self.pe.characteristics & 0x2000)  # IMAGE_FILE_DLL

    def test_exports(self):
        module, nfunctions, names = self.pe.exports()
        self.assertEqual(module, "Ondak.dll")
        self.assertEqual(sorted(names), sorted(EXPORTS))
        self.assertEqual(nfunctions, len(EXPORTS))

    def test_imports_are_system_dlls(self):
        system = {"kernel32.dll", "user32.dll", "shell32.dll", "shlwapi.dll", "msvcrt.dll",
                  "advapi32.dll", "ntdll.dll"}
        dlls = [d.lower() for d in self.pe.imported_dlls()]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual([d for d in dlls if d not in system], [])

    def test_version_resource(self):
        self.assertIn(16, self.pe.resource_types())  # RT_VERSION
        self.assertIn("VS_VERSION_INFO".encode("utf-16-le"), self.pe.data)

    def test_host_binds_every_export_and_patches_every_import(self):
        log = PREFIX.run_host()
        start = log.of("start")[0]
        self.assertEqual(start["missing"], [])
        self.assertEqual(sorted(start["patched"]),
                         ["MessageBoxW", "OutputDebugStringA", "OutputDebugStringW", "Sleep"])


# ---- Running --------------------------------------------------------------------------


def boot_shared_prefix():
    """Boots the prefix that every test of this run shares (this module's PREFIX)."""
    global PREFIX
    PREFIX = WinePrefix(OPTIONS.dll, OPTIONS.host, keep=OPTIONS.keep)
    try:
        PREFIX.boot()
    except Exception:
        PREFIX.kill()
        PREFIX = None
        raise
    return PREFIX


def setUpModule():
    boot_shared_prefix()


def tearDownModule():
    global PREFIX
    if PREFIX is not None:
        PREFIX.kill()
        PREFIX = None


def main(teardown=None):
    """Parses the runner's options and runs the tests of the calling script's __main__.

    `teardown` ends what the script started (default: this module's prefix); SIGTERM runs it
    too, then ends the process at once (not sys.exit(): unittest would take the SystemExit
    for a test error and go on)."""
    global OPTIONS
    end = teardown or tearDownModule
    parser = argparse.ArgumentParser(description=sys.modules["__main__"].__doc__.splitlines()[0],
                                     add_help=False)
    parser.add_argument("--dll", required=True, help="Ondak.dll to test")
    parser.add_argument("--host", required=True, help="ondak_wine_host.exe")
    parser.add_argument("--stage-sim", help="tools/stage-sim program (or ONDAK_STAGE_SIM)")
    parser.add_argument("--keep", action="store_true", help="keep the prefix and its logs")
    parser.add_argument("--display", action="store_true", help="let Wine use $DISPLAY")
    OPTIONS, rest = parser.parse_known_args()
    for path in (OPTIONS.dll, OPTIONS.host):
        if not os.path.isfile(path):
            parser.error("no such file: %s" % path)

    def on_terminate(signum, frame):
        print("terminated: ending the Wine prefix", file=sys.stderr, flush=True)
        end()
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, on_terminate)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
