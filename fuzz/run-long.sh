#!/usr/bin/env bash
# A longer fuzzing run of every target (or of those named), one after the
# other, with the regression build of run-regression.sh:
#   fuzz/run-long.sh [seconds per target, default 600] [target...]
# Each target keeps what it finds in build/fuzz/long/<target>; copy inputs
# worth keeping (small ones that reach new code, or a crash once fixed) into
# fuzz/corpus/<target>.
set -euo pipefail
seconds="${1:-600}"
shift || true
targets=("$@")
. "$(dirname "${BASH_SOURCE[0]}")/build.sh"
[ ${#targets[@]} -eq 0 ] && targets=("${fuzz_targets[@]}")
for t in "${targets[@]}"; do
    mkdir -p "$build/long/$t"
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" "$build/long/$t" "$top/fuzz/corpus/$t" 2>&1 \
        | tee "$build/$t-long.log" | grep -E "^stat::number_of_executed_units|ERROR|property" || true
done
