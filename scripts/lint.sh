#!/usr/bin/env bash
# House rules: the C++ clang-format clean and the driver's code clang-tidy clean; the
# Python tools and suites black-formatted and flake8 clean (settings in pyproject.toml
# and .flake8).
# Usage: scripts/lint.sh BUILD_DIR   (a native build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

mapfile -t cxx < <(git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/')
clang-format --dry-run -Werror "${cxx[@]}"

mapfile -t tidy < <(git ls-files 'common/*.cpp' 'config/*.cpp' 'link/*.cpp' 'driver/*.cpp' \
                                 'platform/fake/*.cpp')
# Every finding is an error (.clang-tidy: WarningsAsErrors).
if ! out=$(clang-tidy -p "$build" --quiet "${tidy[@]}" 2>&1); then
    printf '%s\n' "$out" | grep -v 'warnings generated'
    exit 1
fi
# The Python: every tracked .py file and the scripts whose first line names python3.
py=()
while IFS= read -r f; do
    if [[ $f == *.py ]] || head -n 1 "$f" | grep -q '^#!.*python3'; then py+=("$f"); fi
done < <(git ls-files | grep -v '^fuzz/corpus/')
black --check --quiet "${py[@]}"
flake8 "${py[@]}"
echo "lint: clean"
