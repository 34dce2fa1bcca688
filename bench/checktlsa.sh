#!/usr/bin/env bash
# Times `tvlokeytool checktlsa --connect` beside `ldns-dane verify` (ldnsutils)
# checking the same TLSA record and the same TLS server, in one hyperfine run
# per key size (2048, 3072 and 4096 bits), and prints the ratio of the
# medians (ours over the peer's):
#   bench/checktlsa.sh [runs]        (default 200 runs per command)
# It runs in a network namespace of its own (unshare -n, as root): named
# serves the signed zone a.b at 127.0.0.2:53, unbound validates from its DS
# record at 127.0.0.1:53, and openssl s_server speaks TLS at once at
# 127.0.0.3:465 (ldns-dane has no STARTTLS). Both tools look the record up
# through unbound and validate it from the same DS record (checktlsa through
# libunbound, ldns-dane by chasing the signatures, -S), make the handshake
# and check the served certificate against the record; checktlsa also reads
# the certificate file and compares it with the served one.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/bench/named-support.sh"
if ! bench_namespaced; then
    . "$top/scripts/deps.sh"
    ensure_packages "${TOOL_PACKAGES[@]}" hyperfine ldnsutils bind9 bind9-utils unbound openssl iproute2 python3 inotify-tools
    bench_build_tool
fi
bench_in_namespace "${BASH_SOURCE[0]}" "$@"
runs="${1:-200}"

bench_start_work
ip link set lo up

# Waits until 127.0.0.3:465 accepts connections, at most 10 seconds.
wait_for_port() {
    for _ in $(seq 100); do
        python3 -c 'import socket; socket.create_connection(("127.0.0.3", 465), 1).close()' 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

sizes=(2048 3072 4096)
{
    echo '$TTL 300'
    echo '@ IN SOA ns hostmaster 1 3600 600 86400 300'
    echo '@ IN NS ns'
    echo 'ns IN A 127.0.0.2'
    echo 'mail IN A 127.0.0.3'
} >db.a.b
for bits in "${sizes[@]}"; do
    "$tool" newcert --bits="$bits" --subject="/CN=mail$bits.a.b" >"mail$bits.pem"
    "$tool" tlsa --port=465 --cert="mail$bits.pem" "mail$bits.a.b" >>db.a.b
done
dnssec-keygen -q -a ECDSAP256SHA256 -f KSK a.b >/dev/null
dnssec-keygen -q -a ECDSAP256SHA256 a.b >/dev/null
dnssec-signzone -q -S -o a.b db.a.b >/dev/null

write_named_conf named.conf "$work" 127.0.0.2 53 db.a.b.signed
cat >unbound.conf <<EOF
server:
  interface: 127.0.0.1
  port: 53
  do-not-query-localhost: no
  username: ""
  chroot: ""
  directory: "$work"
  pidfile: ""
  use-syslog: no
  logfile: ""
  verbosity: 1
  trust-anchor-file: "$work/dsset-a.b."
stub-zone:
  name: "a.b"
  stub-addr: 127.0.0.2
EOF
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
named -g -n 1 -c "$work/named.conf" >named.log 2>&1 &
bench_pids+=($!)
wait_for_log named.log ' running$'
unbound -d -c "$work/unbound.conf" >unbound.log 2>&1 &
bench_pids+=($!)
wait_for_log unbound.log 'start of service'

for bits in "${sizes[@]}"; do
    # The names differ by key size so that each record is its own; every
    # size's server is the same address and port, one at a time.
    openssl s_server -quiet -accept 127.0.0.3:465 -cert "mail$bits.pem" -key "mail$bits.pem" >/dev/null 2>&1 &
    server=$!
    bench_pids+=($server)
    wait_for_port
    ours="$tool checktlsa --port=465 --cert=mail$bits.pem --resolver=127.0.0.1 --trust-anchor=dsset-a.b. \
--connect=127.0.0.3 mail$bits.a.b"
    peer="ldns-dane -S -k dsset-a.b. -r 127.0.0.1 -a 127.0.0.3 verify mail$bits.a.b 465"
    # Both must find the record and verify the server before they are timed.
    $ours >/dev/null
    $peer >/dev/null

    hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/checktlsa.json" \
        -n "tvlokeytool checktlsa --connect, $bits bits" "$ours" -n "ldns-dane verify" "$peer" >/dev/null
    python3 - "$work/checktlsa.json" <<'EOF'
import json, sys
ours, peer = json.load(open(sys.argv[1]))["results"]
print(f"{ours['command']}: median {ours['median'] * 1000:.2f} ms")
print(f"  vs {peer['command']}: median {peer['median'] * 1000:.2f} ms, ratio {ours['median'] / peer['median']:.2f}")
EOF
    kill "$server"
    wait "$server" 2>/dev/null || true
done
