#!/usr/bin/env python3
"""End-to-end tests of the real Ondak.dll under Wine.

The runner makes a private Wine prefix under a temporary directory, maps COM ports to
ptys, directories and /dev/null, writes MetaMorph.ini where a test needs given settings,
and runs ondak_wine_host.exe (see its source for the command language), which loads the
DLL, intercepts its boxes, debug output and Sleep calls and logs every event as one JSON
object per line.

    python3 run_wine_tests.py --dll build/win32/Ondak.dll --host build/win32/ondak_wine_host.exe
    python3 run_wine_tests.py --dll ... --host ... -k Catalogue    # unittest options follow

Standard library only; the building blocks (WinePrefix, Pty, PtyResponder, StageSim,
PeFile, WineTestCase) come from winekit.py.
"""

import os
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winekit import (  # noqa: E402
    CONFIG_CAPTION,
    NO_SUCH_PORT,
    NULL_PORT,
    PTY_PORT,
    UNTOUCHED,
    WINE_TIMEOUT,
    PeFile,
    PrefixTestCase,
    PtyResponder,
    StageSim,
    WineTestCase,
    config_box_text,
    connect_box_text,
    main,
    shared_prefix,
    stage_sim_program,
)

EXPORTS = [
    "OpenDriver",
    "CloseDriver",
    "GetNumberOfComponents",
    "GetComponentName",
    "ContinuousGetUsage",
    "ContinuousGetPosition",
    "ContinuousGetRange",
    "ContinuousSetPosition",
]

# The ports every test can use. COM1 is the default port name: without a mapping of its


class Configuration(WineTestCase):
    """The settings file through Wine's own profile API."""

    def test_fresh_folder_and_file_get_every_default(self):
        log = self.prefix.run_host("open")
        self.assertEqual(
            self.prefix.read_ini(),
            b"[port]\r\nname=COM1\r\nbaudrate=115200\r\n"
            b"[device]\r\nnumber=1\r\naxisX=2\r\naxisY=1\r\n"
            b"[MM]\r\nhome on startup=if necessary\r\n",
        )
        # COM1 does not open here: the defaults were taken and the open went on to the port.
        self.assertOnlyBox(log, connect_box_text(self.prefix, "COM1"), None)
        self.assertOpen(log, 1, False)

    def test_present_values_are_not_rewritten(self):
        # Wine rewrites the whole file on any write; blanks and a comment survive only if
        # nothing was written.
        text = (
            "; stage\r\n[port]\r\nname = %s\r\nbaudrate=115200\r\n[device]\r\n"
            "number=1\r\naxisX = 3\r\naxisY=1\r\n[MM]\r\nhome on startup=never\r\n" % NO_SUCH_PORT
        )
        self.prefix.write_ini(text)
        log = self.prefix.run_host("open")
        self.assertEqual(self.prefix.read_ini(), text.encode())
        self.assertOnlyBox(log, connect_box_text(self.prefix, NO_SUCH_PORT), None)

    def test_invalid_values_give_the_configuration_box(self):
        cases = [
            (
                {"device": {"number": "100"}},
                'Invalid device number "100".\nValid device numbers are 1-99.',
            ),
            (
                {"device": {"number": "-3"}},
                'Invalid device number "-3".\nValid device numbers are 1-99.',
            ),
            ({"device": {"axisX": "10"}}, 'Invalid axis number "10".'),
            ({"device": {"axisY": "2"}}, "Axis numbers cannot be identical."),
            (
                {"MM": {"home on startup": "Never"}},
                'Invalid home on startup value "Never".\nPossible values are "always", '
                '"if necessary", and "never".',
            ),
        ]
        for sections, problem in cases:
            with self.subTest(settings=sections):
                self.prefix.reset_config()
                self.prefix.write_ini(sections)
                log = self.prefix.run_host("open")
                self.assertOnlyBox(log, config_box_text(self.prefix, problem), CONFIG_CAPTION)
                self.assertOpen(log, 0, False)

    def test_a_rejected_value_stops_the_write_back(self):
        self.prefix.write_ini({"device": {"number": "100"}})
        self.prefix.run_host("open")
        # The port keys before the device number were filled in; nothing after it.
        self.assertEqual(
            self.prefix.read_ini(),
            b"[device]\r\nnumber=100\r\n[port]\r\nname=COM1\r\nbaudrate=115200\r\n",
        )

    def test_every_open_reads_the_file_again(self):
        self.prefix.write_ini({"port": {"name": NULL_PORT}, "device": {"number": "100"}})
        session = self.prefix.start_host()
        self.addCleanup(lambda: session.proc.poll() is None and session.proc.kill())
        session.send("open")
        session.wait_for(lambda e: e.get("fn") == "OpenDriver")
        self.prefix.write_ini({"port": {"name": NULL_PORT}, "device": {"number": "7"}})
        session.send("open")
        log = session.finish()
        first, second = log.calls("OpenDriver")
        self.assertEqual((first["result"], second["result"]), (0, 1), log)
        self.assertEqual(
            [b["text"] for b in log.boxes],
            [
                config_box_text(
                    self.prefix, 'Invalid device number "100".\nValid ' "device numbers are 1-99."
                ),
                connect_box_text(self.prefix, NULL_PORT),
            ],
            log,
        )


