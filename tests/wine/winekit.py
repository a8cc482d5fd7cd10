#!/usr/bin/env python3
"""The Wine harness: what every suite that runs Windows programs under Wine shares.

- WinePrefix: a private prefix with its own wineserver; runs Wine programs (run), adds
  registry values (reg_add), maps COM ports (map_port, restart_server), writes and reads
  MetaMorph.ini (write_ini, read_ini, reset_config) and runs the test host (run_host, or
  start_host for a HostSession) or stagecheck (run_stagecheck, giving a ToolRun).
- HostLog / HostSession: the host's JSON-lines log, after the run or while it goes on.
- Pty, PtyResponder, StageSim (tools/stage-sim): the Linux side of a serial port.
- PeFile: machine, exports, imports and resources of a PE file.
- driver_texts(): the driver's texts from common/texts.h.
- shared_prefix(): the one prefix of a test run, booted at its first call with the options
  of main() and ended by end_shared_prefix() (main() does that at the end and on SIGTERM);
  PrefixTestCase and WineTestCase hand it to their tests as self.prefix.
- main(): the suites' common command line (--dll, --host, --stage-sim, --keep, --display),
  SIGTERM clean-up, then unittest.

Standard library only.
"""

import argparse
import json
import os
import pty
import re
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

WINE_TIMEOUT = 60  # seconds for one wine command or host run
BOOT_TIMEOUT = 300  # seconds for wineboot -i in a new prefix
UNTOUCHED = -559038737  # what the host puts in an output variable before a call

CONFIG_CAPTION = "Invalid Ondak Configuration File"
MB_ICONERROR = 0x10

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TEXTS_H = os.path.join(SOURCE_ROOT, "common", "texts.h")
STAGE_SIM = os.path.join(SOURCE_ROOT, "tools", "stage-sim", "stage-sim")

_options = None  # the command-line options of this run, once main() has parsed them
_shared = None  # the shared WinePrefix, once shared_prefix() has booted it
_shared_error = None  # why booting it failed, so that it is not tried again for every class


def options():
    """The run's options from main() (dll, host, stage_sim, keep, display), or None."""
    return _options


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
            out += ["  " + line for line in self.stderr.strip().splitlines()[-20:]]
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
        """Ends the input (if the host reads any), waits for the host and returns its HostLog."""
        try:
            if self.proc.stdin is not None:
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


class ToolRun:
    """One run of a console program such as stagecheck: its exit status, standard output
    and standard error and how long it took. `out` and `err` are the text (UTF-8, its CRLF
    line ends as "\n"); `out_bytes` and `err_bytes` the bytes as written."""

    def __init__(self, argv, status, out_bytes, err_bytes, seconds, after_act=None):
        self.argv = argv
        self.status = status
        self.out_bytes = out_bytes
        self.err_bytes = err_bytes
        self.out = out_bytes.decode("utf-8", "replace").replace("\r\n", "\n")
        self.err = err_bytes.decode("utf-8", "replace").replace("\r\n", "\n")
        self.seconds = seconds
        self.after_act = after_act  # seconds from run_stagecheck's `act` to the end, if done

    @property
    def lines(self):
        return self.out.split("\n")

    @property
    def text(self):
        """Standard output, then standard error."""
        return self.out + self.err

    def boxes(self):
        """[(caption or None, text)] of the boxes stagecheck printed, in order."""
        boxes = []
        for line in self.lines:
            if line.startswith("[box] caption: "):
                caption = line[len("[box] caption: ") :]
                boxes.append([None if caption == "none (the platform's default)" else caption, []])
            elif line.startswith("[box] | "):
                boxes[-1][1].append(line[len("[box] | ") :])
        return [(caption, "\n".join(text)) for caption, text in boxes]

    def debug(self):
        """The driver's debug lines that stagecheck printed (--trace), in order."""
        return [line[len("[debug] ") :] for line in self.lines if line.startswith("[debug] ")]

    def __str__(self):
        return "%s\nexit %s after %.1f s\n--- stdout\n%s--- stderr\n%s" % (
            " ".join(self.argv),
            self.status,
            self.seconds,
            self.out,
            self.err,
        )


def _wait_until(path, seen, proc, deadline):
    """True once seen(the bytes of the file at `path`) holds; False when `proc` ends first."""
    while True:
        with open(path, "rb") as f:
            if seen(f.read()):
                return True
        if proc.poll() is not None:
            return False
        if time.monotonic() > deadline:
            raise subprocess.TimeoutExpired(proc.args, 0)
        time.sleep(0.02)


