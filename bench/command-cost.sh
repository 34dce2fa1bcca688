#!/usr/bin/env bash
# The commands' fixed cost: each command of the tool beside its floor, the
# least program that gives the same result (bench/CommandFloor.c, built here),
# as whole processes under hyperfine, and prints the medians, the difference
# and the ratio (tool / floor):
#   bench/command-cost.sh [rounds] [runs per round]    (default 10 and 40)
# Each round runs every pair once with the order swapped each round, so the
# machine's load falls on both sides alike; the figures pool the runs of all
# rounds. The processes run on one processor, BENCH_CPU (default the last).
#   bench/command-cost.sh --instructions
# counts instructions under callgrind instead, which the machine's load does
# not move: each command and its floor once, less the random prime search
# (BN_generate_prime_ex2 without the generator's seeding inside it).
# TVLO_TOOL names another build of the tool to time instead of this tree's.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" hyperfine openssl python3 valgrind util-linux

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF >/dev/null
ninja -C "$build" tvlokeytool >/dev/null
tool="${TVLO_TOOL:-$build/tvlokeytool}"
floor="$build/command-floor"
cc -O2 -Wall -Wextra -Werror -o "$floor" "$top/bench/CommandFloor.c" -lcrypto

# The commands run in a memory file system, where fsync returns at once, so
# that their pairs show the fixed cost; the fsync pairs run on the disk.
work="$(mktemp -d)"
memory="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work" "$memory"' EXIT
cd "$memory"
clean="rm -f $(echo {"$work","$memory"}/{s1.a.b.pem,s1.a.b.dns,f1.pem,f1.dns})"

# The pairs: name, the tool's command, the floor's command. A 512-bit key
# shows the same fixed cost under a sixth of the prime search's noise. The
# last two pairs time what flushing the two new files to the disk adds: the
# floor's files flushed (each file, then the directory) beside the same files
# left to the kernel's write-back, and newdk on the disk beside newdk in
# memory (both through a shell that changes directory).
pairs=(
    "newdk 1024" "$tool newdk s1 a.b 1024" "$floor keygen 1024"
    "newdk 512" "$tool newdk s1 a.b 512" "$floor keygen 512"
    "newcert" "$tool newcert --subject=/CN=mail.a.b" "$floor cert mail.a.b"
    "--help" "$tool --help" "openssl version"
    "fsync" "$floor synced $work/f1" "$floor files $work/f1"
    "newdk 512, disk vs memory" "sh -c 'cd $work && exec $tool newdk s1 a.b 512'"
    "sh -c 'cd $memory && exec $tool newdk s1 a.b 512'"
)

# Both sides must work before they are timed.
for ((i = 0; i < ${#pairs[@]}; i += 3)); do
    for command in "${pairs[i + 1]}" "${pairs[i + 2]}"; do
        eval "$clean"
        if ! eval "$command" >/dev/null; then
            echo "failed: $command" >&2
            exit 1
        fi
    done
done
eval "$clean"

if [ "${1:-}" = "--instructions" ]; then
    count() {
        eval "$clean"
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.err"
        callgrind_annotate --threshold=100 --inclusive=yes "$work/cg.out" >"$work/cg.txt" 2>/dev/null
        python3 - "$work/cg.txt" <<'EOF'
import re, sys
total = prime = seed = 0
for line in open(sys.argv[1]):
    m = re.match(r"\s*([\d,]+)\s", line)
    if not m:
        continue
    n = int(m.group(1).replace(",", ""))
    if "PROGRAM TOTALS" in line: total = n
    elif ":BN_generate_prime_ex2 [" in line: prime = prime or n
    elif ":RAND_get0_private [" in line: seed = seed or n
print(total - prime + seed)
EOF
    }
    printf "%-18s %14s %14s %14s %7s\n" pair tool floor difference ratio
    for ((i = 0; i < ${#pairs[@]}; i += 3)); do
        # fsync is the kernel's and the disk's time, which callgrind does not see.
        [[ "${pairs[i]}" == *fsync* || "${pairs[i]}" == *disk* ]] && continue
        a="$(count ${pairs[i + 1]})"
        b="$(count ${pairs[i + 2]})"
        awk -v n="${pairs[i]}" -v a="$a" -v b="$b" \
            'BEGIN { printf "%-18s %14d %14d %14d %7.3f\n", n, a, b, a - b, a / b }'
    done
    exit 0
fi

rounds="${1:-10}"
runs="${2:-40}"
cpu="${BENCH_CPU:-$(($(nproc) - 1))}"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); on processor $cpu"
for ((round = 1; round <= rounds; round++)); do
    for ((i = 0; i < ${#pairs[@]}; i += 3)); do
        if ((round % 2)); then
            order=(-n "tool" "${pairs[i + 1]}" -n "floor" "${pairs[i + 2]}")
        else
            order=(-n "floor" "${pairs[i + 2]}" -n "tool" "${pairs[i + 1]}")
        fi
        taskset -c "$cpu" hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "$clean" \
            --export-json "$work/$round-$((i / 3)).json" "${order[@]}" >/dev/null 2>&1
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
names=()
for ((i = 0; i < ${#pairs[@]}; i += 3)); do names+=("${pairs[i]}|${pairs[i + 1]}|${pairs[i + 2]}"); done
python3 - "$work" "$rounds" "${names[@]}" <<'EOF'
import json, os, random, statistics, sys
work, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# The 95 % interval of the difference of the medians, by resampling the runs.
def interval(a, b):
    rng = random.Random(1)
    d = sorted(statistics.median(rng.choices(a, k=len(a))) - statistics.median(rng.choices(b, k=len(b)))
               for _ in range(1000))
    return d[25], d[974]
def short(command):
    words = command.split(" ")
    return " ".join([os.path.basename(words[0])] + words[1:])
print(f"{rounds} rounds; medians of all runs in ms; ratio = tool / floor; per round: the median and range of the rounds' ratios")
for index, name in enumerate(names):
    pair, tool, floor = name.split("|")
    times = {"tool": [], "floor": []}
    cpu = {"tool": [], "floor": []}
    ratios = []
    for r in range(1, rounds + 1):
        medians = {}
        for result in json.load(open(f"{work}/{r}-{index}.json"))["results"]:
            times[result["command"]] += result["times"]
            cpu[result["command"]].append(result["user"] + result["system"])
            medians[result["command"]] = result["median"]
        ratios.append(medians["tool"] / medians["floor"])
    t, f = statistics.median(times["tool"]) * 1e3, statistics.median(times["floor"]) * 1e3
    low, high = interval(times["tool"], times["floor"])
    ct, cf = statistics.mean(cpu["tool"]) * 1e3, statistics.mean(cpu["floor"]) * 1e3
    print(f"{pair}: {short(tool)}  vs  {short(floor)}")
    print(f"    tool {t:.2f} ms, floor {f:.2f} ms, difference {t - f:+.2f} ms"
          f" (95 % interval {low * 1e3:+.2f} to {high * 1e3:+.2f}), ratio {t / f:.3f};"
          f" per round {statistics.median(ratios):.3f} ({min(ratios):.2f} to {max(ratios):.2f})")
    print(f"    processor time (user + system, mean): tool {ct:.2f} ms, floor {cf:.2f} ms, ratio {ct / cf:.3f}")
EOF
