"""Ondak Stage Setup under Wine, driven from outside: what its tests, its benchmark and the
pictures of the docs share. Standard library only.

- control_ids(): the controls' ids from ids.h; window_texts(): the window's texts from
  texts.h.
- Robot: ondak_window_robot.exe in a prefix (one command a line in, one JSON answer out).
- SetupWindow: OndakStageSetup.exe started in a prefix, and the robot bound to its window.
- SimLog: the lines a simulator received, from its --log file.
- install_fonts(): the fonts the window and its pictures are drawn with, into a prefix.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_SOURCE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "stagesetup")
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "wine"))
import winekit as wk  # noqa: E402,F401  (the harness, for the callers too)

WAIT = 30  # seconds for anything the window is to show
TITLE = "Ondak Stage Setup"
IDOK, IDYES, IDNO = 1, 6, 7
FINDING = '{"ev": "finding"'  # how the robot's line for one finding of a layout begins
WINE_FONTS = "/usr/share/wine/fonts"
FONT_FILES = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")


def control_ids():
    """{"kConnect": 200, ...} from ids.h, the ids the window gives its controls."""
    with open(os.path.join(WINDOW_SOURCE, "ids.h"), encoding="utf-8") as f:
        return {m[0]: int(m[1]) for m in re.findall(r"int (k\w+) = (\d+);", f.read())}


def window_texts():
    """{"kConnect": "&Connect", ...} from texts.h, the window's own texts."""
    with open(os.path.join(WINDOW_SOURCE, "texts.h"), encoding="utf-8") as f:
        source = f.read()
    piece = r'L"((?:[^"\\]|\\.)*)"'
    texts = {}
    for match in re.finditer(r"(k\w+)\[\]\s*=\s*((?:%s\s*)+);" % piece, source):
        text = "".join(re.findall(piece, match.group(2)))
        texts[match.group(1)] = re.sub(
            r"\\(u[0-9a-fA-F]{4}|.)",
            lambda m: chr(int(m.group(1)[1:], 16))
            if len(m.group(1)) == 5
            else {"n": "\n", "0": "\0"}.get(m.group(1), m.group(1)),
            text,
        )
    return texts


ID = control_ids()


def install_fonts(prefix):
    """Wine's own Tahoma (the message font) and Marlett into the prefix's Fonts folder."""
    fonts = os.path.join(prefix.path, "drive_c", "windows", "Fonts")
    for name in FONT_FILES:
        if os.path.exists(os.path.join(WINE_FONTS, name)):
            shutil.copy(os.path.join(WINE_FONTS, name), fonts)


def default_button(dialog):
    """The id of the dialog's default push button (BS_DEFPUSHBUTTON)."""
    ids = [c["id"] for c in dialog["controls"] if c["class"] == "Button" and c["style"] & 0xF == 1]
    return ids[0] if len(ids) == 1 else ids


class Robot:
    """ondak_window_robot.exe in the prefix: one command a line in, one JSON answer a line out."""

    def __init__(self, prefix, program):
        self.out_path = os.path.join(prefix.logs, "robot.out")
        with open(self.out_path, "w") as out, open(
            os.path.join(prefix.logs, "robot.err"), "w"
        ) as e:
            self.proc = subprocess.Popen(
                ["wine", program], env=prefix.env, stdin=subprocess.PIPE, stdout=out, stderr=e
            )
        self.answers = 0

    def __call__(self, *args, timeout=WAIT + 30):
        self.proc.stdin.write(("\t".join(str(a) for a in args) + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        self.answers += 1
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.out_path, "rb") as f:
                text = f.read()
            # Only whole lines: a long answer reaches the file in more than one write. The
            # lines of a layout's findings come before its answer and belong to it.
            lines = text[: text.rfind(b"\n") + 1].decode("utf-8").splitlines()
            answers = [i for i, line in enumerate(lines) if not line.startswith(FINDING)]
            if len(answers) >= self.answers:
                at = answers[self.answers - 1]
                answer = json.loads(lines[at])
                first = answers[self.answers - 2] + 1 if self.answers > 1 else 0
                if answer.get("ev") == "layout":
                    answer["found"] = [json.loads(line) for line in lines[first:at]]
                return answer
            time.sleep(0.02)
        raise AssertionError("the robot did not answer %r within %s s" % (args, timeout))

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class SetupWindow:
    """OndakStageSetup.exe (the one beside `dll`) in `prefix`, and the robot on its window."""

    def __init__(self, prefix, dll, robot_program):
        exe = os.path.join(os.path.dirname(os.path.abspath(dll)), "OndakStageSetup.exe")
        with open(os.path.join(prefix.logs, "window.out"), "w") as out, open(
            os.path.join(prefix.logs, "window.err"), "w"
        ) as err:
            self.proc = subprocess.Popen(
                ["wine", exe], env=prefix.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err
            )
        self.robot = Robot(prefix, robot_program)
        found = self.robot("window", TITLE, WAIT * 1000)
        if not found["ok"]:
            self.close()
            raise AssertionError("the window did not appear: %s" % found)
        self.title = found["title"]

    def __call__(self, *args, **kwargs):
        return self.robot(*args, **kwargs)

    def text(self, name):
        return self.robot("text", ID[name])

    def wait_text(self, name, predicate, timeout=WAIT):
        """The control's text once `predicate` holds for it; AssertionError after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            answer = self.text(name)
            if answer["ok"] and predicate(answer["text"]):
                return answer["text"]
            if time.monotonic() > deadline:
                raise AssertionError("%s did not come to the text wanted: %r" % (name, answer))
            time.sleep(0.1)

    def close(self):
        try:
            self.robot("close")
            self.proc.wait(timeout=WAIT)
        except (subprocess.TimeoutExpired, AssertionError):
            self.proc.kill()
            self.proc.wait()
        self.robot.close()


class SimLog:
    """The lines a simulator received, from its --log file."""

    def __init__(self, path):
        self.path = path

    def entries(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def received(self):
        return [e["text"] for e in self.entries() if e.get("dir") == "rx"]