# ---- The Wine prefix ------------------------------------------------------------------


class WinePrefix:
    """A private Wine prefix with a persistent wineserver, for one run of the suite.

    `dll` and `host` are what run_host and start_host run (a prefix that runs no host
    leaves them out); `name` goes into the name of the temporary folder."""

    def __init__(self, dll=None, host=None, keep=False, display=False, name="wine"):
        self.dll = dll and os.path.abspath(dll)
        self.host = host and os.path.abspath(host)
        self.keep = keep
        self.root = tempfile.mkdtemp(prefix="ondak-%s-" % name)
        self.path = os.path.join(self.root, "prefix")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.path)
        os.makedirs(self.logs)
        self.env = dict(os.environ)
        for var in ("DISPLAY", "WAYLAND_DISPLAY"):
            if not display:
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

    def run(self, argv, name, timeout=WINE_TIMEOUT, check=False):
        """Runs a program in the prefix to its end and returns (exit status, its standard
        output); with `check`, an exit status other than 0 is raised as RuntimeError."""
        out_path, err_path = self._files(name)
        with open(out_path, "w") as out, open(err_path, "w") as err:
            try:
                proc = subprocess.run(
                    argv,
                    env=self.env,
                    stdin=subprocess.DEVNULL,
                    stdout=out,
                    stderr=err,
                    timeout=timeout,
                )
            except subprocess.TimeoutExpired:
                raise RuntimeError(
                    "%s did not end within %s s (logs in %s)" % (" ".join(argv), timeout, self.logs)
                )
        with open(out_path, errors="replace") as f:
            text = f.read()
        if check and proc.returncode != 0:
            with open(err_path, errors="replace") as f:
                raise RuntimeError(
                    "%s failed with %d:\n%s%s"
                    % (" ".join(argv), proc.returncode, text, f.read()[-2000:])
                )
        return proc.returncode, text

    def _server(self, *args, check=False):
        """wineserver with `args` for this prefix, its output in the server's log."""
        subprocess.run(
            ["wineserver", *args],
            env=self.env,
            stdin=subprocess.DEVNULL,
            stdout=self._server_log,
            stderr=self._server_log,
            timeout=WINE_TIMEOUT,
            check=check,
        )

    def boot(self):
        for tool in ("wine", "wineserver", "wineboot"):
            if shutil.which(tool) is None:
                raise RuntimeError("%s is not installed (Debian: wine, wine32)" % tool)
        # A server that stays up between the host runs keeps every wine start fast. It
        # ends with kill(), or by itself 30 s after the last program if the runner dies.
        self._server("-p30", check=True)
        self.run(["wineboot", "-i"], "wineboot", timeout=BOOT_TIMEOUT, check=True)
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        if len(names) != 1:
            raise RuntimeError("cannot tell the Wine user from %s: %s" % (users, names))
        self.user = names[0]
        os.makedirs(self.roaming, exist_ok=True)

    def kill(self):
        try:
            self._server("-k")
            self._server("-w")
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
        return "C:\\users\\%s\\AppData\\Roaming\\Ondak Technologies\\MetaMorph.ini" % self.user

    def reset_config(self):
        shutil.rmtree(self.config_dir, ignore_errors=True)

    def write_ini(self, sections):
        """Writes MetaMorph.ini: {section: {key: value}} in order, or the text itself; as
        Latin-1, or as UTF-16LE with a byte-order mark when the text is not all Latin-1."""
        os.makedirs(self.config_dir, exist_ok=True)
        if isinstance(sections, str):
            text = sections
        else:
            text = "".join(
                "[%s]\r\n" % s + "".join("%s=%s\r\n" % kv for kv in keys.items())
                for s, keys in sections.items()
            )
        try:
            data = text.encode("latin-1")
        except UnicodeEncodeError:
            data = b"\xff\xfe" + text.encode("utf-16-le")
        with open(self.config_file, "wb") as f:
            f.write(data)

    def read_ini(self):
        with open(self.config_file, "rb") as f:
            return f.read()

    def reg_add(self, key, name, value, kind="REG_SZ"):
        """Sets the registry value `name` of `key` (made if need be) to `value`."""
        self.run(
            ["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
            "reg-" + name,
            check=True,
        )

    # -- Ports

    def map_port(self, name, target):
        """Maps COM port `name` to the Unix path `target` (pty, directory, /dev/null).

        The registry entry keeps Wine's mount manager from re-creating the link from
        /dev/ttyS* at a server start; the link in dosdevices takes effect at once in the
        running server."""
        if self.ports.get(name) != target:
            self.reg_add("HKLM\\Software\\Wine\\Ports", name, target)
            self.ports[name] = target
        link = os.path.join(self.path, "dosdevices", name.lower())
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)

    def restart_server(self):
        """Restarts the server, so that Windows lists the mapped ports: Wine's mount manager
        lists them at the server's start. It also gives each /dev/ttyS* of this machine the
        lowest COM name that the registry leaves free: those links are removed, so that no
        real serial port of the machine is listed."""
        self._server("-k")
        self._server("-w")
        self._server("-p30", check=True)
        self.run(["wine", "cmd", "/c", "exit"], "cmd", check=True)
        folder = os.path.join(self.path, "dosdevices")
        for name in os.listdir(folder):
            link = os.path.join(folder, name)
            if os.path.islink(link) and os.readlink(link).startswith("/dev/ttyS"):
                os.unlink(link)

    # -- The host

    def host_argv(self, commands, options=()):
        return ["wine", self.host, *options, to_windows_path(self.dll), *commands]

    def run_host(self, *commands, options=(), timeout=WINE_TIMEOUT, expect_exit=0):
        """Runs the host with `commands` (one command a string) and returns its HostLog."""
        argv = self.host_argv(commands, options)
        out_path, err_path = self._files("host")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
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
            raise AssertionError(
                "host exit code %s, expected %s\n%s" % (proc.returncode, expect_exit, log)
            )
        if not log.of("end"):
            raise AssertionError("host log has no end\n%s" % log)
        return log

    def driver_options(self, boxes=False):
        """stagecheck's options that load this prefix's DLL; without `boxes` the driver's
        boxes are printed rather than shown."""
        return ([] if boxes else ["--no-boxes"]) + ["--dll", to_windows_path(self.dll)]

    def run_stagecheck(
        self,
        *args,
        answer=None,
        question=b"[y/N] ",
        interrupt_on=None,
        act=None,
        timeout=WINE_TIMEOUT,
        env=None,
        user=None,
    ):
        """Runs stagecheck.exe (the prefix's host program) with `args` to its end and returns
        a ToolRun; a run that outlasts `timeout` is killed and raised as AssertionError.

        Its output goes to files of its own, never to a pipe: Wine's helper processes
        inherit a program's output handles and keep a pipe open long after it ended.
        Its input is empty, or with `answer` a terminal (a pty) on which the answer and Enter
        are typed once `question` has appeared on its standard error. `act` = (seen, action)
        acts on a run while it goes on: action() once seen(its standard output so far, bytes)
        holds (ToolRun.after_act then tells how long the run went on after it);
        `interrupt_on=TEXT` is the act of Ctrl+C (SIGINT, which Wine hands on as
        CTRL_C_EVENT) once TEXT is on its standard output. `env`: variables added to the
        prefix's environment for this run. `user`: runs it as that Unix user (runuser, which
        sets HOME to the user's own: `env` names the user's prefix and HOME)."""
        argv = ["wine", self.host, *args]
        if user is not None:
            argv = [
                "runuser",
                "-u",
                user,
                "--",
                "env",
                *("%s=%s" % kv for kv in (env or {}).items()),
                *argv,
            ]
        out_path, err_path = self._files("stagecheck")
        master = slave = None
        if answer is not None:
            master, slave = pty.openpty()
            # Raw from the start, as Wine's console sets a terminal for its input. That set-up
            # runs in the console's own thread and, on a busy machine, may come after the
            # question: an answer typed before it met the line discipline's ICRNL, and Wine's
            # console does not take the line feed it became for Enter, so the read never ended.
            tty.setraw(slave)
        start = time.monotonic()
        deadline = start + timeout
        acted = None
        if interrupt_on is not None:
            act = (lambda out: interrupt_on in out, lambda: os.kill(proc.pid, signal.SIGINT))
        try:
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                proc = subprocess.Popen(
                    argv,
                    env=dict(self.env, **(env or {})),
                    stdin=subprocess.DEVNULL if slave is None else slave,
                    stdout=out,
                    stderr=err,
                )
            try:
                if answer is not None and _wait_until(
                    err_path, lambda err: question in err, proc, deadline
                ):
                    os.write(master, answer.encode() + b"\r")
                if act is not None and _wait_until(out_path, act[0], proc, deadline):
                    act[1]()
                    acted = time.monotonic()
                proc.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        finally:
            for fd in (master, slave):
                if fd is not None:
                    os.close(fd)
        end = time.monotonic()
        with open(out_path, "rb") as f:
            out_bytes = f.read()
        with open(err_path, "rb") as f:
            err_bytes = f.read()
        run = ToolRun(
            argv,
            proc.returncode,
            out_bytes,
            err_bytes,
            end - start,
            None if acted is None else end - acted,
        )
        if proc.returncode < 0:
            raise AssertionError("stagecheck did not end within %s s\n%s" % (timeout, run))
        return run

    def start_host(self, options=(), commands=None):
        """Starts the host and returns a HostSession: the host runs `commands`, or reads its
        commands from stdin (HostSession.send) when there are none."""
        if commands is None:
            argv, stdin = self.host_argv((), ("--stdin", *options)), subprocess.PIPE
        else:
            argv, stdin = self.host_argv(commands, options), subprocess.DEVNULL
        out_path, err_path = self._files("session")
        out = open(out_path, "w")
        err = open(err_path, "w")
        proc = subprocess.Popen(argv, env=self.env, stdin=stdin, stdout=out, stderr=err)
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
        self.proc = subprocess.Popen(
            [program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._err
        )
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


def stage_sim_program():
    """--stage-sim, else ONDAK_STAGE_SIM, else tools/stage-sim/stage-sim of this tree."""
    program = (_options and _options.stage_sim) or os.environ.get("ONDAK_STAGE_SIM") or STAGE_SIM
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
        if d[pe : pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", d, pe + 4
        )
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
        return self.data[at : self.data.index(b"\0", at)].decode("latin-1")

    def exports(self):
        """(module name, number of functions, [names])."""
        rva, size = self.dirs[0]
        if rva == 0:
            return None, 0, []
        at = self.offset(rva)
        (_, _, _, _, name_rva, _, nfunctions, nnames, _, names_rva, _) = struct.unpack_from(
            "<IIHHIIIIIII", self.data, at
        )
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

    def imports(self):
        """{dll: [imported function names]}; an import by ordinal is "#N"."""
        rva, _ = self.dirs[1]
        out = {}
        at = self.offset(rva)
        while True:
            oft, _, _, name_rva, ft = struct.unpack_from("<IIIII", self.data, at)
            if oft == 0 and name_rva == 0 and ft == 0:
                return out
            names = out.setdefault(self.cstring(name_rva), [])
            thunk = self.offset(oft or ft)
            while True:
                entry = struct.unpack_from("<I", self.data, thunk)[0]
                if entry == 0:
                    break
                if entry & 0x80000000:
                    names.append("#%d" % (entry & 0xFFFF))
                else:
                    names.append(self.cstring(entry + 2))  # after the 2-byte hint
                thunk += 4
            at += 20

    def os_versions(self):
        """((major, minor) operating system, (major, minor) subsystem) of the PE32 header."""
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        opt = pe + 24
        os_version = struct.unpack_from("<HH", self.data, opt + 40)
        subsystem = struct.unpack_from("<HH", self.data, opt + 48)
        return os_version, subsystem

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

    def file_version(self):
        """The fixed file version of the version resource, "1.2.3.4", or None."""
        at = self.data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
        if at < 0:
            return None
        ms, ls = struct.unpack_from("<II", self.data, at + 8)
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


# ---- The driver's texts ---------------------------------------------------------------


def driver_texts():
    """The driver's texts from common/texts.h: {"kConnectFailed": "Failed to ...", ...}."""
    with open(TEXTS_H, encoding="utf-8") as f:
        source = f.read()
    texts = {}
    piece = r'u?"((?:[^"\\]|\\.)*)"'
    escapes = {"n": "\n", "r": "\r", "t": "\t"}
    for match in re.finditer(r"(k\w+)\[\]\s*=\s*((?:%s\s*)+);" % piece, source):
        text = "".join(re.findall(piece, match.group(2)))
        texts[match.group(1)] = re.sub(
            r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), text
        )
    return texts


