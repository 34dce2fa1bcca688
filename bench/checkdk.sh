#!/usr/bin/env bash
# Times `tvlokeytool checkdk` beside `opendkim-testkey` checking the same
# record, in a network namespace of its own where three named instances
# serve the zone a.b on port 53 at 127.0.0.2, 127.0.0.3 and 127.0.0.4 (its
# three NS records), and prints the ratios of the medians:
#   bench/checkdk.sh [runs]        (default 200 runs per command)
# - per key size (1024, 2048, 4096 bits): `checkdk --server` asking one
#   server, over opendkim-testkey asking the same server through its
#   resolver (libunbound) with a stub zone that points there;
# - the default mode, every authoritative server asked (the three, found
#   through 127.0.0.2 as the resolver), in one hyperfine run beside
#   `checkdk --server` and opendkim-testkey on the same 2048-bit record:
#   goals at most 2x the single-server time and at most 0.5x the peer's.
# Each comparison is 10 rounds of hyperfine over all its commands in turn,
# runs/10 runs of each per round, the medians taken over every round's
# times: this machine's speed drifts by tens of percent within a minute, so
# commands timed in one block each would be compared at different speeds.
# Needs root (unshare --net).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-200}"

. "$top/bench/named-support.sh"
if ! bench_namespaced; then
    . "$top/scripts/deps.sh"
    ensure_packages "${TOOL_PACKAGES[@]}" hyperfine opendkim-tools bind9 inotify-tools python3 iproute2 util-linux
    bench_build_tool
fi
bench_in_namespace "${BASH_SOURCE[0]}" "$runs"

ip link set lo up
servers=(127.0.0.2 127.0.0.3 127.0.0.4)
for address in "${servers[@]}"; do
    ip addr add "$address/8" dev lo
done

bench_start_work

sizes=(1024 2048 4096)
{
    echo '$TTL 60'
    echo '@ IN SOA ns1 hostmaster 1 3600 600 86400 60'
    for i in 1 2 3; do
        echo "@ IN NS ns$i"
        echo "ns$i IN A ${servers[i - 1]}"
    done
} >zone
for bits in "${sizes[@]}"; do
    "$tool" newdk "s$bits" a.b "$bits" >/dev/null 2>&1
    cat "s$bits.a.b.dns" >>zone
done

# One named per address, each with a directory of its own; wait for each
# one's "running" line, at most 30 seconds.
for address in "${servers[@]}"; do
    mkdir "$address"
    cp zone "$address/zone"
    write_named_conf "$address/named.conf" "$work/$address" "$address" 53 zone
    : >"$address/named.log"
    named -g -n 1 -c "$work/$address/named.conf" >"$address/named.log" 2>&1 &
    bench_pids+=($!)
    wait_for_log "$address/named.log" ' running$'
done

cat >unbound.conf <<EOF
server:
  do-not-query-localhost: no
  module-config: "iterator"
stub-zone:
  name: "a.b"
  stub-addr: 127.0.0.2@53
EOF
echo "ResolverConfiguration $work/unbound.conf" >opendkim.conf

# Times NAME COMMAND pairs in rounds of hyperfine (-N, each round warmed
# up), then prints the median of every command over all rounds, and each
# one's ratio to the first's.
compare() {
    local round rounds=10
    for round in $(seq "$rounds"); do
        hyperfine -N --warmup 5 --runs "$(((runs + rounds - 1) / rounds))" \
            --export-json "$work/round$round.json" "$@" >/dev/null
    done
    python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
names, times = [], {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        if result["command"] not in times:
            names.append(result["command"])
            times[result["command"]] = []
        times[result["command"]] += result["times"]
medians = [statistics.median(times[name]) for name in names]
print(f"{names[0]}: median {medians[0] * 1000:.2f} ms")
for name, median in zip(names[1:], medians[1:]):
    print(f"  vs {name}: median {median * 1000:.2f} ms, ratio {medians[0] / median:.2f}")
PY
}

for bits in "${sizes[@]}"; do
    # Both must find the record and the key matching before they are timed.
    checkdk="$tool checkdk --server=127.0.0.2 s$bits a.b"
    testkey="opendkim-testkey -d a.b -s s$bits -k s$bits.a.b.pem -x opendkim.conf"
    $checkdk >/dev/null 2>&1
    $testkey

    compare -n "tvlokeytool checkdk --server, $bits bits" "$checkdk" -n "opendkim-testkey" "$testkey"
done

# Every authoritative server: the three must agree before the run is timed.
# named, the resolver here, does not recurse, so the validator gets a trust
# anchor of a zone outside a.b (which is then not signed) instead of the
# root's, whose chain named cannot give.
echo "unrelated.example. 3600 IN DS 12345 8 2 $(printf '0%.0s' $(seq 64))" >unrelated.ds
every="$tool checkdk --resolver=127.0.0.2 --trust-anchor=$work/unrelated.ds s2048 a.b"
one="$tool checkdk --server=127.0.0.2 s2048 a.b"
testkey="opendkim-testkey -d a.b -s s2048 -k s2048.a.b.pem -x opendkim.conf"
$every | grep -q '; 3 of 3 servers agree; '
compare -n "tvlokeytool checkdk, 3 authoritative servers, 2048 bits" "$every" \
    -n "tvlokeytool checkdk --server (goal: ratio at most 2)" "$one" \
    -n "opendkim-testkey (goal: ratio at most 0.5)" "$testkey"
