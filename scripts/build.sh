#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $BUILD_DIR) with Ninja and ccache.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/bootstrap.sh"
if [ ! -f "$build/build.ninja" ]; then
  # Optimised, with line tables only: enough for a backtrace, and a third
  # less compile time than full debugging information.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
