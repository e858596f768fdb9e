#!/usr/bin/env bash
# bench/run.sh [--runs N] [--warmup N]
# The start-up benchmark: builds what it needs (into build/ or $RUNKO_BUILD_DIR),
# then times starts of a packaged runko.exe /? against an empty console program
# under the build's Wine prefix, and prints both medians and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/build.sh" --target start_timer >/dev/null
else
  cmake --build "$build" -j "${RUNKO_JOBS:-8}" --target start_timer >/dev/null
fi
exec "$root/cmake/wine-run.sh" "$build/wineprefix" "$build/bin/start_timer.exe" "$@"
