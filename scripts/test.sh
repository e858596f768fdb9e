#!/usr/bin/env bash
# The test command: set-up, build, then every test through ctest, which prints
# the closing summary. Wine's server and the test display are ended afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
trap '"$root/cmake/wine-prefix.sh" stop "$build/wineprefix"' EXIT
cd "$build"
ctest --output-on-failure -j "${RUNKO_TEST_JOBS:-4}" "$@"
