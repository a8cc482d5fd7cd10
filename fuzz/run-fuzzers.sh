#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each one for SECONDS (default
# 60) on a scratch copy of its committed seed corpus, with its dictionary. Fails when
# any target finds a crash, a leak, a time-out or a broken check; the input that did it
# is kept under <build dir>/fuzz-findings/<target>/.
#
#   fuzz/run-fuzzers.sh [SECONDS]
#   ONDAK_FUZZ_BUILD_DIR=/tmp/build-fuzz fuzz/run-fuzzers.sh 20
#   ONDAK_FUZZ_TARGETS="decode_reply exports" fuzz/run-fuzzers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${ONDAK_FUZZ_BUILD_DIR:-build/fuzz}"
targets=(${ONDAK_FUZZ_TARGETS:-decode_reply receive_line load_settings exports})

cmake --preset fuzz -B "$build" > /dev/null
cmake --build "$build" --target ondak_fuzzers -j8

scratch="$(mktemp -d "${TMPDIR:-/tmp}/ondak-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
findings="$build/fuzz-findings"

failed=()
for target in "${targets[@]}"; do
    corpus="$scratch/$target"
    mkdir -p "$corpus" "$findings/$target"
    if [ -d "fuzz/corpus/$target" ]; then cp fuzz/corpus/"$target"/* "$corpus"/ 2> /dev/null || true; fi
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$findings/$target/")
    if [ -f "fuzz/dict/$target.dict" ]; then options+=(-dict="fuzz/dict/$target.dict"); fi
    log="$findings/$target.log"
    echo "fuzz: $target for ${seconds}s"
    if "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" > "$log" 2>&1; then
        grep -E '^#[0-9]+.*DONE' "$log" | tail -1 || true
    else
        echo "fuzz: $target FAILED; the input is in $findings/$target/, the log in $log" >&2
        grep -E 'check failed|ERROR:|runtime error|SUMMARY' "$log" | head -5 >&2 || true
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: findings in ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: no findings"
