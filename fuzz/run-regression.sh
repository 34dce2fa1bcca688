#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan), runs each over its
# committed corpus as a regression test, then fuzzes each for a few seconds.
#   fuzz/run-regression.sh [seconds per target, default 6]
# New inputs of the short runs go to a scratch directory, never into the
# corpus; a crash leaves its input in build/fuzz/artifacts and fails the run.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds="${1:-6}"
build="$top/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$top/fuzz" -B "$build" -G Ninja >/dev/null
ninja -C "$build" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
artifacts="$build/artifacts"
scratch="$build/scratch"
mkdir -p "$artifacts"

targets=(cmdline stringparser format quotedprintable csv interpolate regex ipaddress emailaddress numerictime
    subject inputbuffer resolver)
failed=0
for t in "${targets[@]}"; do
    corpus="$top/fuzz/corpus/$t"
    if ! "$build/fuzz_$t" -runs=0 -artifact_prefix="$artifacts/$t-" "$corpus" >"$build/$t-regression.log" 2>&1; then
        echo "fuzz_$t: corpus regression FAILED (see $build/$t-regression.log)" >&2
        failed=1
        continue
    fi
    rm -rf "$scratch/$t"
    mkdir -p "$scratch/$t"
    if ! "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "$scratch/$t" "$corpus" >"$build/$t-fuzz.log" 2>&1; then
        echo "fuzz_$t: short run FAILED (see $build/$t-fuzz.log)" >&2
        failed=1
        continue
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t-fuzz.log")"
    echo "fuzz_$t: corpus passed, ${runs:-?} executions in ${seconds}s"
done
exit "$failed"
