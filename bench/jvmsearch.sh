#!/usr/bin/env bash
# JVM discovery benchmark: checkJavaExe with a cold against a warm version
# cache (the cold check runs the stand-in java.exe), and searchRegistryKey with
# 1 against 1000 runtimes under a vendor key. Prints table rows.
#   bench/jvmsearch.sh [rounds]        (build dir: $RUNKO_BUILD_DIR or build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] || RUNKO_BUILD_DIR="$build" "$root/scripts/build.sh" --target runko_launcher
cmake --build "$build" -j "${RUNKO_JOBS:-8}" --target jvmsearch_bench runko_fixtures >/dev/null
prefix="$build/wineprefix"
java=$(WINEPREFIX="$prefix" winepath -w "$build/bin/standins/java.exe" 2>/dev/null)
exec "$root/cmake/wine-run.sh" "$prefix" "$build/bin/jvmsearch_bench.exe" "$java" ${1:+--runs "$1"}
