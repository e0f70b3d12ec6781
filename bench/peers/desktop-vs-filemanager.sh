#!/usr/bin/env bash
# desktop-vs-filemanager.sh — the desktop popover beside a file manager: the
# same folder of 1,000 files opened once in our popover, through the dock's
# request, and once in pcmanfm-qt, each on a private Xvfb with a fresh home;
# time from the request (or the launch) to the first icons drawn, and the CPU
# and memory spent by then, cold and warm, sides in alternation, medians.
#
# Usage: bench/peers/desktop-vs-filemanager.sh [-n ROUNDS] [-w WARMUP] [-o DIR] [SIDE ...]
#        bench/peers/desktop-vs-filemanager.sh -t RESULTS_FILE   (the table again)
#
#   SIDE       varnel, pcmanfm-qt [both, in this order]; the ratio column
#              is always varnel / pcmanfm-qt
#   -n ROUNDS  measured rounds [3]: each runs every side once (A B A B ...)
#   -w WARMUP  rounds run first and thrown away (page cache) [1]
#   -o DIR     where runs go [bench/peers/runs/desktop-DATE]
#
# Run it from a built tree (build/Varnel.app, build/bench/DesktopRequest and
# build/bench/FirstIcons: `cmake --build build --target DesktopRequest
# FirstIcons`), on quiet cores, one benchmark at a time:
#
#   taskset -c 2-7 bench/peers/desktop-vs-filemanager.sh
#
# Needs Xvfb, dbus-daemon, xdotool, python3, pcmanfm-qt, and the side-by-side
# dock measurements' probes (../shared/perf/lib/xprobe.py; BENCH_PERF_DIR).
#
# One run is one side in a fresh world: a private Xvfb (1280x800x24, display
# by -displayfd, framebuffer memory-mapped by -fbdir, black root, no cursor),
# a private session bus, and HOME with every XDG folder in a fresh temporary
# folder (so an empty thumbnail cache); no window manager, no compositor
# (BENCH_WM=openbox, BENCH_COMPOSITOR=xcompmgr to add them; with a window
# manager the watched window is pcmanfm-qt's frame: add its title bar to the
# top of BENCH_FM_INSET, about 100,3,63,17 with openbox). The folder is
# made once per invocation, fresh, in a temporary folder: 1,000 entries named
# in one series, mixed: 10 folders, 250 PNG pictures (each different), 740
# text files.
#
#   cold   varnel: the dock's stand-in (DesktopRequest) is running, the
#          desktop program is not; the request starts it.
#          pcmanfm-qt: launched with the folder.
#   warm   after the cold open has settled (the icon area still for 2 s:
#          thumbnails made and in the cache), varnel: the popover is closed
#          by a click outside and requested again of the running program;
#          pcmanfm-qt: ended, then launched a second time with the cache full.
#
# "First icons drawn", the same for both sides (bench/peers/FirstIcons.cpp):
# the screen is read every 4 ms from Xvfb's framebuffer; the program's window
# is the new mapped top-level window of at least 200x200; its icon area (the
# window less per-side margins: pcmanfm-qt's tool and status bars,
# BENCH_FM_INSET; the popover's frame, BENCH_VARNEL_INSET) counts as drawn
# once 1 % of its pixels stand out from the area's most common colour.
# At that moment: CPU (utime + stime, all threads, reaped children) of the
# measured processes since moment zero (varnel: the desktop program and the
# dock stand-in's share of the request; pcmanfm-qt: its process tree), the X
# server's CPU, and Pss/Rss of the program (not of the dock stand-in).
# Each run folder keeps the icon area in the frame taken for the first icons
# (cold-first.png, warm-first.png), the whole screen just after
# (PHASE-screen.png) and once settled (PHASE-settled.png): look at them.
# PHASE-marks.txt lists our programs' own time marks (VARNEL_TRACE_FILE,
# BENCH_TRACE=0 for none) in ms after moment zero, beside the watch's first
# icons: where our time goes.
#
# Output: one line a run and phase ("round1 varnel-cold first_icons_ms=..
# ... status=ok"), then a Markdown table of medians (range in brackets) with
# the ratio varnel / pcmanfm-qt, cold and warm; results.txt and table.md in
# the output folder.
#
# Settings (environment): BENCH_FILES [1000], BENCH_PERF_DIR, BENCH_BUILD
# [build], BENCH_TIMEOUT_S [30], BENCH_SETTLE_S [2], BENCH_MIN_PCT [1],
# BENCH_VARNEL_INSET, BENCH_FM_INSET (T,L,B,R pixels), BENCH_WM, BENCH_COMPOSITOR;
# for looking into the file manager's time only, BENCH_FM_PREFIX (a command
# that runs it, such as "strace -f -tt -o FILE": its figures then include it).

