# The local name servers of the DNS benchmarks; sourced by them.
#   bench_build_tool                 the release build of tvlokeytool in
#                                    $top/build/release; sets $tool to it
#   bench_in_namespace SCRIPT ARGS...
#                                    outside a namespace: runs bash SCRIPT
#                                    ARGS again in a network namespace of its
#                                    own (unshare --net, root) with this $tool
#                                    and exits with its status; inside: sets
#                                    $tool to the outer run's and returns
#   bench_namespaced                 whether this is the run inside
#   bench_start_work                 a scratch directory as $work, the current
#                                    one; it and every process in $bench_pids
#                                    go when the script ends
#   write_named_conf FILE DIR ADDRESS PORT ZONEFILE
#                                    named.conf of an authoritative named for
#                                    the zone a.b in ZONEFILE, in DIR, on
#                                    ADDRESS and PORT only
#   wait_for_log FILE PATTERN [SECONDS]
#                                    waits until FILE has a line matching
#                                    PATTERN (default 30 s); shows FILE and
#                                    fails otherwise

bench_pids=()

bench_build_tool() {
    local build="$top/build/release"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVLO_TESTS=OFF >/dev/null
    ninja -j4 -C "$build" tvlokeytool >/dev/null
    tool="$build/tvlokeytool"
}

bench_namespaced() {
    [ -n "${TVLO_BENCH_NAMESPACE_TOOL:-}" ]
}

bench_in_namespace() {
    if ! bench_namespaced; then
        exec unshare --net env TVLO_BENCH_NAMESPACE_TOOL="$tool" bash "$@"
    fi
    tool="$TVLO_BENCH_NAMESPACE_TOOL"
}

bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

bench_start_work() {
    work="$(mktemp -d)"
    trap bench_cleanup EXIT
    cd "$work"
}

write_named_conf() {
    cat >"$1" <<CONF
options {
  directory "$2";
  pid-file none;
  session-keyfile none;
  listen-on port $4 { $3; };
  listen-on-v6 { none; };
  recursion no;
  dnssec-validation no;
};
controls { };
zone "a.b" { type primary; file "$5"; };
CONF
}

wait_for_log() {
    local file="$1" pattern="$2" seconds="${3:-30}"
    # The program's redirection may not have made the file yet.
    [ -e "$file" ] || : >"$file"
    for _ in $(seq "$seconds"); do
        grep -q "$pattern" "$file" && return 0
        inotifywait -qq -t 1 -e modify "$file" || true
    done
    grep -q "$pattern" "$file" && return 0
    cat "$file" >&2
    return 1
}
