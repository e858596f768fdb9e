#!/usr/bin/env bash
# Configures and builds everything into build/ (or $RUNKO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
jobs=${RUNKO_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=${RUNKO_BUILD_TYPE:-Release} >/dev/null
cmake --build "$build" -j "$jobs" "$@"
