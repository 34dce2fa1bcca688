#!/usr/bin/env bash
# Times the tool's commands beside the usual ways of making the same keys, as
# whole processes in one hyperfine run each, and prints the ratios:
#   bench/commands.sh [runs]        (default 40 runs per command)
# Key generation time is random (prime search), so use enough runs that the
# medians settle; the ratio is the tool's median over the peer's.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" hyperfine opendkim-tools openssl python3
runs="${1:-40}"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF >/dev/null
ninja -C "$build" tvlokeytool >/dev/null
tool="$build/tvlokeytool"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# compare <name> <command> <peer name> <peer command>...: medians and ratios.
compare() {
    local json="$work/$1.json"
    shift
    local args=()
    while [ $# -gt 0 ]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    hyperfine -N --warmup 3 --runs "$runs" --prepare 'rm -f s1.a.b.pem s1.a.b.dns s1.private s1.txt k.pem p.pem c.pem' \
        --export-json "$json" "${args[@]}" >/dev/null
    python3 - "$json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]
print(f"{base['command']}: median {base['median'] * 1000:.2f} ms")
for peer in results[1:]:
    print(f"  vs {peer['command']}: median {peer['median'] * 1000:.2f} ms, ratio {base['median'] / peer['median']:.2f}")
EOF
}

compare newdk \
    "tvlokeytool newdk 2048" "$tool newdk s1 a.b 2048" \
    "opendkim-genkey -b 2048" "opendkim-genkey -b 2048 -s s1 -d a.b" \
    "openssl genpkey + pkey -pubout" "sh -c 'openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem 2>/dev/null && openssl pkey -in k.pem -pubout -out p.pem'"
compare newcert \
    "tvlokeytool newcert" "sh -c '$tool newcert --subject=/CN=mail.a.b >c.pem'" \
    "openssl req -x509 -newkey rsa:1024" "sh -c 'openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=mail.a.b -days 10000 -keyout k.pem -out c.pem 2>/dev/null'"
compare startup \
    "tvlokeytool --help" "$tool --help" \
    "/bin/true" "/bin/true"
