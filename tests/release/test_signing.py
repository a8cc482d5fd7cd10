#!/usr/bin/env python3
"""Signing the release: with a throwaway self-signed code-signing certificate given by
ONDAK_SIGN_CERT / ONDAK_SIGN_KEY, CPack signs Ondak.dll, stagecheck.exe, the MSI's
custom-action DLL and the MSI; osslsigncode verifies them against it, and a one-byte
change is reported. Without the two variables the packages are unsigned and the build
says so. With ONDAK_SIGN_TIMESTAMP_URL, every signature is time-stamped by that RFC 3161
service (here a local one, answered by openssl ts); without it the build says that the
signatures end with the certificate."""
import hashlib
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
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


def make_certificate(folder, name, subject, usage):
    """A throwaway self-signed certificate and its key: (cert, key) paths."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + "-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2"]
        + ["-keyout", key, "-out", cert, "-subj", subject]
        + ["-addext", "keyUsage=critical,digitalSignature", "-addext", usage],
        check=True,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    return cert, key


class TimeStampService:
    """An RFC 3161 time-stamp service on 127.0.0.1: each request answered by openssl ts
    with a certificate of its own (self.cert)."""

    def __init__(self, folder):
        self.cert, key = make_certificate(
            folder, "tsa", "/CN=Ondak test time-stamps", "extendedKeyUsage=critical,timeStamping"
        )
        serial = os.path.join(folder, "tsa-serial")
        with open(serial, "w") as f:
            f.write("01\n")
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write(
                "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
                "serial = %s\nsigner_cert = %s\nsigner_key = %s\nsigner_digest = sha256\n"
                "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                "ess_cert_id_alg = sha256\n" % (serial, self.cert, key)
            )
        self.requests = 0
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory(dir=folder) as work:
                    q, r = os.path.join(work, "query"), os.path.join(work, "reply")
                    with open(q, "wb") as f:
                        f.write(query)
                    subprocess.run(
                        ["openssl", "ts", "-reply", "-config", config, "-queryfile", q]
                        + ["-out", r],
                        check=True,
                        stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL,
                    )
                    with open(r, "rb") as f:
                        reply = f.read()
                service.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def custom_actions(msi, folder):
    """The MSI's custom-action DLL, as msiinfo export writes the Binary table's stream."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(
        ["msiinfo", "export", msi, "Binary"], check=True, cwd=folder, stdout=subprocess.DEVNULL
    )
    return os.path.join(folder, "Binary", "Binary.OndakSettingsActions")


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        a = kit.ARGS
        cls.scratch = tempfile.mkdtemp(prefix="ondak-sign-")
        cls.cert, cls.key = make_certificate(
            cls.scratch, "cert", "/CN=Ondak test signing", "extendedKeyUsage=codeSigning"
        )
        env = dict(os.environ, ONDAK_SIGN_CERT=cls.cert, ONDAK_SIGN_KEY=cls.key)
        env.pop("ONDAK_SIGN_TIMESTAMP_URL", None)
        cls.dist, cls.log = kit.run_cpack(
            a.build, os.path.join(cls.scratch, "out"), env=env, cpack=a.cpack
        )
        name = kit.package_name(a.build)
        cls.msi = os.path.join(cls.dist, name + ".msi")
        cls.root = kit.extract_zip(
            os.path.join(cls.dist, name + ".zip"), os.path.join(cls.scratch, "zip")
        )
        cls.epoch = int(kit.cpack_config(a.build)["CPACK_ONDAK_SOURCE_DATE_EPOCH"])
        cls.actions = custom_actions(cls.msi, os.path.join(cls.scratch, "msi"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def signed_files(self):
        return [
            os.path.join(self.root, "Ondak.dll"),
            os.path.join(self.root, "stagecheck.exe"),
            self.actions,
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
        self.assertIn("ondak_msi_actions.dll: signed with", self.log)
        self.assertIn(
            "not time-stamped: the signature ends with the certificate "
            "(ONDAK_SIGN_TIMESTAMP_URL names a time-stamp service)",
            self.log,
        )

    def test_time_stamped_by_the_service_given(self):
        service = TimeStampService(self.scratch)
        self.addCleanup(service.stop)
        env = dict(
            os.environ,
            ONDAK_SIGN_CERT=self.cert,
            ONDAK_SIGN_KEY=self.key,
            ONDAK_SIGN_TIMESTAMP_URL=service.url,
        )
        out = os.path.join(self.scratch, "stamped")
        dist, log = kit.run_cpack(kit.ARGS.build, out, env=env, cpack=kit.ARGS.cpack)
        name = kit.package_name(kit.ARGS.build)
        root = kit.extract_zip(os.path.join(dist, name + ".zip"), os.path.join(out, "zip"))
        msi = os.path.join(dist, name + ".msi")
        files = [os.path.join(root, "Ondak.dll"), os.path.join(root, "stagecheck.exe")]
        files += [custom_actions(msi, os.path.join(out, "msi")), msi]
        for path in files:
            with self.subTest(os.path.basename(path)):
                proc = subprocess.run(
                    ["osslsigncode", "verify", "-CAfile", self.cert]
                    + ["-TSA-CAfile", service.cert, "-in", path],
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                )
                self.assertEqual(proc.returncode, 0, proc.stdout)
                self.assertIn("Signature verification: ok", proc.stdout)
                self.assertIn("Timestamp Server Signature verification: ok", proc.stdout)
        self.assertGreaterEqual(service.requests, len(files))
        self.assertIn("time-stamped by " + service.url, log)
        self.assertNotIn("not time-stamped", log)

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