def connect_box_text(prefix, port):
    return (
        "Failed to connect to the Ondak stage on %s.\nPlease ensure the stage is connected "
        "and the correct port name is specified in %s" % (port, prefix.config_path_windows)
    )


def config_box_text(prefix, problem):
    return problem + "\nProblem in file " + prefix.config_path_windows


# ---- The shared prefix and the test cases ---------------------------------------------

# The ports every WineTestCase can use. COM1 is the default port name: without a mapping of
# its own Wine would open /dev/ttyS0.
NO_SUCH_PORT = "COM5"  # a directory: CreateFile fails
NULL_PORT = "COM6"  # /dev/null: opens, GetCommState fails
PTY_PORT = "COM7"  # a fresh pty for each test that asks for one


def shared_prefix():
    """The WinePrefix that every test of this run shares, booted at the first call with the
    options of main(). A failed boot is raised again at every later call, not retried."""
    global _shared, _shared_error
    if _shared is None:
        if _shared_error is not None:
            raise RuntimeError("the shared Wine prefix did not boot: %s" % _shared_error)
        if _options is None:
            raise RuntimeError("no options: run the suite through winekit.main()")
        prefix = WinePrefix(
            _options.dll, _options.host, keep=_options.keep, display=_options.display
        )
        try:
            prefix.boot()
        except Exception as e:
            _shared_error = e
            prefix.kill()
            raise
        _shared = prefix
    return _shared


