#!/usr/bin/env bash
# Builds and runs the benchmarks (release): scripts/run-bench.sh [benchmark flags]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF -DTVLO_BENCH=ON >/dev/null
ninja -C "$build" bench >/dev/null
exec "$build/bench/bench" "$@"
