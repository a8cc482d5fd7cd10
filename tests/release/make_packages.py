#!/usr/bin/env python3
"""Makes the release packages with CPack into --out (dist/ and cpack.log there), for the
release tests that look at them. The source's own dist/ is left alone."""
import argparse
import os
import shutil

import releasekit as kit

p = argparse.ArgumentParser()
p.add_argument("--build", required=True)
p.add_argument("--out", required=True)
p.add_argument("--cpack", default="cpack")
a = p.parse_args()
shutil.rmtree(a.out, ignore_errors=True)
env = dict(os.environ)
env.pop("ONDAK_SIGN_CERT", None)
env.pop("ONDAK_SIGN_KEY", None)
_, log = kit.run_cpack(a.build, a.out, env=env, cpack=a.cpack)
with open(os.path.join(a.out, "cpack.log"), "w") as f:
    f.write(log)
print(log)
