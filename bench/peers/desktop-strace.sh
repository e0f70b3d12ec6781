#!/usr/bin/env bash
# desktop-strace.sh — the system calls of the desktop program's open with the
# program running, counted by strace (independent of the machine's load): the
# dock's stand-in asks for the desktop of the benches' 1,000-file folder, the
# popover is left to settle and closed by a click outside, then strace is
# attached to the running program (all threads) for the second open, until
# the program has been still for a while.
#
# Usage: bench/peers/desktop-strace.sh [-o DIR] [BUILD ...]
#
#   BUILD   build folders to measure one after the other, each in a fresh
#           world [build]; each needs Varnel.app and bench/DesktopRequest
#   -o DIR  where the counts go [bench/peers/runs/strace-DATE]
#
# Prints one line a build: "BUILD objects=... fs_calls=... per_object=...",
# where the file-system calls are those that name or read a file (status,
# links, attributes, opening, listing; see FS_CALLS), and objects the
# desktop's objects (the folder's first hundred). DIR/NAME-running.txt is
# strace's table of every call. A run takes about half a minute.
#
# Needs Xvfb, dbus-daemon, xdotool and strace. Settings (environment):
# BENCH_FILES [1000], BENCH_QUIET_S (the program's CPU still that long is
# settled) [2], BENCH_TIMEOUT_S [60]; BENCH_FULL_TRACE=1 keeps every call
# with its time (DIR/NAME-full.txt) instead of counting them;
# BENCH_REREAD=1 touches the desktop's document before the traced open, so
# that the running program reads it and makes its objects again instead of
# showing the desktop it kept.

set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)

usage() { sed -n '2,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2; exit 2; }
OUT=''
while getopts 'o:h' opt; do
    case $opt in
        o) OUT=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
