"""Shared pieces of the release tests: the build's version and package settings, making
the packages with CPack into a folder of the test's own, and unpacking them."""
import argparse
import os
import re
import subprocess
import sys
import unittest
import zipfile

ARGS = None


def parse_args(extra=()):
    """--build (the win32 build folder), --source, --dist (packages made by CPack);
    the rest goes to unittest."""
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--dist")
    p.add_argument("--cpack", default="cpack")
    p.add_argument("--keep", action="store_true", help="keep scratch folders")
    for name, kw in extra:
        p.add_argument(name, **kw)
    ARGS, rest = p.parse_known_args()
    return [sys.argv[0]] + rest


def main(extra=()):
    unittest.main(argv=parse_args(extra), verbosity=2)


def version_header(build):
    """The defines of ondak/version.h: {"ONDAK_VERSION_TEXT": "1.1.0", ...}."""
    path = os.path.join(build, "generated", "ondak", "version.h")
    with open(path) as f:
        return {
            m.group(1): m.group(2).strip('"')
            for m in re.finditer(r"^#define (ONDAK_\w+) (.+)$", f.read(), re.M)
        }


def cpack_config(build):
    """The plain set(CPACK_... "value") lines of the build's CPackConfig.cmake."""
    with open(os.path.join(build, "CPackConfig.cmake")) as f:
        return dict(re.findall(r'^set\((CPACK_\w+) "([^"]*)"\)$', f.read(), re.M))


def package_name(build):
    return cpack_config(build)["CPACK_PACKAGE_FILE_NAME"]


def run_cpack(build, out_dir, env=None, cpack="cpack"):
    """Makes the ZIP and the MSI into `out_dir`/dist, staging in `out_dir` (not in the
    build folder, so that a `package` run at the same time is not disturbed)."""
    build, out_dir = os.path.abspath(build), os.path.abspath(out_dir)
    dist = os.path.join(out_dir, "dist")
    # First the build: a commit since the last one configures again (the date of the
    # commit is in the binaries), which CPack's own pre-install step would do only after
    # it has read the old package settings.
    proc = subprocess.run(
        ["cmake", "--build", build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
    )
    if proc.returncode != 0:
        raise RuntimeError("the build failed:\n" + proc.stdout[-4000:])
    proc = subprocess.run(
        [
            cpack,
            "--config",
            os.path.join(build, "CPackConfig.cmake"),
            "-B",
            out_dir,
            "-D",
            "CPACK_OUTPUT_FILE_PREFIX=" + dist,
        ],
        cwd=build,
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    if proc.returncode != 0:
        raise RuntimeError("cpack failed:\n" + proc.stdout)
    return dist, proc.stdout


def extract_zip(path, dest):
    """Unpacks the ZIP; returns the folder inside it that holds the files."""
    with zipfile.ZipFile(path) as z:
        z.extractall(dest)
    (top,) = os.listdir(dest)
    return os.path.join(dest, top)


def tree(root):
    """{relative path with '/': bytes} of every file below root."""
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, root).replace(os.sep, "/")] = f.read()
    return files


def make_msi(source, build, staging, version, output):
    """An MSI of `version` from the files in `staging`, made as the release makes its own."""
    h = version_header(build)
    c = cpack_config(build)
    argv = [
        "cmake",
        "-DONDAK_MSI_STAGING=" + staging,
        "-DONDAK_MSI_EXCLUDE=SHA256SUMS.txt",
        "-DONDAK_MSI_OUTPUT=" + output,
        "-DONDAK_MSI_VERSION=" + version,
        "-DONDAK_SOURCE_DATE_EPOCH=" + c["CPACK_ONDAK_SOURCE_DATE_EPOCH"],
        "-DONDAK_PRODUCT=" + h["ONDAK_PRODUCT_TEXT"],
        "-DONDAK_COMPANY=" + h["ONDAK_COMPANY_TEXT"],
        "-DONDAK_INSTALL_FOLDER=" + c["CPACK_ONDAK_INSTALL_FOLDER"],
        "-DONDAK_MSI_ACTIONS=" + c["CPACK_ONDAK_MSI_ACTIONS"],
        "-P",
        os.path.join(source, "packaging", "make_msi.cmake"),
    ]
    env = dict(os.environ)
    env.pop("ONDAK_SIGN_CERT", None)
    env.pop("ONDAK_SIGN_KEY", None)
    env.pop("ONDAK_SIGN_TIMESTAMP_URL", None)
    subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL)
