#!/usr/bin/env bash
# bench/all.sh [--runs N]
# Every benchmark, one table. Builds what it needs (into build/ or
# $RUNKO_BUILD_DIR), runs the start-up and launch benchmarks (with the scaling
# rows), the JVM discovery, the extraction and the service benchmarks, and
# prints their rows as one markdown table: what was timed, our median, the
# reference's median, the median difference, the median of the paired ratios
# with their range, and the number of pairs. Each pair is measured back to
# back, so a drift of the (shared, loaded) machine touches both alike.
#
# --runs N sets the number of pairs of every row (the default of each
# benchmark is chosen so that two invocations agree within about 10%; the
# scaling rows of the launch benchmark take a third of N). --runs 1 is a
# smoke run. The sections' own output (the launch phases, the soak) is kept
# in build/bench-all.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
runs=
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) [ -z "$runs" ] || { echo "$0: --runs takes a positive number" >&2; exit 2; } ;; esac

[ -f "$build/CMakeCache.txt" ] || RUNKO_BUILD_DIR="$build" "$root/scripts/build.sh" --target runko >/dev/null
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "${RUNKO_JOBS:-8}" \
  --target runko start_timer launch_bench jvmsearch_bench extract_bench service_timer runko_fixtures >/dev/null

log=$build/bench-all.log
: >"$log"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0

# One benchmark: its whole output to the log, its table rows to the table.
section() {
  local name=$1
  shift
  echo "== $name: $*" >>"$log"
  if "$@" >>"$log" 2>&1; then
    :
  else
    echo "all.sh: $name failed (see $log)" >&2
    status=1
  fi
}

run() { "$root/cmake/wine-run.sh" "$build/wineprefix" "$@"; }
java=$(WINEPREFIX="$build/wineprefix" winepath -w "$build/bin/standins/java.exe" 2>/dev/null)

# The launch benchmark also has the /? row; start_timer's is the same row.
section launch run "$build/bin/launch_bench.exe" ${runs:+--runs "$runs"}
section jvmsearch run "$build/bin/jvmsearch_bench.exe" "$java" ${runs:+--runs "$runs"}
section extract run "$build/bin/extract_bench.exe" ${runs:+--runs "$runs"}
section service "$root/bench/service.sh" --no-soak ${runs:+--cycles "$runs" --warmup 1}

# The launcher's size and what of it libstdc++ brings (from the link map).
python3 "$root/scripts/check_launcher_size.py" "$build/bin/runko.exe" "$build/runko.map" --report
echo
echo "| what | ours | reference | difference | ratio median (min-max) | runs |"
echo "|---|---|---|---|---|---|"
grep -E '^\| ' "$log" | grep -vE '^\| (what|---)' || true
exit $status
