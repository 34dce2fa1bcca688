#!/usr/bin/env bash
# Times `tvlokeytool checkdk --batch` over many selectors of one zone beside
# `dig -f` fetching the same TXT records (without checking them) and beside
# a shell loop of single `checkdk` runs, all pinned to two cores, and prints
# the ratios; then the peak memory of the batch at two list lengths:
#   bench/checkdk-batch.sh [selectors] [loop sample] [long list]
#       (defaults 10000 selectors, a loop of 200 single runs, 100000 lines)
# A named of its own serves the zone on 127.0.0.1 at a free port; every
# selector publishes the same 2048-bit key (one key, one symbolic link per
# selector as its key file), so the zone is quick to make. The loop is timed
# on the first [loop sample] selectors and scaled to all of them: a loop of
# 10000 processes would take minutes and tell nothing more. The long list
# repeats the selectors.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" bind9 bind9-dnsutils inotify-tools python3 util-linux
count="${1:-10000}"
sample="${2:-200}"
long="${3:-100000}"
cores="0,1"

. "$top/bench/named-support.sh"
bench_build_tool
bench_start_work

# The key, its record value, and the zone with one record per selector.
"$tool" newdk s0 a.b 2048 >/dev/null
value="$(python3 - s0.a.b.dns <<'EOF'
import re, sys
print("".join(re.findall(r'"([^"]*)"', open(sys.argv[1]).read())).replace("\\;", ";"))
EOF
)"
python3 - "$count" "$value" <<'EOF'
import sys
count, value = int(sys.argv[1]), sys.argv[2]
strings = " ".join('"%s"' % value[i:i + 255] for i in range(0, len(value), 255))
with open("zone", "w") as zone:
    zone.write("$TTL 60\n@ IN SOA ns hostmaster 1 3600 600 86400 60\n@ IN NS ns\nns IN A 127.0.0.1\n")
    for i in range(1, count + 1):
        zone.write("s%d._domainkey IN TXT %s\n" % (i, strings))
with open("list", "w") as names, open("dig-queries", "w") as queries:
    for i in range(1, count + 1):
        names.write("s%d a.b\n" % i)
        queries.write("s%d._domainkey.a.b TXT\n" % i)
EOF
for i in $(seq "$count"); do ln -s s0.a.b.pem "s$i.a.b.pem"; done
python3 - "$count" "$long" <<'EOF'
import sys
count, long = int(sys.argv[1]), int(sys.argv[2])
with open("long-list", "w") as names:
    for i in range(long):
        names.write("s%d a.b\n" % (i % count + 1))
EOF
head -n "$sample" list >sample-list

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
write_named_conf named.conf "$work" 127.0.0.1 "$port" zone
: >named.log
# named on cores of its own, so that the two cores measured are the client's.
taskset -c 2,3 named -g -n 2 -c "$work/named.conf" >named.log 2>&1 &
bench_pids+=($!)
wait_for_log named.log ' running$' 60

server="127.0.0.1:$port"
batch="taskset -c $cores $tool checkdk --batch=list --server=$server"
dig="taskset -c $cores dig -f dig-queries @127.0.0.1 -p $port +noall +answer +tries=3 +time=1"
cat >loop.sh <<EOF
while read s d; do "$tool" checkdk --server=$server "\$s" "\$d" >/dev/null || exit 1; done <sample-list
EOF
loop="taskset -c $cores sh loop.sh"

# Every side must do its whole work before it is timed: every line matches,
# dig gets every record.
matched="$($batch 2>/dev/null | grep -c ' matches the key in ' || true)"
[ "$matched" = "$count" ] || {
    echo "checkdk --batch matched $matched of $count" >&2
    exit 1
}
# dig -f now and then takes a late answer for the wrong query (";; Warning:
# query response not set") and skips a name: one complete run of three will do.
for _ in 1 2 3; do
    $dig >dig-answers 2>&1 || true
    answers="$(grep -c 'IN	TXT' dig-answers || true)"
    [ "$answers" = "$count" ] && break
done
[ "$answers" = "$count" ] || {
    echo "dig -f got $answers of $count records:" >&2
    grep -v 'IN	TXT' dig-answers | head -20 >&2
    exit 1
}
sh loop.sh

hyperfine -N --warmup 1 --runs 5 --export-json "$work/batch.json" \
    -n "checkdk --batch, $count lines" "$batch" -n "dig -f, $count names" "$dig" >/dev/null
hyperfine -N --warmup 1 --runs 3 --export-json "$work/loop.json" -n "loop of $sample checkdk runs" "$loop" >/dev/null

# Peak memory (maximum resident set) of the batch at both list lengths.
rss() { /usr/bin/time -f %M taskset -c "$cores" "$tool" checkdk --batch="$1" --server="$server" 2>&1 >/dev/null | tail -n 1; }
rss_short="$(rss list)"
rss_long="$(rss long-list)"

python3 - "$work/batch.json" "$work/loop.json" "$count" "$sample" "$long" "$rss_short" "$rss_long" <<'EOF'
import json, sys
batch, dig = json.load(open(sys.argv[1]))["results"]
loop, = json.load(open(sys.argv[2]))["results"]
count, sample, long = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rss_short, rss_long = int(sys.argv[6]), int(sys.argv[7])
scaled = loop["median"] * count / sample
print(f"{batch['command']}: median {batch['median']:.3f} s")
print(f"{dig['command']}: median {dig['median']:.3f} s")
print(f"  batch / dig -f: {batch['median'] / dig['median']:.2f} (goal at most 1.0)")
print(f"{loop['command']}: median {loop['median']:.3f} s, scaled to {count}: {scaled:.1f} s")
print(f"  loop / batch: {scaled / batch['median']:.1f} (goal at least 20)")
print(f"peak memory of the batch: {rss_short} KiB at {count} lines, {rss_long} KiB at {long} lines, "
      f"ratio {rss_long / rss_short:.3f} (goal within 10%)")
EOF
