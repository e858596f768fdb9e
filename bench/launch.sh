#!/usr/bin/env bash
# Launch benchmark: a packaged runko.exe /run with the stand-in runtime, up to
# the return of the stand-in main and the launcher's exit, against an empty
# console program (and runko.exe /? for the start-up alone), with a warm
# version cache. Prints the medians, their ratios and a breakdown of one run
# by the time stamps of the diagnostic log.
#   bench/launch.sh [--runs N] [--warmup N]     (build dir: $RUNKO_BUILD_DIR or build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] || RUNKO_BUILD_DIR="$build" "$root/scripts/build.sh" --target runko_launcher
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "${RUNKO_JOBS:-8}" --target launch_bench >/dev/null
exec "$root/cmake/wine-run.sh" "$build/wineprefix" "$build/bin/launch_bench.exe" "$@"
