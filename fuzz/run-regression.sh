#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan), runs each over its
# committed corpus as a regression test, then fuzzes each for a few seconds.
#   fuzz/run-regression.sh [seconds per target, default 6]
# New inputs of the short runs go to a scratch directory, never into the
# corpus; a crash leaves its input in build/fuzz/artifacts and fails the run.
set -euo pipefail
seconds="${1:-6}"
. "$(dirname "${BASH_SOURCE[0]}")/build.sh"

artifacts="$build/artifacts"
scratch="$build/scratch"
failed=0
for t in "${fuzz_targets[@]}"; do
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
