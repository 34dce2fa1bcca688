#!/usr/bin/env bash
# Builds tvlokeytool (release) and runs it with the given arguments in the
# current directory: scripts/run-tool.sh newdk s1 example.com 2048
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}"
build="$top/build/release"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The build stays quiet unless it fails.
if ! { cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF \
        && ninja -C "$build" tvlokeytool; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
rm -f "$log"
trap - EXIT
exec "$build/tvlokeytool" "$@"
