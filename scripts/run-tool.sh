#!/usr/bin/env bash
# Builds tvlokeytool (release) and runs it with the given arguments in the
# current directory: scripts/run-tool.sh newdk s1 example.com 2048
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF >/dev/null
ninja -C "$build" tvlokeytool >/dev/null
exec "$build/tvlokeytool" "$@"
