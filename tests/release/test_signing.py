#!/usr/bin/env python3
"""Signing the release: with a throwaway self-signed code-signing certificate given by
ONDAK_SIGN_CERT / ONDAK_SIGN_KEY, CPack signs Ondak.dll, stagecheck.exe and the MSI;
osslsigncode verifies them against it, and a one-byte change is reported. Without the two
variables the packages are unsigned and the build says so."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import releasekit as kit


def verify(path, ca):
    proc = subprocess.run(
        ["osslsigncode", "verify", "-CAfile", ca, "-in", path],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    return proc.returncode, proc.stdout


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = kit.ARGS
        cls.scratch = tempfile.mkdtemp(prefix="ondak-sign-")
        cls.cert = os.path.join(cls.scratch, "cert.pem")
        cls.key = os.path.join(cls.scratch, "key.pem")
        subprocess.run(
            [
                "openssl",
                "req",
                "-x509",
                "-newkey",
                "rsa:2048",
                "-nodes",
                "-days",
                "2",
                "-keyout",
                cls.key,
                "-out",
                cls.cert,
                "-subj",
                "/CN=Ondak test signing",
                "-addext",
                "keyUsage=critical,digitalSignature",
                "-addext",
                "extendedKeyUsage=codeSigning",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        env = dict(os.environ, ONDAK_SIGN_CERT=cls.cert, ONDAK_SIGN_KEY=cls.key)
        cls.dist, cls.log = kit.run_cpack(
            a.build, os.path.join(cls.scratch, "out"), env=env, cpack=a.cpack
        )
        name = kit.package_name(a.build)
        cls.msi = os.path.join(cls.dist, name + ".msi")
        cls.root = kit.extract_zip(
            os.path.join(cls.dist, name + ".zip"), os.path.join(cls.scratch, "zip")
        )
        cls.epoch = int(kit.cpack_config(a.build)["CPACK_ONDAK_SOURCE_DATE_EPOCH"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def signed_files(self):
        return [
            os.path.join(self.root, "Ondak.dll"),
            os.path.join(self.root, "stagecheck.exe"),
            self.msi,
        ]

    def test_every_binary_verifies_with_the_commit_as_signing_time(self):
        t = time.gmtime(self.epoch)
        stamp = "%s %2d %s" % (time.strftime("%b", t), t.tm_mday, time.strftime("%H:%M:%S %Y", t))
        for path in self.signed_files():
            with self.subTest(os.path.basename(path)):
                status, out = verify(path, self.cert)
                self.assertEqual(status, 0, out)
                self.assertIn("Signature verification: ok", out)
                self.assertIn("Signing time: " + stamp, out)
        self.assertIn("signed with", self.log)

    def test_sums_are_of_the_signed_files(self):
        with open(os.path.join(self.root, "SHA256SUMS.txt")) as f:
            sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
        for name in ("Ondak.dll", "stagecheck.exe"):
            with open(os.path.join(self.root, name), "rb") as f:
                self.assertEqual(sums[name], hashlib.sha256(f.read()).hexdigest())
            with open(os.path.join(kit.ARGS.build, name), "rb") as f:
                self.assertNotEqual(
                    sums[name], hashlib.sha256(f.read()).hexdigest(), name + " was not signed"
                )

    def test_one_changed_byte_is_reported(self):
        for path in self.signed_files():
            with self.subTest(os.path.basename(path)):
                changed = os.path.join(self.scratch, "changed-" + os.path.basename(path))
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                data[len(data) // 3] ^= 0x01
                with open(changed, "wb") as f:
                    f.write(data)
                status, out = verify(changed, self.cert)
                self.assertNotEqual(status, 0, out)
                self.assertNotIn("Signature verification: ok", out)

    def test_unsigned_without_a_certificate(self):
        with open(os.path.join(os.path.dirname(kit.ARGS.dist), "cpack.log")) as f:
            self.assertIn("unsigned (no ONDAK_SIGN_CERT / ONDAK_SIGN_KEY given)", f.read())
        name = kit.package_name(kit.ARGS.build)
        status, out = verify(os.path.join(kit.ARGS.dist, name + ".msi"), self.cert)
        self.assertNotEqual(status, 0, out)


if __name__ == "__main__":
    kit.main()
