#!/usr/bin/env bash
# Builds everything and runs every test suite. Tests that need a session bus
# get a private one; tests that need a display start their own Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
cd "$build"
dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" --timeout 600