class SerialLine(WineTestCase):
    """The open sequence on real Wine serial ports."""

    def settings(self, port, baudrate=None, home="never"):
        port_keys = {"name": port}
        if baudrate is not None:
            port_keys["baudrate"] = str(baudrate)
        self.prefix.write_ini({"port": port_keys, "MM": {"home on startup": home}})

    def test_open_sets_the_line_up_and_close_ends_it(self):
        port = self.new_pty()
        # Start from settings the driver must undo (the pty keeps CS8 and no parity).
        port.set_termios(
            iflag_on=termios.IXON | termios.IXOFF,
            cflag_on=termios.CSTOPB | termios.CRTSCTS,
            speed=termios.B4800,
        )
        self.settings(PTY_PORT)
        log = self.prefix.run_host("open", "commstate", "close")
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
        self.assertEqual(
            (state["BaudRate"], state["ByteSize"], state["Parity"], state["StopBits"]),
            (115200, 8, 0, 0),
        )
        self.assertEqual((state["fOutxCtsFlow"], state["fOutX"], state["fInX"]), (0, 0, 0))
        self.assertEqual(state["timeouts"], [0xFFFFFFFF, 0xFFFFFFFF, 2000, 0, 100])

    def test_configured_baud_rate(self):
        for rate, speed in ((9600, termios.B9600), (57600, termios.B57600)):
            with self.subTest(rate=rate):
                port = self.new_pty()
                self.settings(PTY_PORT, rate)
                log = self.prefix.run_host("open", "close")
                self.assertOpen(log, 1, True)
                self.assertEqual(log.boxes, [], log)
                self.assertEqual(port.termios()[4:6], [speed, speed])

    def test_invalid_baud_rate(self):
        port = self.new_pty()
        self.settings(PTY_PORT, 300)
        log = self.prefix.run_host("open")
        problem = (
            'Invalid port baud rate "300".\nValid baud rates are 9600, 19200, 38400, '
            "57600, and 115200."
        )
        self.assertOnlyBox(log, config_box_text(self.prefix, problem), CONFIG_CAPTION)
        self.assertOpen(log, 1, False)
        # The line had been opened and set up at 115200 before the rate was refused.
        self.assertEqual(port.termios()[4], termios.B115200)

    def test_rate_that_the_port_refuses(self):
        # A pty takes every valid rate: the host fails the second SetCommState, the
        # change to 9600 after the set-up at 115200.
        port = self.new_pty()
        self.settings(PTY_PORT, 9600)
        log = self.prefix.run_host("snap", "open", "diff", options=("--fail-set-comm-state", "2"))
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
                self.prefix.reset_config()
                self.settings(port)
                log = self.prefix.run_host("open")
                self.assertOnlyBox(log, connect_box_text(self.prefix, port), None)
                self.assertOpen(log, 1, False)

    def test_startup_check_over_the_pty(self):
        # "if necessary" asks the controller for its warnings; without "WR" no homing.
        port = self.new_pty()
        self.settings(PTY_PORT, home="if necessary")
        responder = PtyResponder(port, lambda line: b"@01 0 OK IDLE -- NC\r\n")
        self.addCleanup(responder.stop)
        log = self.prefix.run_host("open", "close")
        self.assertOpen(log, 1, True)
        self.assertEqual(log.boxes, [], log)
        self.assertEqual(responder.lines, [b"/1 0 warnings\n"])
        self.assertEqual(log.debug_a(), ["/1 0 warnings\n"])


