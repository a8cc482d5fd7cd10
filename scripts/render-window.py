#!/usr/bin/env python3
"""Pictures of each pane of Ondak Stage Setup for the docs, taken from the real program under Wine.

    xvfb-run -a -s "-screen 0 1024x768x24" scripts/render-window.py       # into docs/img/window/
    xvfb-run -a -s "-screen 0 1024x768x24" scripts/render-window.py --only stage

The window runs in a private Wine prefix on the virtual display against the simulated
controller (tools/stage-sim) on COM3, with a silent port (COM1) and one that answers
garbage (COM2) beside it. ondak_window_robot.exe brings each pane to the state the docs
show (ports listed, a search run, the stage connected and moved) and reads the pane's
controls back: every picture is kept only when the texts that the pane shows are the
window's own (tools/stagesetup/texts.h) and its controls are on screen. The window is
grabbed with xwd and turned into a palette PNG (netpbm). Exit status 1 when a picture
failed.

Needs a win32 build (Ondak.dll, OndakStageSetup.exe, ondak_wine_host.exe's neighbour
ondak_window_robot.exe) and the Debian packages xvfb, x11-apps, xdotool, netpbm and
fonts-wine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))
import windowkit as kit  # noqa: E402
from windowkit import ID, wk  # noqa: E402

COLOURS = 128
WAIT = 120  # seconds for a pane to come to its state (a whole search included)

# Each picture: the tab, how to bring the pane to its state, and which controls must show
# which of the window's texts.
PANES = [
    {"name": "ports", "tab": 0, "checks": [("kPortsRefresh", "kRefresh"), ("kPortsIntro", None)]},
    {"name": "find", "tab": 1, "checks": [("kFind", "kFind"), ("kSaveAllUsers", "kSaveAllUsers")]},
    {
        "name": "settings",
        "tab": 2,
        "checks": [("kValueSave", "kSaveValue"), ("kSettingsReload", "kReload")],
    },
    {
        "name": "report",
        "tab": 4,
        "checks": [("kSaveReport", "kSaveReport"), ("kReportIntro", None)],
    },
    {
        "name": "stage",
        "tab": 3,
        "checks": [("kConnect", "kConnect"), ("kDisconnect", "kDisconnect"), ("kGoTo", "kGoTo")],
    },
]


class Failure(Exception):
    pass


def run(argv, data=None, env=None):
    given = {"stdin": subprocess.DEVNULL} if data is None else {"input": data}
    r = subprocess.run(argv, env=env, capture_output=True, timeout=60, **given)
    if r.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace")))
    return r.stdout


def prepare(window, pane):
    """Brings the pane to the state its picture shows."""
    if pane["name"] == "ports":
        window("click", ID["kPortsRefresh"])
        time.sleep(1)
    elif pane["name"] == "find":
        window("click", ID["kFind"])
        window.wait_text("kFoundSettings", lambda t: t != "", timeout=WAIT)
    elif pane["name"] == "settings":
        window("click", ID["kSettingsReload"])
        time.sleep(0.5)
        window("select", ID["kSettingsList"], 1)
        window.wait_text("kValueEdit", lambda t: t == "115200")
        window("set", ID["kValueEdit"], "38400")
        window.wait_text("kValueReason", lambda t: t == "The driver accepts this value.")
    elif pane["name"] == "stage":
        window("click", ID["kConnect"])
        window.wait_text("kConnectionState", lambda t: t.startswith("Connected"))
        window("set", ID["kGoToX"], "12000")
        window("set", ID["kGoToY"], "-30000")
        window("click", ID["kGoTo"])
        window.wait_text("kPositionX", lambda t: t == "12000")
        window.wait_text("kPositionY", lambda t: t == "-20000")


def check(window, pane, texts):
    for control, key in pane["checks"]:
        answer = window.text(control)
        if not answer["ok"] or not answer["visible"]:
            raise Failure("%s: %s is not on screen" % (pane["name"], control))
        wanted = texts[key if key else control]
        if answer["text"] != wanted:
            raise Failure(
                "%s: %s shows %r, not %r" % (pane["name"], control, answer["text"], wanted)
            )


def grab(env, title, png):
    """The window as it shows on the screen (cut from the whole screen, where the window's
    own contents are complete), as a palette PNG."""
    found = run(["xdotool", "search", "--onlyvisible", "--name", "^" + title], env=env).split()
    if not found:
        raise Failure("no window titled %s on the display" % title)
    geometry = run(["xdotool", "getwindowgeometry", "--shell", found[0].decode()], env=env)
    g = dict(line.split("=", 1) for line in geometry.decode().split())
    data = run(["xwdtopnm"], run(["xwd", "-root", "-silent"], env=env))
    data = run(
        ["pnmcut", "-left", g["X"], "-top", g["Y"], "-width", g["WIDTH"], "-height", g["HEIGHT"]],
        data,
    )
    for step in (["pnmquant", str(COLOURS)], ["pnmtopng", "-compression", "9"]):
        data = run(step, data)
    with open(png, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "win32"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "img", "window"))
    parser.add_argument("--only", nargs="+", metavar="NAME", help="only these panes")
    parser.add_argument("--keep", action="store_true", help="keep the prefix and the logs")
    parser.add_argument(
        "--dpi", type=int, help="the display's DPI (96 is 100 %%, 192 is 200 %%; default Wine's)"
    )
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        parser.error("no display: run it under xvfb-run -a")
    for program in ("xwd", "xdotool", "xwdtopnm", "pnmcut", "pnmquant", "pnmtopng", "wine"):
        if shutil.which(program) is None:
            parser.error("%s is missing (see the packages in this script's help)" % program)
    dll = os.path.join(args.build, "Ondak.dll")
    robot = os.path.join(args.build, "ondak_window_robot.exe")
    texts = kit.window_texts()
    os.makedirs(args.out, exist_ok=True)
    prefix = wk.WinePrefix(dll, robot, keep=args.keep, display=True, name="window-pictures")
    prefix.env["LC_ALL"] = "C.UTF-8"
    sims, window, failed = [], None, []
    try:
        prefix.boot()
        x11 = "HKCU\\Software\\Wine\\X11 Driver"
        prefix.reg_add(x11, "Decorated", "N")  # Wine draws the title bar itself
        prefix.reg_add(x11, "UseTakeFocus", "N")
        if args.dpi:
            prefix.reg_add("HKCU\\Control Panel\\Desktop", "LogPixels", str(args.dpi), "REG_DWORD")
        kit.install_fonts(prefix)
        limits = ["--limits=-20000:20000", "--axis-limits", "2=0:50000", "--homed"]
        for name, sim_args in (
            ("COM1", ["--silent"]),
            ("COM2", ["--garbage"]),
            ("COM3", limits + ["--speed", "20000"]),
        ):
            sims.append(wk.StageSim(wk.STAGE_SIM, sim_args, log_dir=prefix.logs))
            prefix.map_port(name, sims[-1].name)
        prefix.restart_server()
        prefix.write_ini(
            {
                "port": {"name": "COM3", "baudrate": "115200"},
                "device": {"number": "1", "axisX": "2", "axisY": "1"},
                "MM": {"home on start-up": "never"},
            }
        )
        window = kit.SetupWindow(prefix, dll, robot)
        for pane in PANES:
            if args.only and pane["name"] not in args.only:
                continue
            try:
                window("tab", pane["tab"])
                prepare(window, pane)
                check(window, pane, texts)
                time.sleep(0.5)  # the last results are painted
                png = os.path.join(args.out, pane["name"] + ".png")
                grab(prefix.env, kit.TITLE, png)
                print("%-8s %6d bytes" % (pane["name"], os.path.getsize(png)))
            except (Failure, AssertionError, subprocess.SubprocessError, OSError) as e:
                failed.append(pane["name"])
                print("%-8s FAILED: %s" % (pane["name"], e), file=sys.stderr)
    finally:
        if window is not None:
            window.close()
        for sim in sims:
            sim.close()
        prefix.kill()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
