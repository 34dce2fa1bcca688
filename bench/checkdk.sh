#!/usr/bin/env bash
# Times `tvlokeytool checkdk` beside `opendkim-testkey` checking the same
# record at a local named, in one hyperfine run per key size (1024, 2048 and
# 4096 bits), and prints the ratio of the medians (ours over the peer's):
#   bench/checkdk.sh [runs]        (default 200 runs per command)
# named serves the record on 127.0.0.1 at a free port and both ask it
# directly: checkdk with --server, opendkim-testkey through its resolver
# (libunbound) with a stub zone that points there.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" hyperfine opendkim-tools bind9 inotify-tools python3
runs="${1:-200}"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF >/dev/null
ninja -j4 -C "$build" tvlokeytool >/dev/null
tool="$build/tvlokeytool"

work="$(mktemp -d)"
named_pid=
cleanup() {
    if [ -n "$named_pid" ]; then
        kill "$named_pid" 2>/dev/null || true
        wait "$named_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

sizes=(1024 2048 4096)
{
    echo '$TTL 60'
    echo '@ IN SOA ns hostmaster 1 3600 600 86400 60'
    echo '@ IN NS ns'
    echo 'ns IN A 127.0.0.1'
} >zone
for bits in "${sizes[@]}"; do
    "$tool" newdk "s$bits" a.b "$bits" >/dev/null
    cat "s$bits.a.b.dns" >>zone
done
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >named.conf <<EOF
options {
  directory "$work";
  pid-file none;
  session-keyfile none;
  listen-on port $port { 127.0.0.1; };
  listen-on-v6 { none; };
  recursion no;
  dnssec-validation no;
};
controls { };
zone "a.b" { type primary; file "zone"; };
EOF
cat >unbound.conf <<EOF
server:
  do-not-query-localhost: no
  module-config: "iterator"
stub-zone:
  name: "a.b"
  stub-addr: 127.0.0.1@$port
EOF
echo "ResolverConfiguration $work/unbound.conf" >opendkim.conf

: >named.log
named -g -n 1 -c "$work/named.conf" >named.log 2>&1 &
named_pid=$!
# Wait for named's "running" line, at most 30 seconds.
for _ in $(seq 30); do
    grep -q ' running$' named.log && break
    inotifywait -qq -t 1 -e modify named.log || true
done
grep -q ' running$' named.log || {
    cat named.log >&2
    exit 1
}

for bits in "${sizes[@]}"; do
    # Both must find the record and the key matching before they are timed.
    checkdk="$tool checkdk --server=127.0.0.1:$port s$bits a.b"
    testkey="opendkim-testkey -d a.b -s s$bits -k s$bits.a.b.pem -x opendkim.conf"
    $checkdk >/dev/null
    $testkey

    hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/checkdk.json" \
        -n "tvlokeytool checkdk --server, $bits bits" "$checkdk" -n "opendkim-testkey" "$testkey" >/dev/null
    python3 - "$work/checkdk.json" <<'EOF'
import json, sys
ours, peer = json.load(open(sys.argv[1]))["results"]
print(f"{ours['command']}: median {ours['median'] * 1000:.2f} ms")
print(f"  vs {peer['command']}: median {peer['median'] * 1000:.2f} ms, ratio {ours['median'] / peer['median']:.2f}")
EOF
done
