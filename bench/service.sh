#!/usr/bin/env bash
# bench/service.sh [--cycles N] [--warmup N] [--soak N] [--no-bench] [--no-soak]
# The service benchmark and soak: builds what they need (into build/ or
# $RUNKO_BUILD_DIR) and runs them in a Wine prefix of their own
# (build/wineprefix-bench, no diagnostic log), so neither disturbs the tests.
#  - benchmark: time from the start request to the running state and from the
#    stop request to the stopped state, runko.exe (with the stand-in JVM)
#    against reference_service.exe (a service that starts one trivial child and
#    ends it on a stop) and, for comparison, minimal_service.exe (no child),
#    medians and ratios over --cycles (20) cycles, the time until the Java
#    main runs, /start of a service with ready = "port" until it returns
#    (what a deployment script waits), and the peak working sets of service
#    process and child;
#  - soak: --soak (50) install/start/stop/uninstall cycles through the runko
#    verbs, then checks that no service, process, pipe or private temporary
#    directory is left, and compares the prefix's wineserver file descriptors
#    before and after (a leaked pipe or handle keeps one open there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
prefix=$build/wineprefix-bench
cycles=20 warmup=2 soak=50 bench=1 dosoak=1
while [ $# -gt 0 ]; do
  case "$1" in
  --cycles) cycles=$2; shift 2 ;;
  --warmup) warmup=$2; shift 2 ;;
  --soak) soak=$2; shift 2 ;;
  --no-bench) bench=0; shift ;;
  --no-soak) dosoak=0; shift ;;
  *) echo "usage: $0 [--cycles N] [--warmup N] [--soak N] [--no-bench] [--no-soak]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/build.sh" --target service_timer >/dev/null
else
  cmake --build "$build" -j "${RUNKO_JOBS:-8}" --target service_timer >/dev/null
fi
"$root/cmake/wine-prefix.sh" start "$prefix"

# The wineserver of this prefix: its working directory is the server folder
# named after the prefix's device and inode.
wineserver_pid() {
  local dev ino want pid
  dev=$(printf '%x' "$(stat -c %d "$prefix")")
  ino=$(printf '%x' "$(stat -c %i "$prefix")")
  want="server-$dev-$ino"
  for pid in $(pgrep wineserver || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$want") echo "$pid"; return 0 ;; esac
  done
  return 1
}
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }

run() { "$root/cmake/wine-run.sh" "$prefix" "$build/bin/service_timer.exe" "$@"; }

status=0
if [ "$bench" = 1 ]; then
  run --cycles "$cycles" --warmup "$warmup" || status=1
fi
if [ "$dosoak" = 1 ]; then
  server=$(wineserver_pid) || { echo "service.sh: wineserver of $prefix not found" >&2; exit 1; }
  # One cycle first, so that what the prefix starts once (and keeps) for a
  # service is there before the descriptors are counted.
  run --soak 1 >/dev/null || status=1
  before=$(fds "$server")
  run --soak "$soak" || status=1
  after=$(fds "$server")
  echo "wineserver file descriptors: $before before the soak, $after after"
  # A few descriptors come and go with the prefix's own processes; a leak per
  # cycle shows as growth in the order of the cycle count.
  if [ $((after - before)) -ge $((soak / 2)) ]; then
    echo "soak: wineserver descriptors grew by $((after - before))" >&2
    status=1
  fi
fi
exit $status
