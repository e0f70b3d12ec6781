#!/usr/bin/env bash
# The quick find tests under the thread sanitizer: its searches list the
# folder, match names and draw rows on a worker thread while the main
# thread types, cancels and takes batches in. A build of its own in
# build-tsan/ (or $TSAN_BUILD_DIR) of only what that suite needs, lightly
# optimised with line tables; the first build takes about twenty minutes on
# three cores, later ones only what changed. Not part of scripts/test.sh:
# that build would not fit the time a CI run has.
#
#   scripts/tsan.sh [--gtest_filter=...]
#
# Reports go to stderr; the run fails on the first one (halt_on_error).
# What the system libraries (built without the sanitizer) do inside
# themselves is not tracked (ignore_noninstrumented_modules); our code is,
# with every lock and allocation it sees. tests/ThreadSanitizerSuppressions.txt
# holds what is suppressed besides, each entry inside a system library, with
# the reason.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$here/build-tsan}
jobs=${TSAN_JOBS:-3}
"$here/scripts/bootstrap.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE_THREAD=ON \
    -DVARNEL_TESTS_END_TO_END=OFF \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target QuickFindTests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$here/tests/ThreadSanitizerSuppressions.txt" \
  dbus-run-session -- "$build/tests/QuickFindTests" "$@"