(( $# > 0 )) || set -- "$REPO/build"
for tool in Xvfb dbus-daemon xdotool strace python3; do
    command -v "$tool" >/dev/null || { echo "desktop-strace: $tool is missing" >&2; exit 2; }
done
BENCH_FILES=${BENCH_FILES:-1000}
BENCH_QUIET_S=${BENCH_QUIET_S:-2}
BENCH_TIMEOUT_S=${BENCH_TIMEOUT_S:-60}
# The calls that name or read a file.
FS_CALLS='stat|lstat|fstat|newfstatat|statx|statfs|fstatfs|access|faccessat|faccessat2|readlink|readlinkat|getxattr|lgetxattr|fgetxattr|listxattr|llistxattr|flistxattr|open|openat|getdents64|getcwd|inotify_add_watch'

OUT=${OUT:-$HERE/runs/strace-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUT" || exit 2
OUT=$(cd "$OUT" && pwd)
TMPROOT=/dev/shm
[[ -d $TMPROOT && -w $TMPROOT ]] || TMPROOT=${TMPDIR:-/tmp}
TOP=$(mktemp -d "$TMPROOT/desktop-strace.XXXXXX") || exit 2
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
# wait_line FILE LINE COUNT: until FILE holds LINE COUNT times
wait_line() {
    local end=$((SECONDS + BENCH_TIMEOUT_S))
    until (( $(grep -cx "$2" "$1" 2>/dev/null) >= $3 )); do
        (( SECONDS < end )) || return 1
        sleep 0.05
    done
}
# wait_still PID: until the process's CPU has been still for BENCH_QUIET_S
wait_still() {
    local still=0 a b end=$((SECONDS + BENCH_TIMEOUT_S))
    while (( still < BENCH_QUIET_S * 4 )); do
        (( SECONDS < end )) || return 1
        a=$(cpu_ticks "$1"); sleep 0.25; b=$(cpu_ticks "$1")
        if (( b - a < 1 )); then still=$((still + 1)); else still=0; fi
    done
}

# run BUILD: one open with the program running, in a fresh world
run() {
    local build name dir
    build=$(cd "$1" && pwd) || { echo "desktop-strace: no build folder $1" >&2; return 1; }
    name=$(basename "$(dirname "$build")")-$(basename "$build")
    [[ -x $build/bench/DesktopRequest && -x $build/Varnel.app/Contents/MacOS/Varnel ]] ||
        { echo "desktop-strace: $build has no DesktopRequest or Varnel.app" >&2; return 1; }
    dir=$TOP/$name
    mkdir -p "$dir"
    (
        local XVFB='' DBUS='' REQ='' PROGRAM='' TRACER='' i
        cleanup() {
            stop_pid "$TRACER"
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
        mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
        mkdir -m 700 "$XDG_RUNTIME_DIR"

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
        QT_QPA_PLATFORM=offscreen "$build/bench/DesktopRequest" --bundle "$build/Varnel.app" <"$dir/request" >"$dir/request.out" 2>"$dir/request.log" &
        REQ=$!
        wait_line "$dir/request.out" ready 1 || { echo "$name status=error:no_stand_in"; return; }
        # The first open starts the program; it settles (thumbnails made) and
        # is closed by a click outside the popover.
        echo "open $TOP/Folder" >&7
        wait_line "$dir/request.out" com.quorvane.desktops.popoverDidShow 1 || { echo "$name status=error:not_shown"; return; }
        PROGRAM=$(sed -n 's/^pid //p' "$dir/request.out" | tail -1)
        wait_still "$PROGRAM" || { echo "$name status=error:never_still"; return; }
        xdotool mousemove 1260 20 click 1
        wait_line "$dir/request.out" com.quorvane.desktops.popoverDidClose 1 || { echo "$name status=error:not_closed"; return; }
        wait_still "$PROGRAM" || { echo "$name status=error:never_still"; return; }
        if [[ ${BENCH_REREAD:-} == 1 ]]; then
            local document
            document=$(find "$XDG_DATA_HOME" -name '*.qvdesktop' | head -1)
            [[ -n $document ]] || { echo "$name status=error:no_document"; return; }
            touch "$document"
        fi
        # The open with the program running, traced.
        if [[ -n ${BENCH_FULL_TRACE:-} ]]; then
            strace -f -tt -o "$dir/full.txt" -p "$PROGRAM" 2>"$dir/strace.log" &
        else
            strace -f -c -o "$dir/running.txt" -p "$PROGRAM" 2>"$dir/strace.log" &
        fi
        TRACER=$!
        sleep 1
        echo "open $TOP/Folder" >&7
        wait_line "$dir/request.out" com.quorvane.desktops.popoverDidShow 2 || { echo "$name status=error:not_shown_again"; return; }
        wait_still "$PROGRAM" || { echo "$name status=error:never_still"; return; }
        kill -INT "$TRACER"
        wait "$TRACER" 2>/dev/null
        TRACER=''
        if [[ -n ${BENCH_FULL_TRACE:-} ]]; then
            cp "$dir/full.txt" "$OUT/$name-full.txt"
            echo "$name status=ok (the whole trace: $OUT/$name-full.txt)"
            return
        fi
        cp "$dir/running.txt" "$OUT/$name-running.txt"
        local objects=100 calls
        (( BENCH_FILES < objects )) && objects=$BENCH_FILES
        calls=$(awk -v re="^($FS_CALLS)\$" '$NF ~ re { n += $4 } END { print n + 0 }' "$dir/running.txt")
        echo "$name objects=$objects fs_calls=$calls per_object=$(awk -v c="$calls" -v o="$objects" 'BEGIN { printf "%.1f", c / o }') status=ok"
    )
}

echo "# desktop-strace $(date '+%Y-%m-%d %H:%M %Z'), $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null); $(uptime)" | tee "$OUT/results.txt"
for build in "$@"; do run "$build" | tee -a "$OUT/results.txt"; done
echo "[desktop-strace] counts: $OUT" >&2
