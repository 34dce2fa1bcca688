#!/usr/bin/env bash
# Builds and runs the benchmarks (release): scripts/run-bench.sh [--std] [benchmark flags]
# --std runs bench-std: the standard sides without the replaced operator new.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
target=bench
if [ "${1:-}" = --std ]; then
  target=bench-std
  shift
fi
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF -DTVLO_BENCH=ON >/dev/null
ninja -C "$build" "$target" >/dev/null
exec "$build/bench/$target" "$@"