def end_shared_prefix():
    """Ends the shared prefix's server and removes it (unless --keep); safe to call twice."""
    global _shared
    if _shared is not None:
        prefix, _shared = _shared, None
        prefix.kill()


class PrefixTestCase(unittest.TestCase):
    """A test with the run's shared prefix as self.prefix."""

    maxDiff = None

    @property
    def prefix(self):
        return shared_prefix()


class WineTestCase(PrefixTestCase):
    """setUp empties the settings folder and maps the fixed ports: COM1 and COM5 to a
    directory, COM6 to /dev/null; new_pty() maps COM7 to a fresh pty."""

    def setUp(self):
        self.prefix.reset_config()
        no_port = os.path.join(self.prefix.root, "no-such-port")
        os.makedirs(no_port, exist_ok=True)
        self.prefix.map_port("COM1", no_port)
        self.prefix.map_port(NO_SUCH_PORT, no_port)
        self.prefix.map_port(NULL_PORT, "/dev/null")

    def new_pty(self, com=PTY_PORT):
        port = Pty()
        self.addCleanup(port.close)
        self.prefix.map_port(com, port.name)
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


# ---- Running --------------------------------------------------------------------------


def parse_options(description, argv=None, host_help="the Windows test host"):
    """The suites' common options; returns (options, the arguments left for unittest)."""
    parser = argparse.ArgumentParser(description=description, add_help=False)
    parser.add_argument("--dll", required=True, help="Ondak.dll to test")
    parser.add_argument("--host", required=True, help=host_help)
    parser.add_argument("--stage-sim", help="tools/stage-sim program (or ONDAK_STAGE_SIM)")
    parser.add_argument("--keep", action="store_true", help="keep the prefix and its logs")
    parser.add_argument("--display", action="store_true", help="let Wine use $DISPLAY")
    opts, rest = parser.parse_known_args(argv)
    for path in (opts.dll, opts.host):
        if not os.path.isfile(path):
            parser.error("no such file: %s" % path)
    return opts, rest


def main(teardown=None, host_help="ondak_wine_host.exe"):
    """Parses the runner's options and runs the tests of the calling script's __main__, then
    ends the shared prefix.

    `teardown` ends what the script started besides (simulators, ...). SIGTERM runs it and
    ends the shared prefix too, then ends the process at once (not sys.exit(): unittest would
    take the SystemExit for a test error and go on)."""
    global _options

    def end():
        if teardown is not None:
            teardown()
        end_shared_prefix()

    _options, rest = parse_options(
        sys.modules["__main__"].__doc__.splitlines()[0], host_help=host_help
    )

    def on_terminate(signum, frame):
        print("terminated: ending the Wine prefix", file=sys.stderr, flush=True)
        end()
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, on_terminate)
    try:
        program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    finally:
        end()
    sys.exit(0 if program.result.wasSuccessful() else 1)
