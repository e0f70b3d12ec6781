#!/usr/bin/env bash
# Builds the bundle and starts the dock program from it. With a display, the
# program runs there. Without one, it runs on a private X server (1280x800)
# with a small window manager; once it has settled, a PNG of the screen is
# written and its path printed. Ctrl-C ends it (and the private server, and
# the session bus it started). VARNEL_RUN_PREBUILT=1 runs what is built
# without building first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
if [ -z "${VARNEL_RUN_PREBUILT:-}" ]; then
  "$here/scripts/build.sh"
fi
exe="$build/Varnel.app/Contents/MacOS/Varnel"
if [ ! -x "$exe" ]; then
  echo "The dock program is not built yet in this tree." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

. "$here/scripts/private-x.sh"
export VARNEL_SCREENSHOT="$build/bin/varnel-screenshot"
private_x_start 1280x800
program=""
bus=""
# Ends everything this script started, whichever of them has already gone.
cleanup() {
  set +e
  if [ -n "$program" ]; then
    kill -TERM "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  private_x_stop
  if [ -n "$bus" ]; then kill "$bus" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A session bus for the program's requests when there is none.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-launch >/dev/null; then
  eval "$(dbus-launch --sh-syntax)"
  bus=$DBUS_SESSION_BUS_PID
fi

echo "Running on the private display $DISPLAY (1280x800)."
QT_QPA_PLATFORM=xcb "$exe" "$@" &
program=$!
# Settled: the start-up lines are out and the first frames drawn.
sleep 3
if kill -0 "$program" 2>/dev/null; then
  shot="${TMPDIR:-/tmp}/varnel-$(date +%Y%m%d-%H%M%S).png"
  if private_x_screenshot "$shot"; then
    echo "Screenshot of the settled screen: $shot"
  fi
  echo "Press Ctrl-C to end."
  wait "$program"
else
  wait "$program"
fi
