#!/usr/bin/env bash
# Configures and builds everything into build/ (or $RUNKO_BUILD_DIR).
# Test discovery runs the test programs under Wine, which starts the build's
# Wine prefixes (wineserver, services, Xvfb); the prefixes that were not
# running before the build are ended again when it finishes, also when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
jobs=${RUNKO_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=${RUNKO_BUILD_TYPE:-Release} >/dev/null

# The prefixes named in the build's cache, and whether each runs now (its
# wineserver answers).
prefixes=()
for key in RUNKO_WINEPREFIX RUNKO_SERVICE_WINEPREFIX; do
  value=$(sed -n "s/^$key:PATH=//p" "$build/CMakeCache.txt")
  [ -n "$value" ] && prefixes+=("$value")
done
running() { [ -d "$1" ] && WINEPREFIX="$1" timeout 5 wineserver -k0 </dev/null >/dev/null 2>&1; }
started_here=()
for prefix in "${prefixes[@]}"; do
  running "$prefix" || started_here+=("$prefix")
done
stop_started() {
  for prefix in "${started_here[@]}"; do
    "$root/cmake/wine-prefix.sh" stop "$prefix" </dev/null >/dev/null 2>&1 || true
  done
}
trap stop_started EXIT
cmake --build "$build" -j "$jobs" "$@"
