#!/usr/bin/env python3
"""md2txt, which turns the user docs into the package's text for Notepad: links, pictures,
tables, code blocks, lines joined and wrapped, the byte-order mark, the version
placeholder and the start-here file, on a small doc of each."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MD2TXT = os.path.join(HERE, "..", "..", "packaging", "md2txt.py")

DOC = """# Title

See [the settings](configuration.md#keys), [above](#title), [the simulator](simulator.md) and
[the site](https://example.org). **Bold** and `code` lose their marks; a code span `broken
across lines` and [a link across
lines](configuration.md) go whole; ![The box](boxes/one.png) is named.

## A list

- an item long enough to be wrapped at the hundredth column of the page, where Notepad shows all
  of it without scrolling to the right
- see [configuration.md](configuration.md), see [keys](configuration.md#keys)

| Key | Default | What it means |
|---|---|---|
| `name` | `COM1` | the serial port that the driver opens, as Windows names it: COM1 to COM256 |
| `home on startup` | `if necessary` | whether the driver homes the stage when it opens |

```
msiexec /i Ondak-Stage-<version>-win32.msi
a line of program output that goes on and on, longer than the page is wide, so it goes on below it
```
"""

EXPECTED = """Title
=====

See "the settings" in configuration.txt, above, the simulator and the site (https://example.org).
Bold and code lose their marks; a code span broken across lines and a link across lines (see
configuration.txt) go whole; [picture boxes\\one.png: The box] is named.

A list
------

- an item long enough to be wrapped at the hundredth column of the page, where Notepad shows all of
  it without scrolling to the right
- see configuration.txt, see "keys" in configuration.txt

Key              Default       What it means
---------------  ------------  ---------------------------------------------------------------------
name             COM1          the serial port that the driver opens, as Windows names it: COM1 to
                               COM256
home on startup  if necessary  whether the driver homes the stage when it opens

    msiexec /i Ondak-Stage-9.8.7-win32.msi
    a line of program output that goes on and on, longer than the page is wide, so it goes on below
        it
"""

README = """# Start here

Read [configuration.md](../docs/configuration.md) first.
"""


class Md2Txt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ondak-md2txt-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.makedirs(os.path.join(self.dir, "docs", "boxes"))
        for name, text in (
            ("guide.md", DOC),
            ("configuration.md", "# Keys\n"),
            ("start.md", README),
        ):
            with open(os.path.join(self.dir, "docs", name), "w") as f:
                f.write(text)

    def convert(self, out, *docs):
        return subprocess.run(
            [sys.executable, MD2TXT, "9.8.7", out, "--readme", self.doc("start.md")] + list(docs),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )

    def doc(self, name):
        return os.path.join(self.dir, "docs", name)

    def test_text_for_notepad_and_its_pictures(self):
        with open(os.path.join(self.dir, "docs", "boxes", "one.png"), "wb") as f:
            f.write(b"\x89PNG picture")
        out = os.path.join(self.dir, "out")
        os.makedirs(os.path.join(out, "stale"))  # from an earlier run: goes
        proc = self.convert(out, self.doc("guide.md"), self.doc("configuration.md"))
        self.assertEqual(proc.returncode, 0, proc.stdout)
        docs = os.path.join(out, "Ondak docs")
        with open(os.path.join(docs, "guide.txt"), "rb") as f:
            self.assertEqual(f.read(), b"\xef\xbb\xbf" + EXPECTED.replace("\n", "\r\n").encode())
        with open(os.path.join(docs, "boxes", "one.png"), "rb") as f:
            self.assertEqual(f.read(), b"\x89PNG picture")
        self.assertEqual(sorted(os.listdir(out)), ["Ondak docs", "README.txt"])
        self.assertEqual(sorted(os.listdir(docs)), ["boxes", "configuration.txt", "guide.txt"])
        # The start-here file is beside the docs' folder: its links point into it.
        with open(os.path.join(out, "README.txt"), encoding="utf-8-sig") as f:
            self.assertIn("Read Ondak docs\\configuration.txt first.", f.read())

    def test_missing_picture_fails_the_build(self):
        proc = self.convert(os.path.join(self.dir, "out"), self.doc("guide.md"))
        self.assertNotEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
