#!/usr/bin/env python3
"""md2txt, which turns the user docs into the package's CRLF text: links, pictures,
tables, code blocks and the version placeholder, on a small doc of each."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MD2TXT = os.path.join(HERE, "..", "..", "packaging", "md2txt.py")

DOC = """# Title

See [the settings](configuration.md#keys), [above](#title) and [the site](https://example.org).
**Bold** and `code` lose their marks; ![The box](boxes/one.png) is named.

| Key | Default |
|---|---|
| `name` | `COM1` |
| `home on startup` | `if necessary` |

```
msiexec /i Ondak-Stage-<version>-win32.msi
```
"""

EXPECTED = """Title
=====

See the settings (configuration.txt), above and the site (https://example.org).
Bold and code lose their marks; [picture boxes\\one.png: The box] is named.

Key              Default
---------------  ------------
name             COM1
home on startup  if necessary

    msiexec /i Ondak-Stage-9.8.7-win32.msi
"""


class Md2Txt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ondak-md2txt-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.makedirs(os.path.join(self.dir, "docs", "boxes"))
        with open(os.path.join(self.dir, "docs", "guide.md"), "w") as f:
            f.write(DOC)

    def convert(self, out, *docs):
        return subprocess.run(
            [sys.executable, MD2TXT, "9.8.7", out] + list(docs),
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )

    def test_text_with_crlf_and_its_pictures(self):
        with open(os.path.join(self.dir, "docs", "boxes", "one.png"), "wb") as f:
            f.write(b"\x89PNG picture")
        out = os.path.join(self.dir, "out")
        os.makedirs(os.path.join(out, "stale"))  # from an earlier run: goes
        proc = self.convert(out, os.path.join(self.dir, "docs", "guide.md"))
        self.assertEqual(proc.returncode, 0, proc.stdout)
        with open(os.path.join(out, "guide.txt"), "rb") as f:
            self.assertEqual(f.read(), EXPECTED.replace("\n", "\r\n").encode())
        with open(os.path.join(out, "boxes", "one.png"), "rb") as f:
            self.assertEqual(f.read(), b"\x89PNG picture")
        self.assertEqual(sorted(os.listdir(out)), ["boxes", "guide.txt"])

    def test_missing_picture_fails_the_build(self):
        proc = self.convert(
            os.path.join(self.dir, "out"), os.path.join(self.dir, "docs", "guide.md")
        )
        self.assertNotEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
