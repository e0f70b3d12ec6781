#!/usr/bin/env bash
# desktop-callgrind.sh — the instructions of the desktop program's cold open,
# counted by valgrind's callgrind (independent of the machine's load): the
# dock's stand-in asks for the desktop of the benches' 1,000-file folder, the
# request starts the desktop program under callgrind, and its counts are
# dumped at the canvas's first frame and once the program is still.
#
# Usage: bench/peers/desktop-callgrind.sh [-k] [-n ROUNDS] [-o DIR] [BUILD ...]
#
#   BUILD   build folders to measure one after the other, each in a fresh
#           world [build]; each needs Varnel.app and bench/DesktopRequest
#   -o DIR  where the counts go [bench/peers/runs/callgrind-DATE]
#   -k      what callgrind does not count, without valgrind: the program's
#           page faults (minflt, a count that the load hardly moves), its
#           CPU (user and system) and the first frame's mark, once still
#   -n N    rounds, the builds in turn in each [1]
#
# Prints one line a build: "BUILD first_frame_ir=... settled_ir=...
# total_ir=...", all the program's threads (with -k: "BUILD minflt=...
# cpu_ms=... utime_ms=... stime_ms=... first_frame_ms=...", the frame from
# main). DIR/NAME-first.cg and DIR/NAME-settled.cg are the dumps
# (callgrind_annotate --inclusive=yes FILE: where the instructions go),
# DIR/NAME-trace.txt the program's time marks. A run takes one to two
# minutes (-k: some seconds). Callgrind counts instructions alone: memory
# touched for the first time (page faults), threads started and system calls
# cost the kernel's time, which -k shows.
#
# Needs Xvfb, dbus-daemon, python3 and valgrind. Settings (environment):
# BENCH_FILES [1000], BENCH_QUIET_S (the program's CPU still that long is
# settled) [3], BENCH_TIMEOUT_S [300]; BENCH_SECOND_START=1 measures the
# program's second start in the same world instead of its first (the first
# runs without valgrind until still and is ended): what the user's caches
# kept from the first start is read then, as at a later login.

set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)

usage() { sed -n '2,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2; exit 2; }
OUT='' KERNEL='' ROUNDS=1
while getopts 'o:kn:h' opt; do
    case $opt in
        o) OUT=$OPTARG ;;
        k) KERNEL=1 ;;
        n) ROUNDS=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
(( $# > 0 )) || set -- "$REPO/build"
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || usage
tools=(Xvfb dbus-daemon python3)
[[ -n $KERNEL ]] || tools+=(valgrind callgrind_control)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "desktop-callgrind: $tool is missing" >&2; exit 2; }
done
BENCH_FILES=${BENCH_FILES:-1000}
BENCH_QUIET_S=${BENCH_QUIET_S:-3}
BENCH_TIMEOUT_S=${BENCH_TIMEOUT_S:-300}

OUT=${OUT:-$HERE/runs/callgrind-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUT" || exit 2
OUT=$(cd "$OUT" && pwd)
TMPROOT=/dev/shm
[[ -d $TMPROOT && -w $TMPROOT ]] || TMPROOT=${TMPDIR:-/tmp}
TOP=$(mktemp -d "$TMPROOT/desktop-callgrind.XXXXXX") || exit 2
trap 'rm -rf "$TOP"' EXIT
trap 'exit 130' INT TERM HUP
python3 "$HERE/make-folder.py" "$TOP/Folder" "$BENCH_FILES" || exit 2

alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{sub(/.*\) /, ""); print $1}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
cpu_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$1/stat" 2>/dev/null || echo 0; }
stop_pid() {
    local pid=$1 i
    [[ -n $pid ]] && alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null
    for (( i = 0; i < 100; i++ )); do alive "$pid" || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
}
# the instructions of a dump: its totals line
ir() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }

