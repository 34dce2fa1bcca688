#!/usr/bin/env bash
# Installs the library of a build into a scratch prefix and builds and runs a
# program outside the tree against it, once with find_package(tvlo) and once
# with pkg-config:  test/package/run.sh [build directory, default build/test]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}"
build="${1:-$top/build/test}"
scratch="$top/build/package"
rm -rf "$scratch"
mkdir -p "$scratch"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DTVLO_TESTS=OFF >/dev/null
fi
ninja -C "$build" tvlo tvlokeytool >/dev/null
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null

# The program is copied out of the tree so that nothing but the installed
# files can be found.
cp "$top/test/package/CMakeLists.txt" "$top/test/consumer/consumer.cpp" "$scratch/"
cmake -S "$scratch" -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
ninja -C "$scratch/cmake" >/dev/null
echo "find_package: $("$scratch/cmake/consumer")"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs tvlo)"
g++ -std=c++17 -o "$scratch/consumer-pc" "$scratch/consumer.cpp" "${flags[@]}"
echo "pkg-config: $("$scratch/consumer-pc")"
