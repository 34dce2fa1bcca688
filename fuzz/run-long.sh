#!/usr/bin/env bash
# A longer fuzzing run of every target (or of those named), one after the
# other, with the regression build of run-regression.sh:
#   fuzz/run-long.sh [seconds per target, default 600] [target...]
# Each target keeps what it finds in build/fuzz/long/<target>; copy inputs
# worth keeping (small ones that reach new code, or a crash once fixed) into
# fuzz/corpus/<target>.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(cmdline stringparser format quotedprintable csv interpolate regex ipaddress
    emailaddress numerictime subject inputbuffer resolver)
build="$top/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$top/fuzz" -B "$build" -G Ninja >/dev/null
ninja -C "$build" >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
    mkdir -p "$build/long/$t"
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/long/$t" "$top/fuzz/corpus/$t" 2>&1 \
        | tee "$build/$t-long.log" | grep -E "^stat::number_of_executed_units|ERROR|property" || true
done
