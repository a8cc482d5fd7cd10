#!/usr/bin/env bash
# House rules on the driver's own code: clang-format clean and clang-tidy clean.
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
echo "lint: clean"
