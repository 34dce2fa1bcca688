#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is formatted as .clang-format
# says (clang-format 14 from Debian); prints the offending lines otherwise.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages clang-format-14
cd "$top"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-14 --dry-run -Werror
