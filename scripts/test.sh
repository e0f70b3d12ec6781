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
# a second build of that suite and of the platform layer's, the shared
# units' and the dock program's suites, optimised lightly with line tables.
# Only what those suites need is built: neither their end-to-end tests (the
# whole bundle started under a private display; they ran above) nor the
# desktop program, which only those start.
sanitized=${SANITIZE_BUILD_DIR:-$here/build-asan}
if [ ! -f "$sanitized/build.ninja" ]; then
  cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON \
    -DVARNEL_TESTS_END_TO_END=OFF \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" >/dev/null
fi
cmake --build "$sanitized" --parallel "$(nproc)" --target SpriteEngineTests PlatformTests UnitsTests VarnelTests
LSAN_OPTIONS=suppressions=$here/tests/SpriteEngine_1/LeakSuppressions.txt \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  dbus-run-session -- "$sanitized/tests/SpriteEngineTests" --gtest_brief=1
# The platform layer and the shared units too: objects there are freed by
# autorelease pools and by closing windows, which a stale pointer survives
# silently until the memory is reused; their tests also start children of
# the test program (sanitized as well). Leaks are not checked there yet:
# the layer's registries (named images, screens, preference domains, event
# monitors) lose their tables at exit, and some tests keep what they make.
# The dock program's suite as well: its controller and windows run
# sanitized. Its end-to-end tests (the whole bundle started under a private
# display) ran above unsanitized; sanitized they would double the run's time.
# The platform's and the units' suites run as one process each. The dock's
# runs one process per group of tests: its groups share the program's
# defaults, classes and watched display, and a group that leaves them changed
# must not decide whether the next one passes.
for suite in PlatformTests UnitsTests; do
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    dbus-run-session -- "$sanitized/tests/$suite" --gtest_brief=1 --gtest_filter='-*EndToEnd*'
done
groups=$("$sanitized/tests/VarnelTests" --gtest_list_tests | sed -n 's/^\([A-Za-z0-9_/]*\)\.$/\1/p' | grep -v EndToEnd)
for group in $groups; do
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    dbus-run-session -- "$sanitized/tests/VarnelTests" --gtest_brief=1 --gtest_filter="$group.*"
done