@unittest.skipUnless(stage_sim_program(), "no stage-sim")
class Simulator(WineTestCase):
    """The driver against tools/stage-sim: a starting point for exchange scenarios."""

    SIM_PORT = "COM8"

    def start_sim(self, *args):
        sim = StageSim(stage_sim_program(), args, log_dir=self.prefix.logs)
        self.addCleanup(sim.close)
        self.prefix.map_port(self.SIM_PORT, sim.name)
        return sim

    def test_startup_homing_of_an_unhomed_stage(self):
        self.start_sim("--home-time", "0.3")
        self.prefix.write_ini({"port": {"name": self.SIM_PORT}})  # home on startup: if necessary
        log = self.prefix.run_host("open", "getpos 0", "close")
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
        return (
            *self.WARM_UP,
            "snap",
            "handlecount",
            "repeat %d" % times,
            "open",
            "close",
            "end",
            "handlecount",
            "diff",
        )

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
                self.prefix.reset_config()
                self.prefix.write_ini(sections)
                log = self.prefix.run_host(*self.handle_script(), timeout=WINE_TIMEOUT + 30)
                self.assertEqual(len(log.boxes), 4, log)
                for call in log.calls("OpenDriver"):
                    self.assertEqual(call["handle"], -1, log)
                self.assertNoHandleLeft(log)

    def test_open_holds_the_port_until_close(self):
        port = self.new_pty()
        self.prefix.write_ini({"port": {"name": PTY_PORT}, "MM": {"home on startup": "never"}})
        log = self.prefix.run_host(
            *self.WARM_UP, "snap", "open", "diff", "close", "diff", *self.handle_script(5)[2:]
        )
        held, released = log.of("diff")[:2]
        self.assertEqual(len(held["opened"]), 1, log)
        self.assertEqual(held["opened"][0]["type"], "File", log)
        self.assertTrue(held["opened"][0]["name"].endswith(port.name.replace("/", "\\")), log)
        self.assertEqual(held["opened"][0]["value"], log.calls("OpenDriver")[1]["handle"], log)
        self.assertEqual(released["opened"], [], log)
        self.assertNoHandleLeft(log)

    def test_first_open_of_a_process_leaves_no_file_handle(self):
        self.prefix.write_ini({"port": {"name": NULL_PORT}})
        log = self.prefix.run_host("snap", "open", "close", "diff")
        opened = log.of("diff")[0]["opened"]
        self.assertEqual([h for h in opened if h["type"] != "Key"], [], log)


class Catalogue(WineTestCase):
    """The component catalogue and the trace lines through the real DLL."""

    def test_catalogue(self):
        log = self.prefix.run_host(
            "count 1",
            "count 0",
            "count 2",
            "name 1 0 14",
            "name 1 0 13",
            "name 1 0 5",
            "name 1 0 0",
            "name 1 1 64",
            "name 1 2 64",
            "name 2 0 64",
            "name 2 0 0",
            "usage 0 -1",
            "usage 0 12345",
            "usage 1 12345",
            "usage 2 12345",
        )
        counts = [
            (c["args"][1], c["result"], c["count"]) for c in log.calls("GetNumberOfComponents")
        ]
        self.assertEqual(counts, [(1, 1, 2), (0, 1, 0), (2, 1, 0)])

        stage_x = b"Ondak Stage X".hex()
        stage_y = b"Ondak Stage Y".hex()
        pad = "cc" * 8  # the host's guard bytes behind the capacity
        names = [(c["result"], c["bytes"]) for c in log.calls("GetComponentName")]
        self.assertEqual(
            names,
            [
                (1, stage_x + "00" + pad),
                (1, stage_x + pad),
                (1, b"Ondak".hex() + pad),
                (1, pad),
                (1, stage_y + "00" * 51 + pad),
                (0, "00" * 64 + pad),
                (0, "00" * 64 + pad),
                (0, pad),
            ],
        )

        usages = [(c["args"], c["result"], c["usage"]) for c in log.calls("ContinuousGetUsage")]
        self.assertEqual(
            usages,
            [
                ([-1, 0], 0, UNTOUCHED),
                ([12345, 0], 1, 2),
                ([12345, 1], 1, 3),
                ([12345, 2], 0, UNTOUCHED),
            ],
        )
        # Only the usage calls trace, each before its work; nothing shows a box.
        self.assertEqual(log.debug_w(), ["Ondak: ContinuousGetUsage()\n"] * 4)
        self.assertEqual(log.boxes, [])

    def test_every_traced_export_traces_first(self):
        log = self.prefix.run_host(
            "handle -1",
            "open",
            "close -1",
            "usage 0 -1",
            "getpos 0 -1",
            "getrange 1 -1",
            "setpos 0 5 -1",
        )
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
            self.assertEqual((first["ev"], first.get("text")), ("debugW", traces[e["fn"]]), log)
            previous = i


