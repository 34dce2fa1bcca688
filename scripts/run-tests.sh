#!/usr/bin/env bash
# Builds the library, the tool and the test suite, and runs every test.
#   scripts/run-tests.sh              warnings as errors, optimised with debug info
#   scripts/run-tests.sh --sanitize   the same under AddressSanitizer and UBSan
#   scripts/run-tests.sh --tsan       the thread and batch tests under ThreadSanitizer
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build="$top/build/test"
options=(-DTVLO_WERROR=ON)
targets=()
ctest_options=()
if [ "${1:-}" = "--sanitize" ]; then
    build="$top/build/sanitize"
    options+=(-DTVLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
if [ "${1:-}" = "--tsan" ]; then
    # Without the replaced operator new/delete: the sanitizer runtime has its own.
    build="$top/build/tsan"
    options+=(-DTVLO_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    ctest_options=(-R '^(thread_tests|batch_tests)$')
    targets=(thread_tests batch_tests)
fi
cmake -S "$top" -B "$build" -G Ninja "${options[@]}" >/dev/null
ninja -C "$build" "${targets[@]}"
cd "$build"

# Every GoogleTest binary leaves its results in build/.../test-results, from
# which the skipped tests and their reasons are listed after the run.
results="$build/test-results"
rm -rf "$results"
status=0
GTEST_OUTPUT="xml:$results/" ctest --output-on-failure -j"$(nproc)" "${ctest_options[@]}" || status=$?
python3 - "$results" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
skipped = []
for path in sorted(glob.glob(sys.argv[1] + "/*.xml")):
    for case in ET.parse(path).iter("testcase"):
        skip = case.find("skipped")
        if skip is not None:
            # The message is "file:line", a line feed and the reason.
            message = skip.get("message", "").split("\n", 1)
            reason = " ".join(message[-1].split())
            skipped.append("%s.%s: %s" % (case.get("classname"), case.get("name"), reason))
print("Skipped tests: %d" % len(skipped))
for line in skipped:
    print("  " + line)
PY
exit "$status"
