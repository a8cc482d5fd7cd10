#!/usr/bin/env python3
"""The same commit built in two folders gives byte-identical Ondak.dll, stagecheck.exe,
MSI and ZIP. Each folder is a clone of the source's HEAD (uncommitted changes are not in
it), where the release's own command makes the packages:
    cmake --preset win32 && cmake --build --preset win32 --target package
"""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

import releasekit as kit


def run(argv, cwd, env):
    proc = subprocess.run(
        argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
    )
    if proc.returncode != 0:
        raise RuntimeError("%s failed in %s:\n%s" % (" ".join(argv), cwd, proc.stdout[-4000:]))
    return proc.stdout


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class TwoFolders(unittest.TestCase):
    def test_two_clones_give_identical_binaries_and_packages(self):
        source = os.path.abspath(kit.ARGS.source)
        head = run(["git", "rev-parse", "HEAD"], source, None).strip()
        env = dict(os.environ)
        for var in ("SOURCE_DATE_EPOCH", "ONDAK_SIGN_CERT", "ONDAK_SIGN_KEY"):
            env.pop(var, None)  # the date comes from the commit; unsigned
        scratch = tempfile.mkdtemp(prefix="ondak-repro-")
        try:
            # Two folders of different depth and name length.
            folders = [os.path.join(scratch, "a"), os.path.join(scratch, "second", "src-b")]
            results = []
            for folder in folders:
                run(
                    ["git", "clone", "--quiet", "--shared", "--no-checkout", source, folder],
                    scratch,
                    env,
                )
                run(["git", "checkout", "--quiet", "--detach", head], folder, env)
                run(["cmake", "--preset", "win32"], folder, env)
                build = os.path.join(folder, "build", "win32")
                run(["cmake", "--build", "--preset", "win32", "--target", "package"], folder, env)
                name = kit.package_name(build)
                dist = os.path.join(folder, "dist")
                self.assertEqual(
                    sorted(os.listdir(dist)), [name + ".msi", name + ".zip", "SHA256SUMS.txt"]
                )
                results.append(
                    {
                        "Ondak.dll": sha256(os.path.join(build, "Ondak.dll")),
                        "stagecheck.exe": sha256(os.path.join(build, "stagecheck.exe")),
                        "msi": sha256(os.path.join(dist, name + ".msi")),
                        "zip": sha256(os.path.join(dist, name + ".zip")),
                        "sums": sha256(os.path.join(dist, "SHA256SUMS.txt")),
                    }
                )
                for binary in ("Ondak.dll", "stagecheck.exe"):
                    with open(os.path.join(build, binary), "rb") as f:
                        self.assertNotIn(folder.encode(), f.read(), "a build path in " + binary)
            self.assertEqual(results[0], results[1])
        finally:
            if kit.ARGS.keep:
                print("kept", scratch)
            else:
                shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    kit.main()
