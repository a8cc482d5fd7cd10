#!/usr/bin/env python3
"""Renders every message box of the driver as a PNG, through the real Ondak.dll under Wine.

    scripts/render-boxes.py                       # all boxes into docs/img/boxes/
    scripts/render-boxes.py --only parked homing  # some of them
    scripts/render-boxes.py --list                # the box names

Each box is brought about the way a user would meet it: a bad MetaMorph.ini, a user
folder that cannot be used, a port that does not open, the simulated controller
(tools/stage-sim) silent, parked or warning. The Wine test host (ondak_wine_host.exe)
loads the DLL and passes each of its MessageBoxW calls on to the real MessageBoxW, on a
private X server (Xvfb) with no window manager: Wine draws the title bar itself. Once a
box is on screen it is brought to the front, its window is grabbed (xwd) and turned into
a small palette PNG (netpbm), and it is closed with the Enter key (xdotool); the driver
goes on as after a click on OK.

The text and caption of every box are checked against the driver's own texts in
common/texts.h before its picture is kept, so a picture always shows the box it is named
after. Every wait is bounded; the script ends by itself and exits 1 if a box failed.

Needs a win32 build (Ondak.dll, ondak_wine_host.exe) and, beyond scripts/setup.sh, the
Debian packages listed in PACKAGES. Standard library only.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winekit as wk  # noqa: E402  (the Wine prefix, the host, the simulator, the texts)
import xdisplay  # noqa: E402  (Xvfb and the X queries: windows, focus, keys, pictures)

# program -> the Debian package that brings it
PACKAGES = {
    "Xvfb": "xvfb",
    "xwd": "x11-apps",
    "xwininfo": "x11-utils",
    "xdotool": "xdotool",
    "xwdtopnm": "netpbm",
    "pnmquant": "netpbm",
    "pnmcut": "netpbm",
    "pnmtoplainpnm": "netpbm",
    "pnmtopng": "netpbm",
    "wine": "wine",
}
# Wine's own fonts (Debian: fonts-wine): Tahoma for the text, Marlett for the close button.
WINE_FONTS = "/usr/share/wine/fonts"
FONT_FILES = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")

SCREEN = "900x400x24"
WAIT = 30  # seconds for any one step: a box to appear, a window to go, a program to end
COLOURS = 64  # palette of each PNG; the boxes use a handful of colours and grey text edges

# The user whose folder the settings are in, whatever the account that runs the script.
USER = "technician"
USER_FOLDER = "C:\\Users\\" + USER
PORT = "COM3"
DEFAULT_INI = {
    "port": {"name": PORT, "baudrate": "115200"},
    "device": {"number": "1", "axisX": "2", "axisY": "1"},
    "MM": {"home on startup": "never"},
}


def ini_with(**changes):
    """DEFAULT_INI with changes given as section__key=value (blanks as _)."""
    ini = {s: dict(keys) for s, keys in DEFAULT_INI.items()}
    for name, value in changes.items():
        section, key = name.split("__")
        ini[section][key.replace("_", " ")] = value
    return ini


def after_open(name, sim, command, text, caption, ini=None):
    """A box of an export call after an open that succeeded, the controller homed."""
    return dict(
        name=name,
        ini=ini or ini_with(),
        port="sim",
        sim=["--homed", *sim],
        commands=["open", command],
        text=text,
        caption=caption,
    )


# Each box: its file name and how it comes about. Boxes of the run before it are closed.
#   ini      MetaMorph.ini as {section: {key: value}}, or None for no file
#   user     how the user folder is broken: None, "no-roaming" (Roaming is a file) or
#            "no-appdata" (the folder cannot be made at all)
#   ini_dir  MetaMorph.ini is a directory, so the file cannot be opened
#   port     "sim" (stage-sim with `sim` arguments) or "none" (the port does not open)
#   commands the host's export calls; fail_set_comm_state: the N-th SetCommState fails
#   text     the name in common/texts.h of the expected text; caption likewise, or None
BOXES = [
    dict(name="no-appdata", user="no-appdata", text="kNoAppData", caption=None),
    dict(name="cannot-create-folder", user="no-roaming", text="kCannotCreateFolder", caption=None),
    dict(name="cannot-access-config", ini_dir=True, text="kCannotAccessConfig", caption=None),
    dict(
        name="bad-device-number",
        ini=ini_with(device__number="100"),
        text="kBadDeviceNumber",
        caption="kConfigCaption",
    ),
    dict(
        name="bad-axis-number",
        ini=ini_with(device__axisX="10"),
        text="kBadAxisNumber",
        caption="kConfigCaption",
    ),
    dict(
        name="identical-axes",
        ini=ini_with(device__axisX="3", device__axisY="3"),
        text="kIdenticalAxes",
        caption="kConfigCaption",
    ),
    dict(
        name="bad-home-mode",
        ini=ini_with(MM__home_on_startup="Always"),
        text="kBadHomeMode",
        caption="kConfigCaption",
    ),
    dict(
        name="bad-baud-rate",
        ini=ini_with(port__baudrate="14400"),
        port="sim",
        text="kBadBaudRate",
        caption="kConfigCaption",
    ),
    dict(name="connect-failed", ini=ini_with(), port="none", text="kConnectFailed", caption=None),
    dict(
        name="baud-rate-not-set",
        ini=ini_with(port__baudrate="9600"),
        port="sim",
        fail_set_comm_state=2,
        text="kBaudSetFailed",
        caption=None,
    ),
    dict(
        name="homing-error",
        ini=ini_with(MM__home_on_startup="if necessary"),
        port="sim",
        sim=["--fault", "silence"],
        text="kCommError",
        caption="kHomingCaption",
    ),
    after_open(
        "get-range-failed",
        ["--fault", "silence@get limit.min"],
        "getrange 0",
        "kCommError",
        "kGetRangeCaption",
    ),
    after_open(
        "set-position-failed",
        ["--fault", "silence@move abs 100"],
        "setpos 0 100",
        "kCommError",
        "kSetPositionCaption",
    ),
    after_open("parked", ["--parked"], "setpos 0 100", "kParked", "kSetPositionCaption"),
    after_open(
        "invalid-axis",
        ["--axes", "2"],
        "getrange 0",
        "kInvalidAxis",
        "kConfigCaption",
        ini=ini_with(device__axisX="3"),
    ),
    after_open("fault-warning", ["--warn", "WV"], "getrange 0", "kFaultWarning", "kWarningCaption"),
]


# A step that failed; a RuntimeError, as winekit's failures are, so that main() takes both.
class Failure(RuntimeError):
    pass


# ---- The driver's texts ---------------------------------------------------------------


def pattern(text, formatted):
    """A regex for a text as the driver shows it: %s and %d filled in when formatted."""
    if not formatted:
        return re.escape(text)
    out = ""
    for piece in re.split(r"(%[sd])", text):
        out += {"%s": ".+", "%d": "-?[0-9]+"}.get(piece, re.escape(piece))
    return out


def expected(box, texts):
    """(text regex, caption or None) of a box; configuration problems end in the file."""
    text = texts[box["text"]]
    regex = pattern(text, box["text"] != "kNoAppData")
    if box["caption"] == "kConfigCaption" and box["text"] != "kInvalidAxis":
        regex = pattern(texts["kConfigProblem"].replace("%s", text, 1), True)
    return regex, texts[box["caption"]] if box["caption"] else None


# ---- Programs -------------------------------------------------------------------------


def check_programs(build):
    missing = sorted({pkg for prog, pkg in PACKAGES.items() if shutil.which(prog) is None})
    if not all(os.path.exists(os.path.join(WINE_FONTS, f)) for f in FONT_FILES):
        missing.append("fonts-wine")
    if missing:
        raise Failure(
            "missing Debian packages; install them with\n"
            "    sudo apt-get install --no-install-recommends " + " ".join(missing)
        )
    for f in ("Ondak.dll", "ondak_wine_host.exe"):
        if not os.path.exists(os.path.join(build, f)):
            raise Failure(
                "%s not found in %s: build the win32 preset first "
                "(cmake --preset win32 && cmake --build --preset win32)" % (f, build)
            )


class Session:
    """Xvfb and a private Wine prefix on it (winekit's), with the logs of both in the
    prefix's temporary folder."""

    def __init__(self, build, keep):
        self.prefix = wk.WinePrefix(
            os.path.join(build, "Ondak.dll"),
            os.path.join(build, "ondak_wine_host.exe"),
            keep=keep,
            name="boxes",
        )
        # English, as the texts are: Wine names a box without a caption "Error" then.
        self.env = self.prefix.env
        self.env["LC_ALL"] = "C.UTF-8"
        self.env.pop("LANGUAGE", None)
        self.display = None

    def start(self):
        self.display = xdisplay.VirtualDisplay(self.prefix.logs, SCREEN)
        self.env["DISPLAY"] = self.display.start()
        self.prefix.boot()
        xdisplay.without_window_manager(self.prefix)
        fonts = os.path.join(self.prefix.path, "drive_c", "windows", "Fonts")
        for f in FONT_FILES:
            shutil.copy(os.path.join(WINE_FONTS, f), fonts)
        roaming = USER_FOLDER + "\\AppData\\Roaming"
        key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
        self.prefix.reg_add(key + "User Shell Folders", "AppData", roaming, "REG_EXPAND_SZ")
        self.prefix.reg_add(key + "Shell Folders", "AppData", roaming)
        # The prefix's folders and settings file (roaming, config_dir, config_file) are
        # that user's from now on.
        self.prefix.user = USER

    def stop(self):
        self.prefix.kill()
        if self.display is not None:
            self.display.stop()

    def prepare(self, box):
        """The user's folder as the box needs it, with its MetaMorph.ini."""
        roaming = self.prefix.roaming
        user = os.path.dirname(os.path.dirname(roaming))
        shutil.rmtree(user, ignore_errors=True)
        if box.get("user") == "no-roaming":
            os.makedirs(os.path.dirname(roaming))
            open(roaming, "w").close()
        elif box.get("user") == "no-appdata":
            os.makedirs(user)
            open(os.path.join(user, "AppData"), "w").close()
        else:
            os.makedirs(self.prefix.config_dir)
            if box.get("ini_dir"):
                os.mkdir(self.prefix.config_file)
            elif box.get("ini"):
                self.prefix.write_ini(box["ini"])


# ---- One box --------------------------------------------------------------------------


def close(session, window):
    """Enter on the box, as a user presses OK; waits until its window has gone."""
    display = session.display
    display.ask(["xdotool", "windowfocus", "--sync", window])
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        display.ask(["xdotool", "key", "--window", window, "Return"])
        time.sleep(0.3)
        if not display.is_shown(window):
            return
    raise Failure("the box did not close within %s s" % WAIT)


def render(session, box, texts, out_dir):
    """Brings the box about, checks it, keeps its picture; returns its text."""
    prefix = session.prefix
    session.prepare(box)
    sim = None
    if box.get("port") == "sim":
        sim = wk.StageSim(wk.STAGE_SIM, box.get("sim", []), log_dir=prefix.logs, timeout=WAIT)
        prefix.map_port(PORT, sim.name)
    else:
        prefix.map_port(PORT, prefix.root)  # a directory: the port does not open
    options = ["--show-boxes"]
    if box.get("fail_set_comm_state"):
        options += ["--fail-set-comm-state", str(box["fail_set_comm_state"])]
    try:
        host = prefix.start_host(options, commands=box.get("commands", ["open"]))
    except BaseException:
        if sim is not None:
            sim.close()
        raise
    text_regex, caption = expected(box, texts)
    try:
        shown = 0
        deadline = time.monotonic() + WAIT * 4
        while True:
            boxes = host.log().boxes
            if len(boxes) > shown:
                # Boxes that come before the one wanted are answered as a user would.
                event = boxes[shown]
                shown += 1
                window = session.display.window(event["caption"] or "Error", WAIT)
                if is_the_box(event, text_regex, caption):
                    session.display.to_front(window)
                    time.sleep(0.3)  # the box repaints itself
                    png = os.path.join(out_dir, box["name"] + ".png")
                    session.display.grab(window, png, COLOURS)
                    close(session, window)
                    return event["text"]
                close(session, window)
                continue
            if host.proc.poll() is not None:
                raise Failure("the host ended without the box; its log: %s" % host.out_path)
            if time.monotonic() > deadline:
                raise Failure("no box within %s s; the host's log: %s" % (WAIT * 4, host.out_path))
            time.sleep(0.05)
    finally:
        try:
            host.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            host.proc.kill()
            host.proc.wait()
        if sim is not None:
            sim.close()


def is_the_box(event, text_regex, caption):
    return event["caption"] == caption and re.fullmatch(text_regex, event["text"] or "") is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--build",
        default=os.path.join(ROOT, "build", "win32"),
        help="folder of Ondak.dll and ondak_wine_host.exe (%(default)s)",
    )
    parser.add_argument(
        "--out",
        default=os.path.join(ROOT, "docs", "img", "boxes"),
        help="folder for the PNGs (%(default)s)",
    )
    parser.add_argument("--only", nargs="+", metavar="NAME", help="render only these boxes")
    parser.add_argument("--list", action="store_true", help="list the box names and end")
    parser.add_argument("--keep", action="store_true", help="keep the prefix and the logs")
    args = parser.parse_args()
    names = [b["name"] for b in BOXES]
    if args.list:
        print("\n".join(names))
        return 0
    unknown = sorted(set(args.only or []) - set(names))
    if unknown:
        parser.error("unknown box names: %s (see --list)" % " ".join(unknown))
    chosen = [b for b in BOXES if not args.only or b["name"] in args.only]
    texts = wk.driver_texts()
    try:
        check_programs(args.build)
    except Failure as e:
        print("render-boxes:", e, file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    session = Session(args.build, args.keep)
    failed = []
    try:
        session.start()
        for box in chosen:
            try:
                text = render(session, box, texts, args.out)
                size = os.path.getsize(os.path.join(args.out, box["name"] + ".png"))
                print("%-22s %6d bytes  %s" % (box["name"], size, text.replace("\n", " | ")))
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                failed.append(box["name"])
                print("%-22s FAILED: %s" % (box["name"], e), file=sys.stderr)
    except (RuntimeError, subprocess.SubprocessError, OSError) as e:
        print("render-boxes:", e, file=sys.stderr)
        return 1
    finally:
        session.stop()
    if failed:
        hint = "" if args.keep else " (--keep keeps the logs named above)"
        print("render-boxes: failed: %s%s" % (" ".join(failed), hint), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