# run BUILD: one cold open in a fresh world
run() {
    local build name dir
    build=$(cd "$1" && pwd) || { echo "desktop-callgrind: no build folder $1" >&2; return 1; }
    name=$(basename "$(dirname "$build")")-$(basename "$build")
    [[ -x $build/bench/DesktopRequest && -x $build/Varnel.app/Contents/MacOS/Varnel ]] ||
        { echo "desktop-callgrind: $build has no DesktopRequest or Varnel.app" >&2; return 1; }
    dir=$TOP/$name-$2
    mkdir -p "$dir"
    (
        local XVFB='' DBUS='' REQ='' PROGRAM='' i
        cleanup() {
            [[ -n $REQ ]] && alive "$REQ" && echo quit >&7
            for (( i = 0; i < 100; i++ )); do [[ -n $REQ ]] && alive "$REQ" || break; sleep 0.1; done
            stop_pid "$PROGRAM"; stop_pid "$REQ"; stop_pid "$DBUS"; stop_pid "$XVFB"
        }
        trap cleanup EXIT
        for v in $(compgen -e); do
            case $v in PATH|TERM|TZ|BENCH_*) ;; *) unset "$v" ;; esac
        done
        export LANG=C.UTF-8 HOME=$dir/home QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
        export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
        export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$dir/runtime
        export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
        export VARNEL_TRACE_FILE=$dir/trace.txt
        mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
        mkdir -m 700 "$XDG_RUNTIME_DIR"
        # A bundle whose desktop program is the build's, started under
        # callgrind; the program finds its resources by its own path.
        local bundle=$dir/Varnel.app program=$build/Varnel.app/Contents/SharedSupport/Vururere.app/Contents/MacOS/Vururere
        mkdir -p "$bundle/Contents/SharedSupport/Vururere.app/Contents/MacOS"
        for f in "$build"/Varnel.app/Contents/*; do
            [[ $(basename "$f") == SharedSupport ]] || ln -s "$f" "$bundle/Contents/"
        done
        cat >"$bundle/Contents/SharedSupport/Vururere.app/Contents/MacOS/Vururere" <<WRAP
#!/bin/sh
[ -e "$dir/measure" ] && [ -z "$KERNEL" ] || exec "$program" "\$@"
exec valgrind --tool=callgrind --callgrind-out-file=$dir/cg.out --dump-instr=no --collect-jumps=no "$program" "\$@" 2>"$dir/valgrind.log"
WRAP
        chmod +x "$bundle/Contents/SharedSupport/Vururere.app/Contents/MacOS/Vururere"

        Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -nocursor 3>"$dir/displayfd" >/dev/null 2>&1 &
        XVFB=$!
        for (( i = 0; i < 100; i++ )); do [[ -s $dir/displayfd ]] && break; sleep 0.1; done
        export DISPLAY=:$(head -1 "$dir/displayfd")
        dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=1 >"$dir/bus" 2>/dev/null &
        DBUS=$!
        for (( i = 0; i < 50; i++ )); do [[ -s $dir/bus ]] && break; sleep 0.1; done
        export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$dir/bus")
        mkfifo "$dir/request"
        exec 7<>"$dir/request"
        if [[ ${BENCH_SECOND_START:-} == 1 ]]; then
            # The first start, not measured: until still, then ended.
            QT_QPA_PLATFORM=offscreen "$build/bench/DesktopRequest" --bundle "$bundle" <"$dir/request" >"$dir/first.out" 2>"$dir/first.log" &
            REQ=$!
            for (( i = 0; i < 100; i++ )); do grep -qx ready "$dir/first.out" 2>/dev/null && break; sleep 0.1; done
            echo "open $TOP/Folder" >&7
            for (( i = 0; i < 600; i++ )); do grep -qx com.quorvane.desktops.popoverDidShow "$dir/first.out" 2>/dev/null && break; sleep 0.1; done
            PROGRAM=$(sed -n 's/^pid //p' "$dir/first.out" | tail -1)
            local quiet=0 a b
            while [[ -n $PROGRAM ]] && alive "$PROGRAM" && (( quiet < BENCH_QUIET_S * 2 )); do
                a=$(cpu_ticks "$PROGRAM"); sleep 0.5; b=$(cpu_ticks "$PROGRAM")
                if (( b - a < 1 )); then quiet=$((quiet + 1)); else quiet=0; fi
            done
            echo quit >&7
            for (( i = 0; i < 100; i++ )); do alive "$REQ" || break; sleep 0.1; done
            stop_pid "$PROGRAM"; stop_pid "$REQ"
            PROGRAM='' REQ=''
            rm -f "$dir/trace.txt"
        fi
        touch "$dir/measure"
        QT_QPA_PLATFORM=offscreen "$build/bench/DesktopRequest" --bundle "$bundle" <"$dir/request" >"$dir/request.out" 2>"$dir/request.log" &
        REQ=$!
        for (( i = 0; i < 100; i++ )); do grep -qx ready "$dir/request.out" 2>/dev/null && break; sleep 0.1; done
        echo "open $TOP/Folder" >&7
        local end=$((SECONDS + BENCH_TIMEOUT_S))
        until PROGRAM=$(sed -n 's/^pid //p' "$dir/request.out" | tail -1); [[ -n $PROGRAM ]]; do
            (( SECONDS < end )) || { echo "$name status=error:not_started"; return; }
            sleep 0.1
        done
        # The first frame: the canvas's first mark.
        until grep -q 'canvas: .*first frame' "$dir/trace.txt" 2>/dev/null; do
            (( SECONDS < end )) && alive "$PROGRAM" || { echo "$name status=error:no_first_frame"; return; }
            sleep 0.05
        done
        [[ -n $KERNEL ]] || callgrind_control -d first "$PROGRAM" >/dev/null
        # Settled: no CPU for BENCH_QUIET_S.
        local still=0 a b
        while (( still < BENCH_QUIET_S * 2 )); do
            (( SECONDS < end )) || { echo "$name status=error:never_still"; return; }
            a=$(cpu_ticks "$PROGRAM"); sleep 0.5; b=$(cpu_ticks "$PROGRAM")
            if (( b - a < 1 )); then still=$((still + 1)); else still=0; fi
        done
        if [[ -n $KERNEL ]]; then
            cp "$dir/trace.txt" "$OUT/$name-$2-trace.txt"
            # /proc/PID/stat after the name: minflt is field 8, utime and stime 12 and 13 (ticks)
            local tick
            tick=$(getconf CLK_TCK)
            awk -v n="$name" -v tick="$tick" -v trace="$dir/trace.txt" '
                BEGIN { while ((getline line < trace) > 0) { split(line, f, " ");
                        if (line ~ / main \(/) main = f[1]; else if (line ~ /canvas: .*first frame/ && !first) first = f[1] } }
                { sub(/.*\) /, ""); printf "%s minflt=%d cpu_ms=%d utime_ms=%d stime_ms=%d first_frame_ms=%.0f status=ok\n",
                  n, $8, ($12 + $13) * 1000 / tick, $12 * 1000 / tick, $13 * 1000 / tick, first - main }' "/proc/$PROGRAM/stat"
            return
        fi
        callgrind_control -d settled "$PROGRAM" >/dev/null
        local first settled
        first=$(ls "$dir"/cg.out.*1 2>/dev/null | head -1) settled=$(ls "$dir"/cg.out.*2 2>/dev/null | head -1)
        [[ -n $first && -n $settled ]] || { ls -la "$dir" >&2; echo "$name status=error:no_dumps"; return; }
        cp "$first" "$OUT/$name-first.cg"
        cp "$settled" "$OUT/$name-settled.cg"
        cp "$dir/trace.txt" "$OUT/$name-trace.txt"
        local f s
        f=$(ir "$first") s=$(ir "$settled")
        echo "$name first_frame_ir=$f settled_ir=$s total_ir=$((f + s)) status=ok"
    )
}

echo "# desktop-callgrind $(date '+%Y-%m-%d %H:%M %Z'), $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null); $(uptime)" | tee "$OUT/results.txt"
for (( round = 1; round <= ROUNDS; round++ )); do
    for build in "$@"; do run "$build" "$round" | tee -a "$OUT/results.txt"; done
done
echo "[desktop-callgrind] dumps and marks: $OUT" >&2
