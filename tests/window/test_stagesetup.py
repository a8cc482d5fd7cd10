#!/usr/bin/env python3
"""Ondak Stage Setup under Wine on a virtual display, driven from outside by ondak_window_robot.exe
(controls found by id, clicked, typed into and read; no pixel is looked at) against the simulated
controller on four ports: COM1 silent, COM2 answering garbage, COM3 the controller, COM4 not a
serial port. One window and one set of simulators serve every test, in the order of their names.

Run through CTest under xvfb-run; OndakStageSetup.exe is the one beside --dll.
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowkit as kit  # noqa: E402
import profile_traps  # noqa: E402  (profiles prepared as an attacker would)
from windowkit import ID, IDNO, IDOK, IDYES, WAIT, wk  # noqa: E402

VK_ESCAPE, VK_LEFT, VK_UP, VK_RIGHT = 0x1B, 0x25, 0x26, 0x27
VK_RETURN = 0x0D
INPUT_CLASSES = (
    "Button",
    "Edit",
    "ComboBox",
    "SysListView32",
    "OndakTravelView",
    "SysTabControl32",
)
BS_GROUPBOX, WS_TABSTOP = 7, 0x00010000
FILE_NAME_BOX = 1148  # the file name of the common Save As dialog (cmb13)
LIMITS = (-20000, 20000)
# The settings before the search: a wrong rate, a comment and a key the driver does not read,
# which the writer keeps.
FIRST_SETTINGS = (
    "; stage of microscope 2\r\n[port]\r\nname=COM3\r\nbaudrate=9600\r\n"
    "[device]\r\nnumber=1\r\naxisX=2\r\naxisY=1\r\n[MM]\r\nhome on startup=never\r\n"
    "[extra]\r\nkeep=this\r\n"
)
STORE = ["port.name", "COM3", "port.baudrate", "115200", "device.number", "1"]
STORE += ["device.axisX", "2", "device.axisY", "1"]


def by_number(ports):
    """Port names in the order they are listed: COM ports by number, then the others."""
    return sorted(
        ports, key=lambda p: (0, int(p[3:]), p) if re.fullmatch(r"COM\d+", p) else (1, 0, p)
    )


class StageSetupTest(wk.PrefixTestCase):
    @classmethod
    def setUpClass(cls):
        prefix = wk.shared_prefix()
        cls.sims = []
        program = wk.stage_sim_program()
        cls.control_path = os.path.join(prefix.logs, "sim.control")
        cls.log = kit.SimLog(os.path.join(prefix.logs, "sim.log"))
        ports = [
            ("COM1", ["--silent"]),
            ("COM2", ["--garbage", "--seed", "3"]),
            (
                "COM3",
                ["--log", cls.log.path, "--control", cls.control_path, "--speed", "4000", "--homed"]
                + ["--limits=%d:%d" % LIMITS, "--axes", "3"],
            ),
        ]
        for name, args in ports:
            sim = wk.StageSim(program, args, log_dir=prefix.logs)
            cls.sims.append(sim)
            prefix.map_port(name, sim.name)
        cls.controller = cls.sims[2]
        # The self-test's stages: a good one, one whose Y is wired as X (axis 1 drives the
        # motor of axis 2, X's) and one whose moves come to rest 40 units short, all fast, so
        # that the test runs in seconds. They stay switched off (silent) until that test, so
        # that the search finds one controller.
        stage = ["--speed", "40000", "--homed", "--limits=%d:%d" % LIMITS, "--axes", "3"]
        stage += ["--off-for", "100000"]
        cls.switches = {}
        faults = {"COM5": [], "COM6": ["--wired-as", "1=2"], "COM7": ["--stop-short", "40"]}
        for name, fault in faults.items():
            cls.switches[name] = os.path.join(prefix.logs, name + ".control")
            sim = wk.StageSim(
                program, stage + fault + ["--control", cls.switches[name]], log_dir=prefix.logs
            )
            cls.sims.append(sim)
            prefix.map_port(name, sim.name)
        prefix.map_port("COM4", "/dev/null")
        prefix.restart_server()
        prefix.write_ini(FIRST_SETTINGS)
        cls.window = kit.SetupWindow(prefix, wk.options().dll, wk.options().host)
        cls.robot = cls.window.robot

    @classmethod
    def tearDownClass(cls):
        cls.window.close()
        for sim in cls.sims:
            sim.close()

    def set_home(self, mode):
        text = self.prefix.read_ini().decode("latin-1")
        self.prefix.write_ini(re.sub(r"home on startup=[^\r]*", "home on startup=" + mode, text))

    # -- helpers

    def text(self, name):
        answer = self.window.text(name)
        self.assertTrue(answer["ok"], answer)
        return answer

    def wait_text(self, name, predicate, timeout=WAIT):
        return self.window.wait_text(name, predicate, timeout)

    def click(self, name):
        answer = self.robot("click", ID[name])
        self.assertTrue(answer["ok"], answer)

    def tab(self, index):
        answer = self.robot("tab", index)
        self.assertTrue(answer["ok"], answer)

    def dialogs(self):
        return self.robot("dialogs")["titles"]

    def control(self, line):
        with open(self.control_path, "w") as f:
            f.write(line + "\n")

    def port_holders(self):
        """The processes other than the simulator that hold COM3's pty open."""
        holders = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == self.controller.proc.pid:
                continue
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == self.controller.name:
                        holders.append(int(pid))
                except OSError:
                    pass
        return holders

    def connect(self):
        self.tab(3)
        self.click("kConnect")
        self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        self.wait_text("kRangeY", lambda t: t == "travel -20000 .. 20000")

    def disconnect(self):
        self.click("kDisconnect")
        self.wait_text("kConnectionState", lambda t: t == "Not connected")

    def headline_after_boxes(self, timeout):
        """Answers OK to each box of the driver until "What happened" has a headline."""
        deadline = time.monotonic() + timeout
        headline = ""
        while not headline and time.monotonic() < deadline:
            for title in self.dialogs():
                self.robot("answer", title, IDOK)
            headline = self.text("kDiagnosisHeadline")["text"]
            time.sleep(0.2)
        return headline

    def sent_since(self, count):
        return self.log.received()[count:]

    # -- the tests, in order

    def test_00_every_pane_by_keyboard(self):
        """On every tab: each control that takes input is a tab stop, and no two of the
        controls on screen share a mnemonic (Alt+letter would then not reach one of them)."""
        for index in range(6):
            self.tab(index)
            shown = [c for c in self.robot("controls")["controls"] if c["visible"]]
            letters = {}
            for c in shown:
                takes_input = c["class"] in INPUT_CLASSES and (
                    c["class"] != "Button" or c["style"] & 0xF != BS_GROUPBOX
                )
                if takes_input:
                    self.assertTrue(c["style"] & WS_TABSTOP, (index, c))
                at = c["text"].replace("&&", "").find("&")
                if at >= 0 and c["class"] in ("Button", "Static"):
                    letter = c["text"].replace("&&", "")[at + 1].lower()
                    self.assertNotIn(letter, letters, (index, c, letters.get(letter)))
                    letters[letter] = c["text"]

    def switch(self, port, state):
        """Switches the self-test's controller on `port` "on" or "off"."""
        with open(self.switches[port], "w") as f:
            f.write(state + "\n")

    def focus(self):
        """The id of the control that has the keyboard, once one has it (0: none)."""
        deadline = time.monotonic() + WAIT
        answer = self.robot("focus")
        while answer["id"] == 0 and time.monotonic() < deadline:
            time.sleep(0.1)
            answer = self.robot("focus")
        return answer["id"]

    def test_00b_tab_reaches_every_control_and_never_sticks(self):
        """From the start a control has the keyboard; on every tab, Tab goes from control
        to control (never staying put: the driver's boxes took it for themselves) and
        reaches every control that takes input."""
        self.assertNotEqual(self.focus(), 0, "the start gives the keyboard to no control")
        for index in range(5):
            self.tab(index)
            stops = {
                c["id"]
                for c in self.robot("controls")["controls"]
                if c["visible"] and c["enabled"] and c["style"] & WS_TABSTOP
            }
            seen = []
            for _ in range(2 * len(stops) + 2):
                before = self.focus()
                self.assertTrue(self.robot("tabkey")["ok"])
                deadline = time.monotonic() + WAIT
                while self.focus() == before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertNotEqual(self.focus(), before, (index, "Tab stuck", before))
                seen.append(self.focus())
            self.assertEqual(stops - set(seen), set(), (index, seen))

    def test_01_ports_listed(self):
        self.tab(0)
        rows = []
        deadline = time.monotonic() + WAIT
        while len(rows) < 4 and time.monotonic() < deadline:
            self.click("kPortsRefresh")
            time.sleep(0.5)
            rows = self.robot("list", ID["kPortList"])["rows"]
        states = {row[0]: row[1] for row in rows}
        self.assertEqual([r[0] for r in rows], by_number([r[0] for r in rows]), rows)
        self.assertEqual(
            {k: states.get(k) for k in ("COM1", "COM2", "COM3", "COM4")},
            {
                "COM1": "free",
                "COM2": "free",
                "COM3": "free",
                "COM4": "present, but not usable as a serial port",
            },
            rows,
        )

    def test_02_find_controller_on_the_third_port(self):
        self.tab(1)
        # Cancel ends the search at once and keeps what was found: the configured port is
        # searched first, so the controller is found before the silent port is done.
        self.click("kFind")
        self.wait_text("kFindStatus", lambda t: " 1 found," in t, timeout=WAIT)
        started = time.monotonic()
        self.click("kFindCancel")
        self.wait_text(
            "kFindStatus",
            lambda t: t.startswith("Search cancelled: 1 controller found before it is kept"),
            timeout=10,
        )
        self.assertLess(time.monotonic() - started, 5)
        self.assertTrue(self.text("kFoundSettings")["text"].startswith("COM3 at 115200 baud"))
        before = len(self.log.received())
        self.click("kFind")
        self.wait_text("kFindStatus", lambda t: "queries" in t)
        # The whole search: the silent port at every rate and device number. The controller
        # is in the Found list (and can be saved) long before the search ends.
        self.wait_text("kFoundSettings", lambda t: t != "", timeout=60)
        self.assertTrue(self.text("kSave")["enabled"])
        self.wait_text("kFindStatus", lambda t: "queries" not in t, timeout=120)
        self.assertEqual(
            self.text("kFoundSettings")["text"], "COM3 at 115200 baud, device 1, axes X 2 and Y 1"
        )
        rows = self.robot("list", ID["kVerdictList"])["rows"]
        verdicts = {row[0]: row[1] for row in rows}
        self.assertEqual([r[0] for r in rows], by_number([r[0] for r in rows]), rows)
        self.assertTrue(verdicts["COM1"].startswith("silent at every rate"), verdicts)
        self.assertIn("decode at no rate", verdicts["COM2"])
        self.assertTrue(verdicts["COM3"].startswith("controller found: device 1"), verdicts)
        # Nothing but harmless queries went to the controller.
        for line in self.sent_since(before):
            self.assertRegex(line, r"^/\d+ \d+ (warnings|get limit\.min|get limit\.max)\n$")
        # Save writes the file as `config set` would, the rest of the file kept.
        self.click("kSave")
        self.wait_text("kSaveResult", lambda t: t != "")
        saved = self.prefix.read_ini()
        self.prefix.write_ini(FIRST_SETTINGS)
        stagecheck = os.path.join(os.path.dirname(wk.options().dll), "stagecheck.exe")
        status, _ = self.prefix.run(["wine", stagecheck, "config", "set", *STORE], "config-set")
        self.assertEqual(status, 0)
        self.assertEqual(saved, self.prefix.read_ini())
        self.assertIn(b"; stage of microscope 2\r\n", saved)
        self.assertIn(b"[extra]\r\nkeep=this\r\n", saved)

    def test_02b_save_for_all_users_writes_no_other_profile(self):
        """Save for all users of this PC stores the machine settings and writes this user's
        own file only, with four ordinary users' profiles prepared as an attacker would;
        Take this PC's settings takes them into the user's own file."""
        machine_key = "HKLM\\Software\\Ondak Technologies\\Stage Driver\\Machine settings"
        received = "HKCU\\Software\\Ondak Technologies\\Stage Driver\\Machine settings received"
        active = "HKLM\\Software\\Microsoft\\Active Setup\\Installed Components\\"
        active += "{B86DD007-B305-4A1D-93E0-377BFF5FA45C}"
        for key in (machine_key, received, active):
            self.addCleanup(self.prefix.run, ["wine", "reg", "delete", key, "/f"], "reg")
        saved = self.prefix.read_ini()
        self.addCleanup(self.prefix.write_ini, saved.decode("latin-1"))
        traps = profile_traps.Traps(self.prefix)
        self.addCleanup(traps.remove)
        traps.prepare()
        self.prefix.write_ini(FIRST_SETTINGS)

        self.tab(1)
        self.click("kSaveAllUsers")
        result = self.wait_text("kSaveResult", lambda t: "machine settings" in t)
        self.assertIn("stored as the machine settings of this PC (number 1)", result)
        traps.untouched(self, "Save for all users of this PC")
        self.assertEqual(self.prefix.read_ini(), saved)
        status, out = self.prefix.run(["wine", "reg", "query", machine_key], "reg-query")
        self.assertEqual(status, 0)
        self.assertRegex(out, r"Number\s+REG_DWORD\s+0x1")

        # A user who has not taken them: the line on the Settings page, then the button.
        self.prefix.run(["wine", "reg", "delete", received, "/f"], "reg")
        self.prefix.write_ini(FIRST_SETTINGS)
        self.tab(2)
        self.click("kSettingsReload")
        note = self.wait_text("kSettingsStrays", lambda t: "machine settings" in t)
        self.assertIn('are not yet in your settings file: port.baudrate = "115200"', note)
        self.click("kTakeMachine")
        self.wait_text("kValueReason", lambda t: "applied" in t)
        self.assertEqual(self.prefix.read_ini(), saved)
        self.wait_text("kSettingsStrays", lambda t: "machine settings" not in t)
        traps.untouched(self, "Take this PC's settings")

    def test_03_settings_judged_and_edited_with_the_drivers_rules(self):
        self.tab(2)
        self.click("kSettingsReload")
        rows = []
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and (not rows or rows[1][1] != "115200"):
            time.sleep(0.2)
            rows = self.robot("list", ID["kSettingsList"])["rows"]
        self.assertEqual(
            [row[:3] for row in rows],
            [
                ["[port] name", "COM3", "COM3"],
                ["[port] baudrate", "115200", "115200"],
                ["[device] number", "1", "1"],
                ["[device] axisX", "2", "2"],
                ["[device] axisY", "1", "1"],
                ["[MM] home on startup", "never", "never"],
            ],
        )
        self.assertEqual({row[3] for row in rows}, {"ok"})
        self.assertIn("[extra]", self.text("kSettingsStrays")["text"])
        # A value the driver would read as another port cannot be saved; the reason shows.
        self.assertTrue(self.robot("select", ID["kSettingsList"], 0)["ok"])
        self.wait_text("kValueEdit", lambda t: t == "COM3")
        for value, accepted in (("COM 3", False), ("COM4", True)):
            self.robot("set", ID["kValueEdit"], value)
            reason = self.wait_text(
                "kValueReason", lambda t: (t == "The driver accepts this value.") == accepted
            )
            self.assertEqual(self.text("kValueSave")["enabled"], accepted, reason)
            if not accepted:
                self.assertIn("a port name has no blanks", reason)
        self.robot("set", ID["kValueEdit"], "COM3")

    def test_03a_a_refusal_points_to_the_windows_own_tab(self):
        """Where stagecheck names its command, the Settings tab's reason names the window's
        own tab."""
        self.tab(2)
        self.assertTrue(self.robot("select", ID["kSettingsList"], 0)["ok"])
        self.wait_text("kValueEdit", lambda t: t == "COM3")
        self.robot("set", ID["kValueEdit"], "3COM")
        reason = self.wait_text("kValueReason", lambda t: "not the name of a port" in t)
        self.assertIn("the Ports tab lists the ports", reason)
        self.assertNotIn("stagecheck", reason)
        self.assertFalse(self.text("kValueSave")["enabled"])
        self.robot("set", ID["kValueEdit"], "COM3")
        self.wait_text("kValueReason", lambda t: t == "The driver accepts this value.")

    def test_03b_misspelled_key_fixed_in_place(self):
        """A misspelled key: its value judged as the key it names (no fix that the driver
        would refuse), the fix-it renames the line in place, and saving the right key
        removes a misspelled line: each time the file is as before, byte for byte."""
        self.tab(2)
        good = self.prefix.read_ini()
        line = b"home on startup=never\r\n"
        self.assertIn(line, good)
        try:
            for wrong, fixable in (
                (b"Home on statrup=No\r\n", False),
                (b"Home on statrup=never\r\n", True),
            ):
                self.prefix.write_ini(good.replace(line, wrong).decode("latin-1"))
                self.click("kSettingsReload")
                strays = self.wait_text("kSettingsStrays", lambda t: "statrup" in t)
                self.assertEqual(self.text("kStrayFix")["enabled"], fixable, strays)
                self.assertEqual('Its value "No" would be refused there' in strays, not fixable)
            self.click("kStrayFix")
            self.wait_text("kValueReason", lambda t: "renamed to it in place" in t)
            self.assertEqual(self.prefix.read_ini(), good)
            self.wait_text("kSettingsStrays", lambda t: "statrup" not in t)
            self.assertFalse(self.text("kStrayFix")["enabled"])
            # Saving the right key takes the misspelled line away with it.
            self.prefix.write_ini(
                good.replace(line, line + b"home on start-up=always\r\n").decode("latin-1")
            )
            self.click("kSettingsReload")
            self.wait_text("kSettingsStrays", lambda t: "start-up" in t)
            self.assertTrue(self.robot("select", ID["kSettingsList"], 5)["ok"])
            self.wait_text("kValueEdit", lambda t: t == "never")
            self.robot("set", ID["kValueEdit"], "never")
            self.wait_text("kValueReason", lambda t: t == "The driver accepts this value.")
            self.click("kValueSave")
            self.wait_text("kValueReason", lambda t: "removed" in t)
            self.assertEqual(self.prefix.read_ini(), good)
        finally:
            self.prefix.write_ini(good.decode("latin-1"))

    def test_04_connect_with_always_asks_first(self):
        self.set_home("always")
        try:
            self.tab(3)
            before = len(self.log.received())
            self.click("kConnect")
            question = self.robot("dialog", "Home the stage?", WAIT * 1000)
            self.assertTrue(question["ok"], question)
            self.assertEqual(kit.default_button(question), IDNO)
            words = " ".join(c["text"] for c in question["controls"])
            self.assertIn('"home on startup" is "always"', words)
            time.sleep(0.5)
            self.assertEqual(self.sent_since(before), [], "sent before the answer")
            self.robot("answer", "Home the stage?", IDNO)
            self.wait_text("kConnectionState", lambda t: "not confirmed" in t)
            time.sleep(0.5)
            self.assertEqual(self.sent_since(before), [], "sent after No")
            self.assertEqual(self.port_holders(), [])
            # Yes: the driver opens and homes.
            self.click("kConnect")
            self.robot("dialog", "Home the stage?", WAIT * 1000)
            self.robot("answer", "Home the stage?", IDYES)
            self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
            self.assertIn("/1 0 tools findrange\n", self.sent_since(before))
            self.disconnect()
        finally:
            self.set_home("never")

    def test_05_positions_follow_the_motion(self):
        self.connect()
        self.assertEqual(self.port_holders() != [], True)
        self.robot("set", ID["kGoToX"], "1000")
        self.robot("set", ID["kGoToY"], "")
        self.assertEqual(self.text("kGoToTarget")["text"], "Sends X 1000")
        self.click("kGoTo")
        seen = set()
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and "1000" not in seen:
            seen.add(self.text("kPositionX")["text"])
            time.sleep(0.05)
        self.assertIn("1000", seen)
        # On its way the window showed positions between start and target.
        self.assertTrue(any(0 < int(v) < 1000 for v in seen if v.lstrip("-").isdigit()), seen)

    def test_06_steps_and_arrow_keys(self):
        x = int(self.wait_text("kPositionX", lambda t: t == "1000"))
        before = len(self.log.received())
        self.click("kStepPlusX")
        self.wait_text("kPositionX", lambda t: t == str(x + 100))
        self.robot("key", ID["kTravelPicture"], VK_UP)
        self.wait_text("kPositionY", lambda t: t == "100")
        moves = [line for line in self.sent_since(before) if "move" in line]
        self.assertEqual(moves, ["/1 2 move abs 1100\n", "/1 1 move abs 100\n"])
        # A step over a quarter of the travel (40000 / 4) asks first; No sends nothing.
        self.robot("set", ID["kStepSize"], "10001")
        before = len(self.log.received())
        self.click("kStepMinusX")
        question = self.robot("dialog", "Large step", WAIT * 1000)
        self.assertTrue(question["ok"], question)
        self.assertEqual(kit.default_button(question), IDNO)
        self.robot("answer", "Large step", IDNO)
        time.sleep(0.5)
        self.assertEqual([m for m in self.sent_since(before) if "move" in m], [])
        self.robot("set", ID["kStepSize"], "100")

    def test_06b_quick_presses_add_up_from_the_last_target(self):
        """20 Left presses 30 ms apart, each sent or summed while the stage moves: X ends
        exactly 20 steps of 100 from where it was."""
        x = int(self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit()))
        before = len(self.log.received())
        for _ in range(20):
            self.assertTrue(self.robot("key", ID["kTravelPicture"], VK_LEFT)["ok"])
            time.sleep(0.03)
        self.wait_text("kPositionX", lambda t: t == str(x - 2000))
        moves = [line for line in self.sent_since(before) if "move" in line]
        self.assertEqual(moves[-1], "/1 2 move abs %d\n" % (x - 2000), moves)
        # Each move goes further than the one before: no press was counted from the moving
        # position.
        targets = [int(m.split()[-1]) for m in moves]
        self.assertEqual(targets, sorted(set(targets), reverse=True), moves)

    def test_06c_stop_during_a_long_move(self):
        """Stop (the button, then Esc) sends the position read now: the stage comes to rest
        there, far from the target. Disconnect while it moves asks first (No keeps it)."""
        for target, how in ((20000, "button"), (-20000, "esc")):
            with self.subTest(how):
                self.robot("set", ID["kGoToX"], str(target))
                self.robot("set", ID["kGoToY"], "")
                self.click("kGoTo")
                time.sleep(1.0)
                if how == "button":
                    self.click("kDisconnect")
                    question = self.robot("dialog", "The stage is moving", WAIT * 1000)
                    self.assertTrue(question["ok"], question)
                    self.assertEqual(kit.default_button(question), IDNO)
                    self.robot("answer", "The stage is moving", IDNO)
                    self.click("kStop")
                else:
                    self.robot("key", ID["kTravelPicture"], VK_ESCAPE)
                said = self.wait_text("kDiagnosisHeadline", lambda t: t.startswith("Stopped"))
                stop = int(re.search(r"X sent to (-?\d+)", said).group(1))
                self.assertLess(abs(stop), 19000, said)
                self.assertIn("/1 2 move abs %d\n" % stop, self.log.received())
                self.assertIn("cannot promise", self.text("kDiagnosisDetail")["text"])
                self.wait_text("kPositionX", lambda t: t == str(stop))
                time.sleep(1.0)
                self.assertEqual(self.text("kPositionX")["text"], str(stop))
                self.assertTrue(self.text("kConnectionState")["text"].startswith("Connected"))

    def test_06d_shift_makes_a_coarse_step_from_the_last_target(self):
        """An arrow key with Shift steps the engine's coarse factor times the step size,
        counted from the last target; without Shift the next press is one step again."""
        with open(os.path.join(kit.SETUPKIT_SOURCE, "steps.h"), encoding="utf-8") as f:
            factor = int(re.search(r"kCoarseFactor = (\d+);", f.read()).group(1))
        step = int(self.text("kStepSize")["text"])
        x = int(self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit()))
        sent = [m for m in self.log.received() if m.startswith("/1 2 move abs ")]
        last = int(sent[-1].split()[-1])
        self.assertEqual(x, last)  # at rest where it was last sent
        before = len(self.log.received())
        answer = self.robot("shiftkey", ID["kTravelPicture"], VK_RIGHT)
        self.assertTrue(answer["ok"], answer)
        self.wait_text("kPositionX", lambda t: t == str(last + step * factor))
        self.assertTrue(self.robot("key", ID["kTravelPicture"], VK_RIGHT)["ok"])
        self.wait_text("kPositionX", lambda t: t == str(last + step * factor + step))
        moves = [line for line in self.sent_since(before) if "move" in line]
        self.assertEqual(
            moves,
            [
                "/1 2 move abs %d\n" % (last + step * factor),
                "/1 2 move abs %d\n" % (last + step * factor + step),
            ],
        )

    def test_07_go_to_beyond_the_travel_is_clamped(self):
        self.robot("set", ID["kGoToX"], "50000")
        self.robot("set", ID["kGoToY"], "-7.9")
        self.assertEqual(
            self.text("kGoToTarget")["text"],
            "Sends X 20000 (50000 is outside the travel)\nSends Y -7 (-7.9 truncated)",
        )
        before = len(self.log.received())
        self.click("kGoTo")
        self.wait_text("kPositionX", lambda t: t == "20000")
        moves = [line for line in self.sent_since(before) if "move" in line]
        self.assertEqual(moves, ["/1 2 move abs 20000\n", "/1 1 move abs -7\n"])
        # Enter in a field of Go to is Go to.
        self.robot("set", ID["kGoToX"], "100")
        self.assertTrue(self.robot("key", ID["kGoToY"], VK_RETURN)["ok"])
        self.wait_text("kPositionX", lambda t: t == "100")

    def test_08_parked_move_shows_the_diagnosis_and_the_driver_box(self):
        self.control("park")
        try:
            self.click("kStepMinusX")
            box = self.robot("dialog", "Failed to Set Position", WAIT * 1000)
            self.assertTrue(box["ok"], box)
            texts = [c["text"] for c in box["controls"] if c["class"] == "Static"]
            self.assertIn("The Ondak stage cannot move because it is currently parked.", texts)
            self.robot("answer", "Failed to Set Position", IDOK)
            self.wait_text("kDiagnosisHeadline", lambda t: t.startswith("The stage is parked"))
            self.assertIn(
                "The driver showed: The Ondak stage cannot move because it is currently parked.",
                self.text("kDriverBoxes")["text"],
            )
            # Moves are disabled: an arrow press sends nothing and brings no box.
            for name in ("kGoTo", "kStepMinusX", "kStepPlusY"):
                self.assertFalse(self.text(name)["enabled"], name)
            before = len(self.log.received())
            self.robot("key", ID["kTravelPicture"], VK_LEFT)
            time.sleep(0.5)
            self.assertEqual([m for m in self.sent_since(before) if "move" in m], [])
            self.assertEqual(self.dialogs(), [])
        finally:
            self.control("unpark")
        # Unparked at the controller: the fix asks for moves again.
        fix = self.text("kDiagnosisFix")
        self.assertEqual((fix["text"], fix["visible"]), ("&Try a move again", True))
        self.click("kDiagnosisFix")
        self.wait_text("kStepMinusX", lambda t: self.text("kStepMinusX")["enabled"])

    def test_09_window_answers_during_a_silent_exchange(self):
        self.control("fault silence")
        try:
            time.sleep(0.3)  # a position query is now waiting out the driver's 2 s
            answer = self.robot("ping", 40, 50)
            self.assertEqual(answer["timeouts"], 0, answer)
            # A window that waited for the exchange would answer late nearly every time: the
            # line is silent for all of the pings. A loaded machine may delay one or two.
            late = [m for m in answer["micros"] if m >= 100000]
            self.assertLessEqual(len(late), 4, answer)
        finally:
            self.control("clear-faults")
        self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit(), timeout=10)

    def test_09b_supply_warning_shows_the_diagnosis_and_the_move_goes_on(self):
        # The warning comes with the range query of the move: the driver clears it, shows its
        # box from the worker thread between two exchanges, and sends the move after OK.
        self.control("warn WV")
        before = len(self.log.received())
        x = int(self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit()))
        self.click("kStepMinusX")
        box = self.robot("dialog", "Warning", WAIT * 1000)
        self.assertTrue(box["ok"], box)
        texts = [c["text"] for c in box["controls"] if c["class"] == "Static"]
        warning = (
            "The Ondak stage supply voltage is out of range or system temperature is too high.\n"
            "Please remedy the condition before continuing."
        )
        self.assertIn(warning, texts)
        self.robot("answer", "Warning", IDOK)
        self.wait_text("kDiagnosisHeadline", lambda t: "supply voltage warning (WV)" in t)
        self.assertIn(
            "The driver showed: " + warning.replace("\n", "\r\n"), self.text("kDriverBoxes")["text"]
        )
        # The worker is free again: the move was sent, and no box of the driver waits.
        self.wait_text("kPositionX", lambda t: t == str(x - 100))
        self.assertEqual(self.dialogs(), [])
        sent = self.sent_since(before)
        self.assertIn("/1 0 warnings clear\n", sent)
        self.assertIn("/1 2 move abs %d\n" % (x - 100), sent)

    def test_09c_a_warning_while_idle_is_shown(self):
        """A warning that comes while nothing moves is told as it is polled, naming which one
        the controller's answer to "warnings clear" reported (the driver's box does not)."""
        cases = [
            ("WT", "The controller reports a temperature warning (WT): check its ventilation."),
            ("WV", "The controller reports a supply voltage warning (WV): check its power supply."),
        ]
        for code, headline in cases:
            with self.subTest(code):
                before = len(self.log.received())
                self.control("warn " + code)
                box = self.robot("dialog", "Warning", WAIT * 1000)
                self.assertTrue(box["ok"], box)
                self.robot("answer", "Warning", IDOK)
                self.wait_text("kDiagnosisHeadline", lambda t: t.startswith(headline))
                sent = self.sent_since(before)
                self.assertIn("/1 0 warnings clear\n", sent)
                self.assertEqual([m for m in sent if "move" in m], [])

    def test_09d_cable_pulled_and_plugged_back(self):
        """The controller goes silent while connected: the window says the connection is
        lost with the diagnosis, shows at most one of the driver's boxes, disables the moves,
        sees the controller answer again and reconnects."""
        self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        self.control("off")
        boxes = 0
        deadline = time.monotonic() + WAIT * 2
        while not self.text("kConnectionState")["text"].startswith("Not connected"):
            self.assertLess(time.monotonic(), deadline, "the lost line was not noticed")
            for title in self.dialogs():
                boxes += 1
                self.robot("answer", title, IDOK)
            time.sleep(0.1)
        self.assertEqual(
            self.text("kConnectionState")["text"], "Not connected: connection lost on COM3"
        )
        headline = self.wait_text("kDiagnosisHeadline", lambda t: "COM3" in t)
        self.assertIn("stopped answering", headline)
        for title in self.dialogs():
            boxes += 1
            self.robot("answer", title, IDOK)
        self.assertLessEqual(boxes, 1)
        for name in ("kGoTo", "kStepMinusX", "kStepPlusY", "kStop"):
            self.assertFalse(self.text(name)["enabled"], name)
        self.assertEqual(self.text("kConnect")["text"], "&Reconnect")
        self.control("on")
        self.wait_text("kConnectionState", lambda t: "answers again" in t)
        self.click("kConnect")
        self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit())
        self.assertEqual(self.text("kConnect")["text"], "&Connect")
        self.assertTrue(self.text("kStepMinusX")["enabled"])

    def test_09e_self_test(self):
        """Test the stage asks first (No is the default), then passes on a good stage and
        fails with the reason on one whose Y axis is wired as X and on one that stops short
        of its targets; the table stays for the report."""
        self.disconnect()
        saved = self.prefix.read_ini().decode("latin-1")
        self.addCleanup(self.prefix.write_ini, saved)
        stops_short = r"the stage stops short: X came to rest at (-?\d+), 40 short of (-?\d+)"
        # The miswired stage last: its table is the one the report keeps (test_12).
        for port, reason in (("COM5", None), ("COM7", stops_short), ("COM6", "Y is wired as X")):
            with self.subTest(port):
                with open(self.switches[port], "w") as f:
                    f.write("on\n")
                # Switched off again afterwards: the later searches find their own controllers.
                self.addCleanup(self.switch, port, "off")
                self.prefix.write_ini(saved.replace("name=COM3", "name=" + port))
                self.connect()
                self.wait_text("kPositionX", lambda t: t.lstrip("-").isdigit())
                self.wait_text("kSelfTest", lambda t: self.text("kSelfTest")["enabled"])
                self.click("kSelfTest")
                question = self.robot("dialog", "Test the stage?", WAIT * 1000)
                self.assertTrue(question["ok"], question)
                self.assertEqual(kit.default_button(question), IDNO)
                self.robot("answer", "Test the stage?", IDYES)
                headline = self.wait_text(
                    "kDiagnosisHeadline", lambda t: "self-test" in t, timeout=WAIT * 3
                )
                log = self.text("kDriverBoxes")["text"]
                self.assertIn("Stage self-test", log)
                if reason is None:
                    self.assertTrue(headline.startswith("The stage passed"), headline)
                    self.assertNotIn("FAIL", log)
                else:
                    self.assertTrue(headline.startswith("The stage failed"), headline)
                    self.assertRegex(headline, reason)
                    self.assertIn("FAIL", log)
                short = re.search(stops_short, headline)
                if short:
                    rest, target = int(short.group(1)), int(short.group(2))
                    self.assertEqual(abs(target - rest), 40, headline)
                self.disconnect()
        self.prefix.write_ini(saved)
        self.connect()

    def test_10_disconnect_closes_the_port(self):
        """Disconnect closes the port; a control keeps the keyboard though Disconnect itself
        is now disabled."""
        self.disconnect()
        self.assertNotEqual(self.focus(), 0)
        deadline = time.monotonic() + 5
        while self.port_holders() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.port_holders(), [])
        count = len(self.log.received())
        time.sleep(0.5)
        self.assertEqual(self.sent_since(count), [])

    def test_11_failed_connection_is_diagnosed(self):
        # "if necessary": the open asks the controller's warnings, and COM1 is silent.
        settings = self.prefix.read_ini().decode("latin-1")
        failing = settings.replace("name=COM3", "name=COM1")
        self.prefix.write_ini(failing.replace("startup=never", "startup=if necessary"))
        try:
            self.tab(3)
            self.click("kConnect")
            # The driver's own box comes as it would in MetaMorph; OK goes on.
            headline = self.headline_after_boxes(WAIT)
            self.assertRegex(headline, r"^No answer from device 1 on COM1 at \d+ baud within 2 s")
            self.assertEqual(self.text("kConnectionState")["text"], "The driver did not open")
            self.assertIn("Likely causes:", self.text("kDiagnosisDetail")["text"])
            fix = self.text("kDiagnosisFix")
            self.assertEqual((fix["text"], fix["visible"]), ("&Find controller", True))
            self.assertIn("The driver showed: ", self.text("kDriverBoxes")["text"])
        finally:
            self.prefix.write_ini(settings)

    def test_11b_the_window_and_stagecheck_agree_on_each_event(self):
        """The same event gives the same diagnosis in both faces: the window's "What happened"
        headline is stagecheck's diagnosis line, against the same simulated controller and
        settings. Each face gives the engine's remedy in its own words: stagecheck names its
        commands, the window (the detail's last line) one of its own tabs and no command;
        a remedy that names no place is the same in both."""
        stagecheck = os.path.join(
            os.path.dirname(os.path.abspath(wk.options().dll)), "stagecheck.exe"
        )
        if not os.path.exists(stagecheck):
            self.skipTest("stagecheck.exe is not built")
        saved = self.prefix.read_ini().decode("latin-1")
        rate = re.search(r"baudrate=(\d+)", saved).group(1)
        lost = (lambda out: out.count(b"   X ") >= 3, lambda: self.control_applied("fault silence"))
        # name, settings, controls before, the window's part, stagecheck's arguments and act.
        events = [
            ("garbage on the line", {"name": "COM2"}, [], "connect", ["open"], None),
            ("silence under never", {"name": "COM1"}, [], "connect", ["open"], None),
            ("another device answers", {"number": "2"}, [], "connect", ["open"], None),
            ("no such axis", {"axisX": "5"}, [], "connect", ["open"], None),
            ("supply warning", {}, ["warn WV"], "connect", ["open"], None),
            ("parked", {}, ["park"], "step", ["move", "100", "200"], None),
            ("line lost while connected", {}, [], "pull", ["--interval", "100", "watch"], lost),
            # Last: the simulator stays unhomed (only a homing homes it).
            ("unhomed under never", {}, ["unhome"], "connect", ["open"], None),
        ]
        # The remedy stagecheck prints for each event.
        console = {
            "garbage on the line": "Set [port] baudrate to the controller's rate; \"stagecheck "
            'detect" finds it.',
            "silence under never": '"stagecheck detect" finds the port, rate and device number; '
            '"stagecheck detect --write" stores them.',
            "another device answers": "Set [device] number to 1: stagecheck config set "
            "device.number 1",
            "no such axis": "Its axes are 1, 2, 3: set axisX to 2 or 3 (1 is axisY's) "
            '("stagecheck detect" proposes a pair).',
            "supply warning": "The driver shows this box once and clears the warning, so it "
            "comes again only when the condition returns.",
            "parked": "Unpark it at the controller, then move again.",
            "line lost while connected": "Plug the cable in at both ends (a USB adapter: unplug "
            'it and plug it in again; "stagecheck ports" shows whether COM3 is there), check '
            'that the controller is switched on, then run "stagecheck watch" again.',
            "unhomed under never": 'Home it once: stagecheck config set "MM.home on startup" '
            '"if necessary", then stagecheck open.',
        }
        tabs = self.robot("tabs")["tabs"]
        self.assertIn("Connect / Stage", tabs)
        try:
            for name, changes, controls, part, args, act in events:
                with self.subTest(name):
                    values = {"name": "COM3", "baudrate": rate, "number": "1", "axisX": "2"}
                    values.update(changes)
                    self.prefix.write_ini(
                        "[port]\r\nname={name}\r\nbaudrate={baudrate}\r\n[device]\r\n"
                        "number={number}\r\naxisX={axisX}\r\naxisY=1\r\n[MM]\r\n"
                        "home on startup=never\r\n".format(**values)
                    )
                    for line in controls:
                        self.control_applied(line)
                    headline, detail = self.window_diagnosis(part)
                    # The window has let the port go; the controller as it was before.
                    self.control_applied("clear-faults")
                    if part == "pull":
                        # The window looks at a lost line until the controller answers.
                        self.wait_text("kConnectionState", lambda t: "answers again" in t)
                    for line in controls:
                        self.control_applied(line)
                    run = self.run_stagecheck(stagecheck, *args, act=act)
                    self.control_applied("clear-faults")
                    for line in ("unpark", "unwarn WV"):
                        self.control_applied(line)
                    # The window begins its headline with a capital letter.
                    said = "stagecheck: [%s%s]%s" % (
                        headline[0].lower(),
                        headline[0],
                        re.escape(headline[1:]),
                    )
                    self.assertRegex(run.err, said, run)
                    self.assertIn(console[name], run.err, run)
                    remedy = detail.splitlines()[-1]
                    self.assertNotIn("stagecheck", remedy)
                    if "stagecheck" in console[name]:
                        named = [t for t in tabs if "the %s tab" % t.lower() in remedy.lower()]
                        self.assertTrue(named, (remedy, tabs))
                    else:
                        self.assertEqual(remedy, console[name])
        finally:
            self.prefix.write_ini(saved)

    def control_applied(self, line):
        """Sends a control line to COM3's simulator and waits until it has taken it."""
        count = sum(e.get("dir") == "ctl" for e in self.log.entries())
        self.control(line)
        deadline = time.monotonic() + WAIT
        while sum(e.get("dir") == "ctl" for e in self.log.entries()) <= count:
            self.assertLess(time.monotonic(), deadline, "the simulator did not take " + line)
            time.sleep(0.05)

    def window_diagnosis(self, part):
        """Connects (and steps, or pulls the line), answering the driver's boxes, until the
        window tells what happened; disconnects. Returns its headline and detail."""
        self.tab(3)
        self.wait_text("kConnect", lambda t: True)
        self.click("kConnect")
        if part != "connect":
            self.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
            self.wait_text("kRangeY", lambda t: t.startswith("travel -"))
            if part == "step":
                self.control_applied("park")
                self.click("kStepPlusX")
            else:
                self.control_applied("fault silence")
        headline = self.headline_after_boxes(WAIT * 2)
        self.assertTrue(headline, "the window told nothing")
        detail = self.text("kDiagnosisDetail")["text"]
        if self.text("kConnectionState")["text"].startswith("Connected"):
            self.disconnect()
        deadline = time.monotonic() + WAIT
        while self.port_holders() and time.monotonic() < deadline:
            time.sleep(0.1)
        return headline, detail

    def run_stagecheck(self, program, *args, act=None):
        """stagecheck.exe with the window's DLL in the window's prefix (boxes printed)."""
        host = self.prefix.host
        self.prefix.host = program
        try:
            return self.prefix.run_stagecheck(
                *self.prefix.driver_options(), *args, act=act, timeout=120
            )
        finally:
            self.prefix.host = host

    def test_12_support_report(self):
        self.tab(4)
        report = os.path.join(self.prefix.logs, "support report.txt")
        self.click("kSaveReport")
        dialog = self.robot("dialog", "Save As", WAIT * 1000)
        self.assertTrue(dialog["ok"], dialog)
        self.assertTrue(
            self.robot("dset", "Save As", FILE_NAME_BOX, wk.to_windows_path(report))["ok"]
        )
        self.assertTrue(self.robot("answer", "Save As", IDOK)["ok"])
        self.wait_text("kReportResult", lambda t: t.startswith("Written: "))
        with open(report, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbfOndak Stage Setup support report\r\n"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        text = data.decode("utf-8-sig")
        for piece in ("OndakStageSetup.exe", "Ondak.dll", "MetaMorph.ini", "COM3", "COM1"):
            self.assertIn(piece, text)
        # The last self-test's table (the wired-as stage's).
        self.assertIn("Stage self-test", text)
        self.assertIn("Y is wired as X", text)
        # The driver's folder, judged by the engine: under Wine not at all, and no warning
        # on the pane.
        self.assertIn("): permissions not checked under Wine, which has none\r\n", text)
        self.assertEqual(self.text("kInstallAccess")["text"], "")
        # The session: when it was written, the connection's history, the positions, the
        # driver's boxes (the parked stage's) and the settings' verdicts.
        self.assertRegex(text, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(local time\)")
        for piece in (
            "connected (handle ",
            "disconnected",
            "what happened: ",
            "(controller units)",
        ):
            self.assertIn(piece, text)
        self.assertNotIn("none in this session", text)
        self.assertIn("[port] name: ok", text)

    def test_13_driver_log_shows_the_windows_own_driver_calls(self):
        self.tab(5)
        self.click("kLogStart")
        self.wait_text("kLogState", lambda t: t.startswith("Collecting."))
        # While the window collects, no other program of the session can.
        stagecheck = os.path.join(os.path.dirname(wk.options().dll), "stagecheck.exe")
        status, out = self.prefix.run(["wine", stagecheck, "trace", "--seconds", "1"], "trace")
        self.assertEqual(status, 10, out)
        self.connect()
        self.disconnect()
        self.tab(5)
        self.wait_text("kLogPrograms", lambda t: "OndakStageSetup.exe (" in t)
        self.click("kLogStart")
        state = self.wait_text("kLogState", lambda t: t.startswith("Stopped."))
        self.assertIn("none lost", state)
        log = os.path.join(self.prefix.logs, "driver log.txt")
        self.click("kLogSaveAs")
        self.assertTrue(self.robot("dialog", "Save As", WAIT * 1000)["ok"])
        self.assertTrue(self.robot("dset", "Save As", FILE_NAME_BOX, wk.to_windows_path(log))["ok"])
        self.assertTrue(self.robot("answer", "Save As", IDOK)["ok"])
        self.wait_text("kLogState", lambda t: t.startswith("Written: "))
        with open(log, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        texts = [
            re.sub(r"^ *\d+ ms  OndakStageSetup\.exe \(\d+\)  ", "", line)
            for line in data[3:].decode().split("\r\n")
        ]
        self.assertIn("Ondak: OpenDriver()", texts)
        self.assertIn("Ondak: CloseDriver()", texts)
        self.assertLess(texts.index("Ondak: OpenDriver()"), texts.index("Ondak: CloseDriver()"))
        # The support report carries the same lines.
        self.tab(4)
        report = os.path.join(self.prefix.logs, "report with log.txt")
        self.click("kSaveReport")
        self.assertTrue(self.robot("dialog", "Save As", WAIT * 1000)["ok"])
        self.assertTrue(
            self.robot("dset", "Save As", FILE_NAME_BOX, wk.to_windows_path(report))["ok"]
        )
        self.assertTrue(self.robot("answer", "Save As", IDOK)["ok"])
        self.wait_text("kReportResult", lambda t: t.endswith("report with log.txt"))
        with open(report, "rb") as f:
            text = f.read().decode("utf-8-sig")
        self.assertIn("Driver log (the debug output of the programs with Ondak.dll loaded)", text)
        self.assertIn(data[3:].decode().split("\r\n")[0], text)

    def test_14_two_controllers_the_second_picked_and_saved(self):
        """A second controller on COM1 (for this test only): both reach the Found list, Save
        asks which rather than guess, and the row picked is the one written."""
        if self.text("kDisconnect")["enabled"]:
            self.tab(3)
            self.disconnect()
        self.prefix.write_ini(FIRST_SETTINGS)
        second = wk.StageSim(
            wk.stage_sim_program(),
            ["--device", "2", "--baud", "19200", "--homed", "--axes", "2"],
            log_dir=self.prefix.logs,
        )
        self.prefix.map_port("COM1", second.name)
        try:
            self.tab(1)
            self.click("kFind")
            deadline = time.monotonic() + 120
            rows = []
            while time.monotonic() < deadline and len(rows) < 2:
                time.sleep(0.2)
                rows = self.robot("list", ID["kFoundList"])["rows"]
            self.assertEqual(sorted(r[0] for r in rows), ["COM1", "COM3"], rows)
            self.assertEqual(self.text("kFoundSettings")["text"], "")
            self.click("kSave")
            self.assertTrue(self.robot("dialog", "Which controller?", WAIT * 1000)["ok"])
            self.assertTrue(self.robot("answer", "Which controller?", IDOK)["ok"])
            self.wait_text("kFindStatus", lambda t: "queries" not in t, timeout=120)
            self.assertEqual(self.prefix.read_ini().decode("latin-1"), FIRST_SETTINGS)
            # The search's own order (the configured port first); the row picked is COM1's.
            rows = self.robot("list", ID["kFoundList"])["rows"]
            self.assertEqual(sorted(r[0] for r in rows), ["COM1", "COM3"], rows)
            pick = [r[0] for r in rows].index("COM1")
            self.assertTrue(self.robot("select", ID["kFoundList"], pick)["ok"])
            self.wait_text("kFoundSettings", lambda t: t.startswith("COM1 at 19200 baud, device 2"))
            self.click("kSave")
            self.wait_text("kSaveResult", lambda t: t != "")
            saved = self.prefix.read_ini().decode("latin-1")
            for line in ("name=COM1", "baudrate=19200", "number=2"):
                self.assertIn(line + "\r\n", saved)
        finally:
            self.prefix.map_port("COM1", self.sims[0].name)
            second.close()
            self.prefix.write_ini(FIRST_SETTINGS)


if __name__ == "__main__":
    wk.main(host_help="ondak_window_robot.exe")
