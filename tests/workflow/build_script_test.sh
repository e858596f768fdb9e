#!/usr/bin/env bash
# build_script_test.sh SOURCE_DIR
# scripts/build.sh ends the Wine prefixes its build started: a build whose
# test discovery brings up the build's prefix (as running the test programs
# under Wine does) leaves no wineserver, no Wine process and no Xvfb of that
# prefix behind, also when the build fails; a prefix that already ran before
# the build still runs after it. The build itself is a stand-in cmake that
# does only that, so the script's own logic runs against a real prefix.
set -uo pipefail
root=$1
work=$(mktemp -d)
prefix=$work/prefix
trap '"$root/cmake/wine-prefix.sh" stop "$prefix" </dev/null >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/build"
printf 'RUNKO_WINEPREFIX:PATH=%s\n' "$prefix" >"$work/build/CMakeCache.txt"
cat >"$work/bin/cmake" <<EOF
#!/bin/sh
# Configuring does nothing; building runs a Windows program in the prefix.
[ "\$1" = --build ] || exit 0
"$root/cmake/wine-run.sh" "$prefix" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
cp "$prefix.xvfb.pid" "$work/xvfb.pid" 2>/dev/null
exit \${FAKE_BUILD_STATUS:-0}
EOF
chmod +x "$work/bin/cmake"

build() { PATH="$work/bin:$PATH" RUNKO_BUILD_DIR="$work/build" FAKE_BUILD_STATUS=$1 "$root/scripts/build.sh" >/dev/null 2>&1; }
server_runs() { WINEPREFIX="$prefix" timeout 5 wineserver -k0 </dev/null >/dev/null 2>&1; }
# Processes whose environment names the prefix: wineserver, services.exe,
# the display's keeper and whatever else Wine started for it.
prefix_processes() {
  grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | tr '\n' ' '
}
# Whether a process ends within 5 s of being told to; one that ended but was
# not reaped yet counts as ended.
ends_soon() {
  local state
  for _ in $(seq 1 50); do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
    [ "${state#Z}" != "$state" ] && return 0
    sleep 0.1
  done
  return 1
}
nothing_runs() {
  local what=$1
  server_runs && fail "$what: the prefix's wineserver still runs"
  local left
  left=$(prefix_processes)
  [ -z "$left" ] || fail "$what: processes of the prefix still run: $left"
  local xvfb
  xvfb=$(cat "$work/xvfb.pid" 2>/dev/null)
  [ -n "$xvfb" ] || fail "$what: the build started no display (the stand-in build did not run)"
  [ -n "$xvfb" ] && ! ends_soon "$xvfb" && fail "$what: the prefix's Xvfb ($xvfb) still runs"
  rm -f "$work/xvfb.pid"
}

build 0 || fail "a good build exited with $?"
nothing_runs "after a good build"

build 2 && fail "a failing build exited with 0"
nothing_runs "after a failing build"

"$root/cmake/wine-prefix.sh" start "$prefix" </dev/null >/dev/null 2>&1 || fail "the prefix did not start"
build 0 || fail "a build beside a running prefix exited with $?"
server_runs || fail "a prefix that ran before the build was ended by it"

[ $failures = 0 ] && echo "all checks passed"
exit $((failures > 0))
