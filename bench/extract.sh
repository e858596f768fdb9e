#!/usr/bin/env bash
# bench/extract.sh [--mib N] [--runs N]
# Extraction throughput of a packaged runko.exe with one large included file
# (default 64 MiB) against CopyFileW of the same bytes, under the build's Wine
# prefix; prints both medians and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build.sh" >/dev/null
cmake --build "$build" -j "${RUNKO_JOBS:-8}" --target extract_bench >/dev/null
exec "$root/cmake/wine-run.sh" "$build/wineprefix" "$build/bin/extract_bench.exe" "$@"
