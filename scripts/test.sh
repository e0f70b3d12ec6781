#!/usr/bin/env bash
# Builds everything and runs every test suite. Tests that need a session bus
# get a private one; tests that need a display start their own Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
cd "$build"
dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# The sprite engine once more under the address and undefined-behaviour
# sanitizers (its objects remove themselves from their own event handlers):
# a second build of that suite alone, optimised lightly with line tables,
# which takes about three fifths of the compile time of the main build type.
sanitized=${SANITIZE_BUILD_DIR:-$here/build-asan}
if [ ! -f "$sanitized/build.ninja" ]; then
  cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" >/dev/null
fi
cmake --build "$sanitized" --parallel "$(nproc)" --target SpriteEngineTests
LSAN_OPTIONS=suppressions=$here/tests/SpriteEngine_1/LeakSuppressions.txt \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  dbus-run-session -- "$sanitized/tests/SpriteEngineTests" --gtest_brief=1
