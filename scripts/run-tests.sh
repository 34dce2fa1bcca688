#!/usr/bin/env bash
# Builds the library, the tool and the test suite, and runs every test.
#   scripts/run-tests.sh              warnings as errors, optimised with debug info
#   scripts/run-tests.sh --sanitize   the same under AddressSanitizer and UBSan
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build="$top/build/test"
options=(-DTVLO_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
    build="$top/build/sanitize"
    options+=(-DTVLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
cmake -S "$top" -B "$build" -G Ninja "${options[@]}" >/dev/null
ninja -C "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
