#!/usr/bin/env bash
# Builds both presets and runs every test suite: native unit tests (ASan+UBSan),
# the Wine end-to-end tests through the real Ondak.dll, and a short fuzzing smoke.
# FUZZ_SECONDS (default 20) sets the time of each fuzz target; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset win32
cmake --build --preset win32
ctest --preset win32

if [ "${FUZZ_SECONDS:-20}" != "0" ] && [ -x fuzz/run-fuzzers.sh ]; then
    fuzz/run-fuzzers.sh "${FUZZ_SECONDS:-20}"
fi
echo "run-tests: all suites passed"
