# Sourced by scripts that run a program headless: a private X server (Xvfb)
# with a small EWMH window manager (openbox), and a PNG of its screen.
#
#   private_x_start [WIDTHxHEIGHT]   sets DISPLAY to a new server
#   private_x_screenshot FILE        writes the screen as a PNG
#   private_x_stop                   ends the server and the window manager
#
# The server picks a free display itself (-displayfd), so several can run.

private_x_start() {
  local size=${1:-1280x800}
  command -v Xvfb >/dev/null || { echo "private-x: Xvfb is missing (scripts/bootstrap.sh installs it)" >&2; return 1; }
  local fifo
  fifo=$(mktemp -u /tmp/private-x.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" 3>"$fifo" >/dev/null 2>&1 &
  PRIVATE_X_PID=$!
  local number
  read -r -t 10 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "private-x: Xvfb did not start" >&2
    kill "$PRIVATE_X_PID" 2>/dev/null
    return 1
  fi
  export DISPLAY=":$number"
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    PRIVATE_X_WM_PID=$!
  else
    echo "private-x: openbox is missing; running without a window manager" >&2
  fi
}

private_x_screenshot() {
  "${VARNEL_SCREENSHOT:?set VARNEL_SCREENSHOT to the varnel-screenshot program}" "$DISPLAY" "$1"
}

# Safe under `set -e`: a window manager or server that has already gone
# (Ctrl-C reaches the whole process group) is no failure.
private_x_stop() {
  if [ -n "${PRIVATE_X_WM_PID:-}" ]; then kill "$PRIVATE_X_WM_PID" 2>/dev/null || true; fi
  if [ -n "${PRIVATE_X_PID:-}" ]; then kill "$PRIVATE_X_PID" 2>/dev/null || true; fi
  PRIVATE_X_WM_PID=""
  PRIVATE_X_PID=""
}
