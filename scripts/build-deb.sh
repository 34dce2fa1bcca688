#!/usr/bin/env bash
# Builds the Debian package of the tool, checks it with lintian, and as root
# installs it, runs it once and purges it again:  scripts/build-deb.sh
# A tvlokeytool package that is installed already is left as it is: the
# built package is then not installed, run or purged.
# The packages land in build/deb/; the build runs on a copy of the work tree
# there, so dpkg-buildpackage leaves the tree and its parent untouched.
# DEB_BUILD_OPTIONS is passed on (default: parallel=<number of cores>).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$top/scripts/deps.sh"
ensure_packages "${TOOL_PACKAGES[@]}" "${DEB_PACKAGES[@]}"

version="$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
out="$top/build/deb"
src="$out/tvlokeytool-$version"
rm -rf "$out"
mkdir -p "$src"

# The files of the work tree as they are, committed or not, without what git ignores.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$top" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$top/$f" ] && printf '%s\0' "$f"; done |
        tar -C "$top" --null -T - -cf - | tar -C "$src" -xf -
else
    tar -C "$top" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

echo "Building tvlokeytool_${version}_$arch.deb"
if ! (cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" \
        dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
    tail -n 15 "$out/build.log" | cut -c1-300 >&2
    echo "dpkg-buildpackage failed, see $out/build.log" >&2
    exit 1
fi
deb="$out/tvlokeytool_${version}_$arch.deb"
ls "$deb" "$out/tvlokeytool-dbgsym_${version}_$arch.deb" >/dev/null

# No error and no warning; informational tags are shown.
lintian --fail-on error,warning --display-info "$out/tvlokeytool_${version}_$arch.changes"
echo "lintian: no errors or warnings"

if [ "$(id -u)" -ne 0 ]; then
    echo "Package built and checked; installing it to test it needs root: apt-get install $deb" >&2
    exit 0
fi

# dpkg's state of the package: empty or not-installed when it knows none.
state="$(dpkg-query -W -f='${db:Status-Status}' tvlokeytool 2>/dev/null || true)"
if [ -n "$state" ] && [ "$state" != not-installed ]; then
    echo "tvlokeytool is installed here ($state, version" \
        "$(dpkg-query -W -f='${Version}' tvlokeytool)): left as it is; $deb not installed or run" >&2
    exit 0
fi

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" >/dev/null
}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"; apt_get purge tvlokeytool || true' EXIT
apt_get install "$deb"
tool=/usr/bin/tvlokeytool
(cd "$scratch" && "$tool" newdk s1 example.com 2048)
for f in s1.example.com.pem s1.example.com.dns; do
    [ "$(stat -c %a "$scratch/$f")" = 600 ] || { echo "$f: missing or not mode 600" >&2; exit 1; }
done
openssl pkey -in "$scratch/s1.example.com.pem" -noout -check >/dev/null
(cd "$scratch" && "$tool" record s1 example.com) | cmp -s - "$scratch/s1.example.com.dns" ||
    { echo "record does not print the .dns entry newdk wrote" >&2; exit 1; }
man -w tvlokeytool
# Assertion texts name the sources from the tree's root, as in every build.
strings "$tool" | grep -x 'src/lang/String.cpp' >/dev/null ||
    { echo "$tool: assertion texts without src/lang/String.cpp" >&2; exit 1; }
# bash-completion finds the completion where the package put it.
bash -c '. /usr/share/bash-completion/bash_completion && _completion_loader tvlokeytool; complete -p tvlokeytool' |
    grep -- '-F _tvlokeytool' >/dev/null || { echo "bash completion not found" >&2; exit 1; }
echo "Package installed, ran newdk, record, man -w and the completion; purged"
