"""A private X server (Xvfb) for Windows programs that show windows under Wine, and the X
queries on it: find a window by its title, bring it to the front, press keys in it, grab
its picture. Needs Xvfb (Debian: xvfb), xdotool, x11-apps (xwd) and netpbm for pictures.

There is no window manager: Wine draws the title bars itself. Give the display to the
prefix before its server starts (set DISPLAY in the prefix's environment, then boot), or
the windows never reach it. Standard library only.
"""

import os
import re
import select
import subprocess
import time

WAIT = 30  # seconds for any one step: the server to start, a window to appear or go


class DisplayError(RuntimeError):
    pass


def without_window_manager(prefix):
    """Sets up a booted winekit prefix for a display with no window manager: Wine draws
    the title bars itself, and takes the X input focus as a sign to bring a window to the
    front (see VirtualDisplay.to_front)."""
    x11 = "HKCU\\Software\\Wine\\X11 Driver"
    prefix.reg_add(x11, "Decorated", "N")
    prefix.reg_add(x11, "UseTakeFocus", "N")


class VirtualDisplay:
    """Xvfb on the first free display number; `name` is its DISPLAY (":N")."""

    def __init__(self, log_dir, screen="1024x768x24"):
        self.log_dir = log_dir
        self.screen = screen
        self.proc = None
        self.name = None

    def start(self):
        read, write = os.pipe()
        with open(os.path.join(self.log_dir, "xvfb.log"), "w") as out:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", self.screen, "-nolisten", "tcp"],
                pass_fds=(write,),
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=out,
            )
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read], [], [], left)[0]:
                break
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop()
            raise DisplayError("Xvfb did not start (log in %s)" % self.log_dir)
        self.name = ":" + number.decode().strip()
        return self.name

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    # -- X queries on this display

    def ask(self, argv):
        """An X program's result on this display, whatever its exit status."""
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(argv, env=env, capture_output=True, timeout=WAIT)

    def run(self, argv, data=None):
        """The output of an X program (or a filter of `data`) that must succeed."""
        env = dict(os.environ, DISPLAY=self.name)
        given = {"stdin": subprocess.DEVNULL} if data is None else {"input": data}
        r = subprocess.run(argv, env=env, capture_output=True, timeout=WAIT, **given)
        if r.returncode != 0:
            raise DisplayError(
                "%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace"))
            )
        return r.stdout

    def windows(self, title, pattern=None):
        """The visible windows whose title is exactly `title` (or matches the regular
        expression `pattern`), oldest first."""
        pattern = pattern or "^" + re.escape(title) + "$"
        found = self.ask(["xdotool", "search", "--onlyvisible", "--name", pattern])
        return sorted((w.decode() for w in found.stdout.split()), key=int)

    def window(self, title, timeout=WAIT, gone=None):
        """The window titled `title`, once it is on screen; `gone` a process whose end
        means that it will never come."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.windows(title)
            if ids:
                return ids[0]
            if gone is not None and gone.poll() is not None:
                break
            time.sleep(0.1)
        raise DisplayError("no window titled %r appeared within %s s" % (title, timeout))

    def to_front(self, window):
        """Makes the window the active one in front, as it is on a PC, title bar and all.

        Wine makes a new window the active window of its thread but not the foreground
        window, as there is no window manager to hand out the focus, and paints its title
        bar as inactive. Giving it the X focus makes it the foreground window but does not
        repaint it, since it is active already; taking the focus away (to the root window)
        and giving it back activates it afresh, and it paints itself as the window in
        front."""
        root = self.run(["xdotool", "search", "--maxdepth", "0", "--name", ""]).split()
        if not root:
            raise DisplayError("xdotool does not find the root window")
        for target in (window, root[0].decode(), window):
            self.run(["xdotool", "windowfocus", "--sync", target])
            time.sleep(0.2)

    def keys(self, window, *keys):
        """Presses keys (xdotool's names: Return, Tab, alt+n, ...) in the focused window."""
        self.ask(["xdotool", "windowfocus", "--sync", window])
        for key in keys:
            self.run(["xdotool", "key", "--window", window, key])
            time.sleep(0.2)

    def close_with(self, window, key):
        """Presses a key that closes the window (the key's release may find it gone
        already) and waits until it has gone."""
        self.ask(["xdotool", "windowfocus", "--sync", window])
        self.ask(["xdotool", "key", "--window", window, key])
        self.wait_gone(window)

    def type(self, window, text):
        self.ask(["xdotool", "windowfocus", "--sync", window])
        self.run(["xdotool", "type", "--window", window, "--delay", "30", text])

    def is_shown(self, window):
        info = self.ask(["xwininfo", "-id", window])
        return info.returncode == 0 and b"IsViewable" in info.stdout

    def wait_gone(self, window, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.is_shown(window):
                return
            time.sleep(0.1)
        raise DisplayError("window %s still on screen after %s s" % (window, timeout))

    def grab(self, window, png, colours=64):
        """The window's picture as a palette PNG; refuses a window painted as inactive
        (its title bar grey), which is not how it shows on a PC."""
        data = self.run(["xwdtopnm"], self.run(["xwd", "-id", window, "-silent"]))
        corner = self.run(
            ["pnmcut", "-left", "4", "-top", "10", "-width", "1", "-height", "1"], data
        )
        red, green, blue = self.run(["pnmtoplainpnm"], corner).split()[-3:]
        if red == green == blue:
            raise DisplayError("the window did not come to the front: its title bar is grey")
        for step in (["pnmquant", str(colours)], ["pnmtopng", "-compression", "9"]):
            data = self.run(step, data)
        with open(png, "wb") as f:
            f.write(data)
