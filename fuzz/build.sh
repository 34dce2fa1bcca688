# Sourced by the fuzz run scripts: builds every fuzz target in build/fuzz with
# clang 14, libFuzzer, ASan and UBSan, warnings as errors, and sets `top`, `build`, the sanitizer
# options and `fuzz_targets`, the target names in the order fuzz/CMakeLists.txt
# lists them ("cmdline" for fuzz_cmdline).
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

build="$top/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$top/fuzz" -B "$build" -G Ninja -DTVLO_WERROR=ON >/dev/null
# ninja prints a failing compiler's messages on standard output: shown only
# when the build fails.
if ! ninja -C "$build" >"$build/ninja.log"; then
    cat "$build/ninja.log" >&2
    exit 1
fi
mkdir -p "$build/artifacts"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

mapfile -t fuzz_targets < <(sed -n 's/^tvlo_fuzz(fuzz_\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt")
