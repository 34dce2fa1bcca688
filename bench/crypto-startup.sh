#!/usr/bin/env bash
# Start-up cost of the tool beside a minimal C program that links the same
# libcrypto and starts it the same way: both run as whole processes, side by
# side, under hyperfine; prints the ratio of the medians (tool / minimal) of
# each round and the median of those ratios.
#   bench/crypto-startup.sh [runs per round] [rounds]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
runs="${1:-100}"
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF -DTVLO_BENCH=ON >/dev/null
ninja -C "$build" tvlokeytool >/dev/null
tool="$build/tvlokeytool"
minimal="$build/crypto-startup-minimal"
cc -O2 -Wall -Wextra -Werror -o "$minimal" "$top/bench/CryptoStartupMinimal.c" -lcrypto

# Both must print the same help before they are timed.
if ! cmp -s <("$tool" --help) <("$minimal" --help); then
    echo "the two programs print different texts" >&2
    exit 1
fi

# hyperfine runs all runs of one command before the next, so the machine's
# load can favour either side: several rounds, the order swapped each time.
rounds="${2:-20}"
csv="$(mktemp)"
trap 'rm -f "$csv"' EXIT
ratios=()
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        order=("tvlokeytool --help" "$tool --help" "minimal libcrypto start" "$minimal --help")
    else
        order=("minimal libcrypto start" "$minimal --help" "tvlokeytool --help" "$tool --help")
    fi
    hyperfine -N --warmup 10 --runs "$runs" --export-csv "$csv" -n "${order[0]}" "${order[1]}" -n "${order[2]}" "${order[3]}" \
        2>/dev/null | grep -E "^Benchmark|Time \(mean"
    # Columns: command,mean,stddev,median,user,system,min,max (seconds).
    ratio="$(awk -F, 'NR > 1 { if ($1 ~ /^tvlokeytool/) tool = $4; else minimal = $4 }
        END { printf "%.3f", tool / minimal }' "$csv")"
    awk -F, 'NR > 1 { printf "  median %s: %.3f ms\n", $1, $4 * 1000 }' "$csv"
    echo "round $round: ratio of the medians (tool / minimal) $ratio"
    ratios+=("$ratio")
done
printf "%s\n" "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "median ratio over %d rounds: %.3f\n", NR, m }'