class ExportTable(PrefixTestCase):
    """The DLL file itself."""

    def setUp(self):
        self.pe = PeFile(self.prefix.dll)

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
        system = {
            "kernel32.dll",
            "user32.dll",
            "shell32.dll",
            "shlwapi.dll",
            "msvcrt.dll",
            "advapi32.dll",
            "ntdll.dll",
        }
        dlls = [d.lower() for d in self.pe.imported_dlls()]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual([d for d in dlls if d not in system], [])

    # The functions the DLL may import, each one that Windows XP's system DLL has, so that
    # the driver loads on every Windows since XP. A new import goes here only once it is
    # known to be in XP's DLL (the API's documentation gives the minimum version).
    XP_IMPORTS = {
        "kernel32.dll": {
            "CloseHandle",
            "CreateDirectoryW",
            "CreateFileA",
            "CreateFileW",
            "DeleteCriticalSection",
            "EnterCriticalSection",
            "FreeLibrary",
            "GetCommState",
            "GetLastError",
            "GetModuleHandleA",
            "GetModuleHandleW",
            "GetPrivateProfileIntW",
            "GetPrivateProfileStringW",
            "GetProcAddress",
            "InitializeCriticalSection",
            "InitializeCriticalSectionAndSpinCount",
            "IsDBCSLeadByteEx",
            "LeaveCriticalSection",
            "LoadLibraryA",
            "MultiByteToWideChar",
            "OutputDebugStringA",
            "OutputDebugStringW",
            "ReadFile",
            "SetCommState",
            "SetCommTimeouts",
            "Sleep",
            "TlsGetValue",
            "VirtualProtect",
            "VirtualQuery",
            "WideCharToMultiByte",
            "WriteFile",
            "WritePrivateProfileStringW",
        },
        "msvcrt.dll": {
            "__mb_cur_max",
            "_amsg_exit",
            "_errno",
            "_initterm",
            "_iob",
            "_lock",
            "_unlock",
            "abort",
            "atoi",
            "calloc",
            "fputc",
            "free",
            "fwrite",
            "localeconv",
            "malloc",
            "memcpy",
            "memset",
            "realloc",
            "setlocale",
            "strchr",
            "strcmp",
            "strerror",
            "strlen",
            "strncmp",
            "strstr",
            "vfprintf",
            "wcslen",
        },
        "shell32.dll": {"SHGetFolderPathW"},
        "shlwapi.dll": {"PathAppendW"},
        "user32.dll": {"MessageBoxW"},
    }

    def test_imports_exist_on_windows_xp(self):
        unknown = []
        for dll, names in self.pe.imports().items():
            known = self.XP_IMPORTS.get(dll.lower(), set())
            unknown += ["%s!%s" % (dll, n) for n in names if n not in known]
        self.assertEqual(unknown, [], "imports not known to be on Windows XP")
        # XP is Windows 5.1: the loader refuses a file that asks for a later version.
        for version in self.pe.os_versions():
            self.assertLessEqual(version, (5, 1))

    def test_version_resource(self):
        self.assertIn(16, self.pe.resource_types())  # RT_VERSION
        self.assertIn("VS_VERSION_INFO".encode("utf-16-le"), self.pe.data)

    def test_host_binds_every_export_and_patches_every_import(self):
        log = self.prefix.run_host()
        start = log.of("start")[0]
        self.assertEqual(start["missing"], [])
        self.assertEqual(
            sorted(start["patched"]),
            ["MessageBoxW", "OutputDebugStringA", "OutputDebugStringW", "Sleep"],
        )


def setUpModule():
    shared_prefix()  # boots it once, before the first test


if __name__ == "__main__":
    main()
