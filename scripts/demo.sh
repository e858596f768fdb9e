#!/usr/bin/env bash
# The main job: set-up, build, package the example Java service with runko-pack,
# show what the package holds, and drive the packaged runko.exe under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUNKO_BUILD_DIR:-$root/build}
demo=$build/demo
prefix=$build/demo-wineprefix

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

say "Setting up and building"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null

say "Compiling the example application with the JDK"
rm -rf "$demo" && mkdir -p "$demo/classes"
javac --release 11 -d "$demo/classes" $(find "$root/examples/hello/src" -name '*.java')
jar --create --file "$demo/hello.jar" -C "$demo/classes" .
cp "$root/examples/hello/service.toml" "$demo/"
ls -l "$demo"/*.jar

# runko-pack includes the runko-runtime.jar beside itself (the build puts one there).
say "Packaging with runko-pack"
"$build/host/pack/runko-pack" build "$demo/service.toml" --launcher "$build/bin/runko.exe" -o "$demo/hello.exe"

say "What the package holds (runko-pack show)"
"$build/host/pack/runko-pack" show "$demo/hello.exe"

say "Running the packaged executable under Wine (prefix $prefix)"
trap '"$root/cmake/wine-prefix.sh" stop "$prefix"' EXIT
run() {
  echo "\$ hello.exe $*"
  set +e
  "$root/cmake/wine-run.sh" "$prefix" "$demo/hello.exe" "$@"
  echo "(exit code $?)"
  set -e
}
run /?
run /install
run /status
run /uninstall
run /status

say "The launcher's view of a console run (RUNKO_LOG=yes)"
find "$prefix/drive_c/users" -name 'osd_nlog_*.log' -delete 2>/dev/null || true
RUNKO_LOG=yes run /run
log=$(find "$prefix/drive_c/users" -name 'osd_nlog_*.log' 2>/dev/null | head -n 1)
if [ -n "$log" ]; then
  echo "-- $log"
  cat "$log"
fi
echo
echo "No Windows Java runtime exists on this machine: the run above ends where the"
echo "launcher looks for one. The Java side (runko-runtime.jar) runs on the Linux JDK"
echo "in the tests."