set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)

usage() { sed -n '2,/^$/{s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}" >&2; exit 2; }
ROUNDS=3 WARMUP=1 OUT='' TABLE_ONLY=''
while getopts 'n:w:o:t:h' opt; do
    case $opt in
        n) ROUNDS=$OPTARG ;;
        w) WARMUP=$OPTARG ;;
        o) OUT=$OPTARG ;;
        t) TABLE_ONLY=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[[ $ROUNDS =~ ^[1-9][0-9]*$ && $WARMUP =~ ^[0-9]+$ ]] || usage

# table RESULTS: medians (range) per side and phase, ratio varnel / pcmanfm-qt
table() {
    python3 - "$1" <<'PY'
import sys, statistics
runs, order = {}, []
for line in open(sys.argv[1]):
    p = line.split()
    if len(p) < 2 or line.startswith("#"):
        continue
    kv = dict(x.split("=", 1) for x in p[2:] if "=" in x)
    runs.setdefault(p[1], []).append(kv)
    for k in kv:
        if k not in order and k != "status":
            order.append(k)

def num(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return None

def fmt(x):
    if x is None:
        return "NA"
    if abs(x) >= 100 or x == int(x):
        return "%.0f" % x
    return "%.2f" % x if abs(x) < 10 else "%.1f" % x

def cell(name, k):
    ok = [r for r in runs.get(name, []) if r.get("status") == "ok"]
    vals = [v for v in (num(r.get(k)) for r in ok) if v is not None]
    if not vals:
        return None, "NA"
    m = statistics.median(vals)
    return m, fmt(m) + ("" if len(vals) < 2 else " (%s–%s)" % (fmt(min(vals)), fmt(max(vals))))

def okcount(name):
    rs = runs.get(name, [])
    return "%d/%d ok" % (sum(r.get("status") == "ok" for r in rs), len(rs))

head = ["figure"]
for ph in ("cold", "warm"):
    head += ["varnel %s (%s)" % (ph, okcount("varnel-" + ph)),
             "pcmanfm-qt %s (%s)" % (ph, okcount("pcmanfm-qt-" + ph)), "ratio %s" % ph]
print("| " + " | ".join(head) + " |")
print("|" + "---|" * len(head))
for k in order:
    cells = [k]
    for ph in ("cold", "warm"):
        a, ta = cell("varnel-" + ph, k)
        b, tb = cell("pcmanfm-qt-" + ph, k)
        cells += [ta, tb, "" if a is None or b is None else ("= (both 0)" if a == b == 0 else
                  ("n/a" if b == 0 else "%.2f" % (a / b)))]
    print("| " + " | ".join(cells) + " |")
PY
}
if [[ -n $TABLE_ONLY ]]; then
    table "$TABLE_ONLY"
    exit
fi
(( $# > 0 )) || set -- varnel pcmanfm-qt
for side in "$@"; do
    [[ $side == varnel || $side == pcmanfm-qt ]] || { echo "desktop-vs-filemanager: unknown side '$side'" >&2; exit 2; }
done

PERF_DIR=${BENCH_PERF_DIR:-}
if [[ -z $PERF_DIR ]]; then
    for d in "$REPO/../shared/perf" "$REPO/../../shared/perf"; do
        [[ -f $d/lib/xprobe.py ]] && { PERF_DIR=$(cd "$d" && pwd); break; }
    done
fi
[[ -n $PERF_DIR && -f $PERF_DIR/lib/xprobe.py ]] || { echo "desktop-vs-filemanager: set BENCH_PERF_DIR to ../shared/perf" >&2; exit 2; }
PROBE=(python3 "$PERF_DIR/lib/xprobe.py")
BUILD=$(cd "${BENCH_BUILD:-$REPO/build}" 2>/dev/null && pwd) || { echo "desktop-vs-filemanager: no build folder" >&2; exit 2; }
REQUEST=$BUILD/bench/DesktopRequest WATCH=$BUILD/bench/FirstIcons BUNDLE=$BUILD/Varnel.app
for f in "$REQUEST" "$WATCH" "$BUNDLE/Contents/MacOS/Varnel"; do
    [[ -x $f ]] || { echo "desktop-vs-filemanager: $f is not built" >&2; exit 2; }
done
for tool in Xvfb dbus-daemon xdotool python3 pcmanfm-qt; do
    command -v "$tool" >/dev/null || { echo "desktop-vs-filemanager: $tool is missing" >&2; exit 2; }
done

BENCH_FILES=${BENCH_FILES:-1000}
BENCH_TIMEOUT_S=${BENCH_TIMEOUT_S:-30}
BENCH_SETTLE_S=${BENCH_SETTLE_S:-2}
BENCH_MIN_PCT=${BENCH_MIN_PCT:-1}
BENCH_VARNEL_INSET=${BENCH_VARNEL_INSET:-0,0,0,0}
BENCH_FM_INSET=${BENCH_FM_INSET:-80,2,62,16}
BENCH_WM=${BENCH_WM:-none}
BENCH_COMPOSITOR=${BENCH_COMPOSITOR:-none}
SCREEN=1280x800x24

OUT=${OUT:-$HERE/runs/desktop-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUT" || exit 2
OUT=$(cd "$OUT" && pwd)
RESULTS=$OUT/results.txt
: >"$RESULTS"

TMPROOT=/dev/shm
[[ -d $TMPROOT && -w $TMPROOT ]] || TMPROOT=${TMPDIR:-/tmp}
TOP=$(mktemp -d "$TMPROOT/desktop-bench.XXXXXX") || exit 2
trap 'rm -rf "$TOP"' EXIT
trap 'exit 130' INT TERM HUP

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{sub(/.*\) /, ""); print $1}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
kv() { sed -n "s/^$1=//p" "$2" | head -1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# wait_for SECONDS COMMAND...: until COMMAND succeeds, looking every 10 ms
wait_for() {
    local end=$(( $(now_us) + $1 * 1000000 ))
    shift
    until "$@"; do
        (( $(now_us) < end )) || return 1
        sleep 0.01
    done
}
# stop_pid PID: SIGTERM, up to 3 s, then SIGKILL
stop_pid() {
    local pid=$1 i
    [[ -n $pid ]] || return 0
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null
        for (( i = 0; i < 30; i++ )); do alive "$pid" || break; sleep 0.1; done
        alive "$pid" && kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    return 0
}
cpu_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# wait_quiet PID: until the process spends under 1 tick in 300 ms (10 s at most)
wait_quiet() {
    local a b i
    for (( i = 0; i < 33; i++ )); do
        a=$(cpu_ticks "$1"); sleep 0.3; b=$(cpu_ticks "$1")
        (( b - a < 1 )) && return 0
    done
    return 1
}
thumbs() { find "$1/.cache/thumbnails" -type f -name '*.png' 2>/dev/null | wc -l; }

# ------------------------------------------------------------ the folder --

FOLDER=$TOP/Folder
python3 "$HERE/make-folder.py" "$FOLDER" "$BENCH_FILES" || exit 2

# ------------------------------------------------------------------ runs --

# run_side LABEL SIDE: one fresh world, the cold open then the warm one; prints
# "LABEL SIDE-cold k=v ... status=..." and the same for warm
run_side() {
    local label=$1 side=$2 dir=$OUT/$1-$2
    mkdir -p "$dir"
    (
        local T XVFB_PID='' DBUS_PID='' WM_PID='' COMP_PID='' REQ_PID='' HELPER_PID='' FM_PID='' RUN_ID
        T=$(mktemp -d "$TOP/run.XXXXXX")
        RUN_ID=desktop-$side-$$-$RANDOM$RANDOM
        log() { printf '[%s %s %(%H:%M:%S)T] %s\n' "$label" "$side" -1 "$*" >>"$dir/bench.log"; }
        cleanup() {
            local p
            [[ -n $REQ_PID ]] && alive "$REQ_PID" && { echo quit >&7; wait_for 5 eval '! alive $REQ_PID'; }
            stop_pid "$FM_PID"
            stop_pid "$HELPER_PID"
            stop_pid "$REQ_PID"
            for p in $("${PROBE[@]}" marked "$RUN_ID" 2>/dev/null); do
                [[ $p == "$XVFB_PID" || $p == "$DBUS_PID" || $p == "$WM_PID" || $p == "$COMP_PID" ]] && continue
                log "stop: $(cat /proc/"$p"/comm 2>/dev/null) ($p)"
                stop_pid "$p"
            done
            stop_pid "$COMP_PID"; stop_pid "$WM_PID"; stop_pid "$DBUS_PID"; stop_pid "$XVFB_PID"
            rm -rf "$T"
        }
        trap cleanup EXIT
        local printed=''  # phases whose line is out
        fail() {
            local phase
            log "FAILED: $*"
            for phase in cold warm; do
                [[ $printed == *$phase* ]] || echo "$label $side-$phase status=error:${1// /_}"
            done
            exit 1
        }
        for v in $(compgen -e); do
            case $v in PATH|TERM|TZ|BENCH_*) ;; *) unset "$v" ;; esac
        done
        export LANG=C.UTF-8 HOME=$T/home
        export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
        export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
        export XDG_RUNTIME_DIR=$T/runtime XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
        export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
        # our programs' time marks, read back per open (PHASE-marks.txt)
        [[ ${BENCH_TRACE:-1} == 1 ]] && export VARNEL_TRACE_FILE=$T/trace.txt
        mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$T/fb"
        mkdir -m 700 "$XDG_RUNTIME_DIR"

        BENCH_RUN_ID=$RUN_ID Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -noreset -nocursor -br \
            -fbdir "$T/fb" 3>"$T/displayfd" >"$dir/xvfb.log" 2>&1 &
        XVFB_PID=$!
        wait_for 10 test -s "$T/displayfd" || fail "Xvfb did not start"
        export DISPLAY=:$(head -1 "$T/displayfd")
        FB=$T/fb/Xvfb_screen0
        BENCH_RUN_ID=$RUN_ID dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
            --print-address=1 >"$T/dbus.addr" 2>"$dir/dbus.log" &
        DBUS_PID=$!
        wait_for 5 test -s "$T/dbus.addr" || fail "dbus-daemon did not start"
        export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$T/dbus.addr")
        if [[ $BENCH_WM != none ]]; then
            BENCH_RUN_ID=$RUN_ID $BENCH_WM >"$dir/wm.log" 2>&1 &
            WM_PID=$!
            wait_for 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
                fail "the window manager did not start"
        fi
        if [[ $BENCH_COMPOSITOR != none ]]; then
            BENCH_RUN_ID=$RUN_ID $BENCH_COMPOSITOR >"$dir/compositor.log" 2>&1 &
            COMP_PID=$!
            "${PROBE[@]}" wait-cm --fb "$FB" --timeout 10 || fail "compositor did not start"
        fi
        log "Xvfb $XVFB_PID on $DISPLAY, bus $DBUS_PID, home $HOME"

        local inset common=(--fb "$FB" --x-pid "$XVFB_PID" --timeout "$BENCH_TIMEOUT_S" --min-pct "$BENCH_MIN_PCT")
        # figures PHASE: the line of one open, from the watcher's output
        figures() {
            local f=$dir/$1.txt line="$label $side-$1" k
            local status; status=$(kv status "$f")
            if [[ $status == ok ]]; then
                line+=" first_icons_ms=$(kv first_icons_ms "$f") mapped_ms=$(kv mapped_ms "$f")"
                line+=" cpu_ms=$(calc %.1f "$(kv cpu_ms "$f") + $(kv peer_cpu_ms "$f")") x_cpu_ms=$(kv x_cpu_ms "$f")"
                line+=" pss_mb=$(calc %.1f "$(kv pss_kb "$f") / 1024") rss_mb=$(calc %.1f "$(kv rss_kb "$f") / 1024")"
                line+=" threads=$(kv threads "$f") icon_pct=$(kv icon_pct "$f") thumbs_before=$2"
                for k in settled_ms settled_cpu_ms; do
                    [[ -n $(kv "$k" "$f") ]] && line+=" $k=$(kv "$k" "$f")"
                done
                line+=" poll_ms=$(kv poll_ms "$f")"
            fi
            echo "$line status=${status:-error:no_output}"
            printed+=" $1"
            # our programs' marks from moment zero until settled, in ms after
            # moment zero
            if [[ -s ${VARNEL_TRACE_FILE:-} && -n $(kv start_monotonic_ms "$f") ]]; then
                awk -v zero="$(kv start_monotonic_ms "$f")" -v span="$(kv settled_ms "$f") $(kv first_icons_ms "$f")" \
                    'BEGIN { split(span, s, " "); until = zero + (s[1] > s[2] ? s[1] : s[2]) }
                     $1 >= zero && $1 <= until { t = $1; $1 = ""; printf "%8.1f ms %s\n", t - zero, $0 }' \
                    "$VARNEL_TRACE_FILE" >"$T/marks"
                printf '%8s ms  first icons seen (watch)\n' "$(kv first_icons_ms "$f")" >>"$T/marks"
                sort -n -s "$T/marks" >"$dir/$1-marks.txt"
            fi
        }

        # The same world for both sides: the dock (its stand-in) is running
        # and at rest, with what it started on the bus (the file system
        # monitors), as in a session.
        mkfifo "$T/request"
        exec 7<>"$T/request"
        BENCH_RUN_ID=$RUN_ID QT_QPA_PLATFORM=offscreen "$REQUEST" --bundle "$BUNDLE" \
            <"$T/request" >"$T/request.out" 2>"$dir/request.log" &
        REQ_PID=$!
        wait_for 10 grep -qx ready "$T/request.out" || fail "the dock stand-in did not start"
        wait_quiet "$REQ_PID"
        local p services=''
        for p in $("${PROBE[@]}" marked "$RUN_ID"); do
            [[ $p == "$XVFB_PID" || $p == "$DBUS_PID" || $p == "$REQ_PID" || $p == "$WM_PID" || $p == "$COMP_PID" ]] ||
                services+=" $(cat /proc/"$p"/comm 2>/dev/null)"
        done
        log "dock stand-in $REQ_PID at rest; running beside it:${services:- nothing}"

        if [[ $side == varnel ]]; then
            inset=$BENCH_VARNEL_INSET
            open_varnel() {
                "$WATCH" "${common[@]}" --inset "$inset" --peer "$REQ_PID" --send "$T/request" "open $FOLDER" \
                    --png "$dir/$1-first.png" --screen-png "$dir/$1-screen.png" --settle "$2" --settled-png "$dir/$1-settled.png" \
                    >"$dir/$1.txt" 2>>"$dir/bench.log" 7>&-
            }
            local before; before=$(thumbs "$HOME")
            open_varnel cold "$BENCH_SETTLE_S"
            figures cold "$before"
            HELPER_PID=$(sed -n 's/^pid //p' "$T/request.out" | tail -1)
            [[ -n $HELPER_PID ]] || fail "the desktop program did not start"
            [[ $(kv status "$dir/cold.txt") == ok ]] || fail "no icons at the cold open"
            # closed by a click outside, well away from the popover
            local closes; closes=$(grep -c popoverDidClose "$T/request.out")
            xdotool mousemove 1260 20 click 1
            wait_for 10 eval '(( $(grep -c popoverDidClose "$T/request.out") > closes ))' ||
                fail "a click outside did not close the popover"
            wait_quiet "$HELPER_PID"
            log "closed; $(thumbs "$HOME") thumbnails in the cache"
            before=$(thumbs "$HOME")
            open_varnel warm 1
            figures warm "$before"
            [[ $(sed -n 's/^pid //p' "$T/request.out" | tail -1) == "$HELPER_PID" ]] ||
                log "WARNING: the desktop program was started again for the warm open"
        else
            inset=$BENCH_FM_INSET
            mkdir -p "$XDG_CONFIG_HOME/pcmanfm-qt/default"
            # its defaults but for the icon theme (outside a desktop session
            # it takes the fallback theme; Adwaita's 48-pixel icons are
            # pictures, quick to load), and no side pane or menu bar, so that
            # the folder view is the window but for the tool and status bars
            cat >"$XDG_CONFIG_HOME/pcmanfm-qt/default/settings.conf" <<'CONF'
[System]
IconThemeName=Adwaita
FallbackIconThemeName=Adwaita

[FolderView]
Mode=icon
ShowThumbnails=true

[Thumbnail]
ShowThumbnails=true

[Window]
ShowMenuBar=false
SidePaneVisible=false
RememberWindowSize=false
FixedWidth=800
FixedHeight=600
CONF
            open_fm() {
                BENCH_RUN_ID=$RUN_ID "$WATCH" "${common[@]}" --inset "$inset" --log "$dir/fm-$1.log" \
                    --png "$dir/$1-first.png" --screen-png "$dir/$1-screen.png" --settle "$2" --settled-png "$dir/$1-settled.png" \
                    -- ${BENCH_FM_PREFIX:-} pcmanfm-qt "$FOLDER" >"$dir/$1.txt" 2>>"$dir/bench.log"
            }
            local before; before=$(thumbs "$HOME")
            open_fm cold "$BENCH_SETTLE_S"
            figures cold "$before"
            FM_PID=$(kv pid "$dir/cold.txt")
            [[ $(kv status "$dir/cold.txt") == ok ]] || fail "no icons at the cold open"
            wait_quiet "$FM_PID"
            stop_pid "$FM_PID"
            wait_for 5 eval '! alive $FM_PID' || fail "pcmanfm-qt did not end"
            log "ended; $(thumbs "$HOME") thumbnails in the cache"
            before=$(thumbs "$HOME")
            open_fm warm 1
            figures warm "$before"
            FM_PID=$(kv pid "$dir/warm.txt")
        fi
    )
}

{
    echo "# desktop-vs-filemanager, $(date '+%Y-%m-%d %H:%M %Z'), $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null)"
    echo "# host: $(nproc) CPUs, $(uname -r), $(uptime)"
    echo "# pcmanfm-qt $(dpkg-query -W -f='${Version}' pcmanfm-qt 2>/dev/null), xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null)"
    echo "# folder: $BENCH_FILES entries; rounds $ROUNDS (+$WARMUP warm-up), order $*"
} | tee "$OUT/header.txt" >&2

for (( r = 1; r <= WARMUP; r++ )); do
    for side in "$@"; do run_side "warmup$r" "$side" | tee -a "$OUT/warmup.txt"; done
done
for (( r = 1; r <= ROUNDS; r++ )); do
    for side in "$@"; do run_side "round$r" "$side" | tee -a "$RESULTS"; done
done
echo "# after: $(uptime)" | tee -a "$OUT/header.txt" >&2
table "$RESULTS" >"$OUT/table.md"
echo >&2
cat "$OUT/table.md"
echo "[desktop-vs-filemanager] runs, screenshots and logs: $OUT" >&2
