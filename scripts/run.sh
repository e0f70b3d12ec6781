#!/usr/bin/env bash
# Builds the bundle and starts the dock program from it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
exe="$build/Varnel.app/Contents/MacOS/Varnel"
if [ ! -x "$exe" ]; then
  echo "The dock program is not built yet in this tree." >&2
  exit 1
fi
exec "$exe" "$@"
