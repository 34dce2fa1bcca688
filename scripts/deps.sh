# Installs the Debian packages a build needs; sourced by the other scripts.
# Usage: ensure_packages pkg...  As root, missing packages are installed with
# apt-get; otherwise the one command to run is printed and the script stops.

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}" >&2
        apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
    else
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# What every build of the tool needs.
TOOL_PACKAGES=(g++ cmake ninja-build pkg-config libssl-dev libpcre3-dev nlohmann-json3-dev)
# The validating resolver and the root's trust anchor; libunbound's
# pkg-config file names libevent's (DnssecResolver runs the queries on a
# libevent loop) and nettle's, whose -dev packages it does not pull in.
TOOL_PACKAGES+=(libunbound-dev libevent-dev nettle-dev dns-root-data)
# What the test suite needs on top.
TEST_PACKAGES=(libgtest-dev libgmock-dev openssl python3-dkim bind9-utils bind9 bsdutils util-linux iproute2 strace)
# The SMTP server with STARTTLS that the TLS probe's tests talk to.
TEST_PACKAGES+=(python3-aiosmtpd)
# The recursive resolver of the DNS tests' namespace.
TEST_PACKAGES+=(unbound)
# nsupdate and dig, which publish and read what the record command prints.
TEST_PACKAGES+=(bind9-dnsutils)
# The helpers the bash completion's test loads.
TEST_PACKAGES+=(bash-completion)
# What the benchmarks need on top.
BENCH_PACKAGES=(libbenchmark-dev hyperfine)
# GNU time, for the peak memory of bench/checkdk-batch.sh.
BENCH_PACKAGES+=(time)
# What the fuzz targets need on top: clang 14 with its libFuzzer and
# sanitizer runtimes.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# What the Debian package build needs on top (scripts/build-deb.sh).
DEB_PACKAGES=(build-essential debhelper devscripts lintian man-db bash-completion)
