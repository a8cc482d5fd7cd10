#!/usr/bin/env python3
"""Ondak Stage Setup's layout at 96, 144 and 192 dpi, checked from outside by ondak_window_robot.exe
(controls found, their texts and rectangles read; no pixel is looked at) under Wine on a virtual
display against the simulated controller: COM3 the controller, COM1 silent, COM2 garbage.

At each DPI (LogPixels, a window of its own) every tab is brought to a state with its texts
filled (ports listed, a whole search's verdicts, a value refused, the driver's debug output
collected, the stage connected and moved; then a connection at a wrong baud rate, whose
diagnosis fills "What happened") and its layout checked at the size the window opens with,
larger, at its minimum and back: each text has the room it needs in the message font at that
DPI, no two controls overlap, each lies inside its pane and the window fits on a screen. Then
Tab must reach every control of each tab. Each finding is printed as one line; any finding
fails. First, the check itself finds each fault of a window made with known ones
(layout_fixture.cpp), and nothing else.

Run through CTest under xvfb-run; OndakStageSetup.exe is the one beside --dll.
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowkit as kit  # noqa: E402
from windowkit import ID, IDOK, WAIT, wk  # noqa: E402

TABS = ["ports", "find", "settings", "stage", "report", "driver log"]
STAGE_TAB = 3
FIXTURE = "ondak_layout_fixture.exe"  # beside the robot
WS_TABSTOP = 0x00010000
LIMITS = "--limits=-20000:20000"
# A screen the window must fit on at 96 dpi, scaled with the DPI: a small laptop's.
SCREEN = (1280, 720)
# The controls the window draws in its bold font (a font cannot be asked for across processes
# under Wine).
BOLD = ("kPositionX", "kPositionY", "kDiagnosisHeadline")
NAMES = {number: name for name, number in ID.items()}
SETTINGS = {
    "port": {"name": "COM3", "baudrate": "115200"},
    "device": {"number": "1", "axisX": "2", "axisY": "1"},
    "MM": {"home on startup": "never"},
    "extra": {"keep": "this"},
}


def settings(baudrate):
    chosen = {section: dict(keys) for section, keys in SETTINGS.items()}
    chosen["port"]["baudrate"] = baudrate
    return chosen


class DpiLayoutTest(wk.PrefixTestCase):
    @classmethod
    def setUpClass(cls):
        prefix = wk.shared_prefix()
        program = wk.stage_sim_program()
        cls.sims = []
        for name, args in (
            ("COM1", ["--silent"]),
            ("COM2", ["--garbage", "--seed", "3"]),
            ("COM3", ["--speed", "20000", "--homed", LIMITS, "--axes", "3"]),
        ):
            cls.sims.append(wk.StageSim(program, args, log_dir=prefix.logs))
            prefix.map_port(name, cls.sims[-1].name)
        kit.install_fonts(prefix)

    @classmethod
    def tearDownClass(cls):
        for sim in cls.sims:
            sim.close()

    # -- one DPI

    def start(self, dpi):
        self.prefix.reg_add("HKCU\\Control Panel\\Desktop", "LogPixels", str(dpi), "REG_DWORD")
        self.prefix.restart_server()
        self.prefix.write_ini(settings("115200"))
        window = kit.SetupWindow(self.prefix, wk.options().dll, wk.options().host)
        self.addCleanup(window.close)
        self.window = window
        self.findings = []
        self.dpi = dpi
        return window

    def call(self, *args, **kwargs):
        answer = self.window(*args, **kwargs)
        self.assertTrue(answer["ok"], (args, answer))
        return answer

    def wait_text(self, name, predicate, timeout=WAIT):
        return self.window.wait_text(name, predicate, timeout)

    def check(self, tab, phase, select=True, shrunk=False):
        """The layout of `tab` now; its findings noted with where they were seen (`shrunk`:
        the window is smaller than it opened)."""
        if select:
            self.call("tab", tab)
        # The size it opens with must fit a small screen; sizes given to it, its monitor.
        screen = [side * self.dpi // 96 if select else 0 for side in SCREEN]
        bold = ",".join(str(ID[name]) for name in BOLD)
        answer = self.call("layout", *screen, bold)
        outside = 0
        for f in answer["found"]:
            line = "dpi %d, %s tab, %s: %s %s (%s) %s: needs %d, has %d  %s" % (
                self.dpi,
                TABS[tab],
                phase,
                f["id"],
                NAMES.get(f["id"], "?") if f["id"] else "the window or its pane",
                f["class"],
                f["what"],
                f["need"],
                f["have"],
                f["detail"][:90].replace("\n", "|"),
            )
            print("layout finding: " + line, file=sys.stderr, flush=True)
            if shrunk and f["what"].startswith("outside-"):
                outside += 1
            else:
                self.findings.append(line)
        if outside:
            # A window that shrinks below the room of its controls: one line for all those
            # cut at that size (each is in the log above).
            self.findings.append(
                "dpi %d, %s tab, %s: %d controls outside their pane (the window has no minimum "
                "size that holds them)" % (self.dpi, TABS[tab], phase, outside)
            )
        return answer

    def sizes(self, tabs, label):
        """Each of `tabs` at the size the window opened with, then each one larger, at the
        window's minimum and back to that size (a tab is chosen at that size: at its
        minimum the window may have no room for the tabs)."""
        for tab in tabs:
            opened = self.check(tab, label + ", as opened")
        left, top, right, bottom = opened["window"]
        work = opened["work"]
        larger = (
            min((right - left) * 3 // 2, work[2] - left),
            min((bottom - top) * 4 // 3, work[3] - top),
        )
        for tab in tabs:
            self.call("tab", tab)
            for phase, size in (
                ("larger", larger),
                ("at its minimum", (1, 1)),
                ("back to its size", (right - left, bottom - top)),
            ):
                got = self.call("size", *size)["window"]
                width, height = got[2] - got[0], got[3] - got[1]
                shrunk = width < right - left or height < bottom - top
                self.check(tab, "%s, %s %dx%d" % (label, phase, width, height), False, shrunk)

    def fill_tabs(self):
        """Every tab with texts in it: the ports listed, a whole search's verdicts, a value
        refused, the driver's debug output collected, the stage connected and moved."""
        self.call("tab", 0)
        deadline = time.monotonic() + WAIT
        while len(self.call("list", ID["kPortList"])["rows"]) < 3:
            self.assertLess(time.monotonic(), deadline, "the ports were not listed")
            self.call("click", ID["kPortsRefresh"])
            time.sleep(0.5)
        self.call("tab", 1)
        self.call("click", ID["kFind"])
        self.wait_text("kFindStatus", lambda t: "queries" in t)
        self.wait_text("kFindStatus", lambda t: "queries" not in t, timeout=4 * WAIT)
        self.call("tab", 2)
        self.call("click", ID["kSettingsReload"])
        self.wait_text("kSettingsStrays", lambda t: "[extra]" in t)
        self.call("select", ID["kSettingsList"], 0)
        self.wait_text("kValueEdit", lambda t: t == "COM3")
        self.call("set", ID["kValueEdit"], "COM 3")
        self.wait_text("kValueReason", lambda t: "no blanks" in t)
        self.call("tab", 5)
        self.call("click", ID["kLogStart"])
        self.wait_text("kLogState", lambda t: t.startswith("Collecting."))
        self.call("tab", STAGE_TAB)
        self.call("click", ID["kConnect"])
        self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        self.wait_text("kRangeY", lambda t: t.startswith("travel"))
        self.call("set", ID["kGoToX"], "12000")
        self.call("set", ID["kGoToY"], "-30000")
        self.call("click", ID["kGoTo"])
        self.wait_text("kPositionY", lambda t: t == "-20000")

    def diagnose_wrong_rate(self):
        """A connection at a rate the controller does not use: "What happened" tells."""
        self.call("tab", STAGE_TAB)
        self.call("click", ID["kDisconnect"])
        self.wait_text("kConnectionState", lambda t: t == "Not connected")
        self.prefix.write_ini(settings("9600"))
        self.call("click", ID["kConnect"])
        deadline = time.monotonic() + 2 * WAIT
        while not self.window.text("kDiagnosisHeadline")["text"]:
            self.assertLess(time.monotonic(), deadline, "the window told nothing")
            for title in self.call("dialogs")["titles"]:
                self.window("answer", title, IDOK)
            time.sleep(0.2)
        # The driver's boxes answered, the window shows the whole diagnosis.
        self.wait_text("kConnect", lambda t: True)
        time.sleep(0.5)
        self.prefix.write_ini(settings("115200"))

    def keyboard(self):
        """On every tab, Tab goes from control to control and reaches each one that takes
        it; returns what went wrong."""
        wrong = []
        for tab in range(len(TABS)):
            self.call("tab", tab)
            stops = {
                c["id"]
                for c in self.call("controls")["controls"]
                if c["visible"] and c["enabled"] and c["style"] & WS_TABSTOP
            }
            seen = []
            for _ in range(2 * len(stops) + 2):
                before = self.focus()
                self.call("tabkey")
                deadline = time.monotonic() + WAIT
                while self.focus() == before and time.monotonic() < deadline:
                    time.sleep(0.05)
                if self.focus() == before:
                    wrong.append("dpi %d, %s tab: Tab stays on %s" % (self.dpi, TABS[tab], before))
                    break
                seen.append(self.focus())
            missed = sorted(stops - set(seen))
            if missed:
                names = ", ".join("%d %s" % (i, NAMES.get(i, "?")) for i in missed)
                wrong.append("dpi %d, %s tab: Tab never reaches %s" % (self.dpi, TABS[tab], names))
        return wrong

    def focus(self):
        return self.call("focus")["id"]

    def at(self, dpi):
        window = self.start(dpi)
        self.assertEqual(self.call("layout")["dpi"], dpi, window.title)
        self.fill_tabs()
        self.sizes(list(range(len(TABS))), "connected")
        self.diagnose_wrong_rate()
        self.sizes([STAGE_TAB], "after a connection at a wrong rate")
        with self.subTest("keyboard"):
            wrong = self.keyboard()
            if wrong:
                self.fail("\n".join(wrong))
        with self.subTest("layout"):
            if self.findings:
                self.fail(
                    "%d findings at %d dpi:\n%s"
                    % (len(self.findings), dpi, "\n".join(self.findings))
                )

    def test_000_the_check_finds_each_fault_and_no_other(self):
        """The layout check on a window with known faults (layout_fixture.cpp), at 96 and 192
        dpi: a wrapping text one line too low, a button and a check box too narrow, two
        buttons that overlap, a text across a group box's frame and one over its caption, a
        button beyond the window's edge and a text cut by its ellipsis; not the texts that fit,
        the check box held by the group box or the path shortened by its ellipsis."""
        fixture = os.path.join(os.path.dirname(os.path.abspath(wk.options().host)), FIXTURE)
        faults = {(11, "height"), (13, "width"), (15, "overlap"), (17, "width")}
        faults |= {(18, "overlap"), (19, "outside-right"), (20, "width"), (23, "caption")}
        for dpi in (96, 192):
            with self.subTest(dpi=dpi):
                self.prefix.reg_add(
                    "HKCU\\Control Panel\\Desktop", "LogPixels", str(dpi), "REG_DWORD"
                )
                self.prefix.restart_server()
                with open(os.path.join(self.prefix.logs, "fixture.out"), "w") as out:
                    proc = subprocess.Popen(
                        ["wine", fixture], env=self.prefix.env, stdout=out, stderr=out
                    )
                robot = kit.Robot(self.prefix, wk.options().host)
                try:
                    self.assertTrue(robot("window", "Layout fixture", WAIT * 1000)["ok"])
                    answer = robot("layout")
                    self.assertEqual(answer["dpi"], dpi)
                    found = {(f["id"], f["what"]) for f in answer["found"]}
                    self.assertEqual(found, faults, answer["found"])
                    robot("close")
                    proc.wait(timeout=WAIT)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    robot.close()

    def test_096_dpi(self):
        self.at(96)

    def test_144_dpi(self):
        self.at(144)

    def test_192_dpi(self):
        self.at(192)


if __name__ == "__main__":
    if "--only" in sys.argv:
        # --only 144: one DPI, for a look at a finding.
        at = sys.argv.index("--only")
        wanted = sys.argv[at + 1]
        del sys.argv[at : at + 2]
        sys.argv.append("DpiLayoutTest.test_%03d_dpi" % int(wanted))
    wk.main(host_help="ondak_window_robot.exe")
