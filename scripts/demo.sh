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
jar --create --file "$demo/hello.jar" --main-class com.example.hello.Main -C "$demo/classes" .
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
quietly() { "$root/cmake/wine-run.sh" "$prefix" "$demo/hello.exe" "$@" >/dev/null 2>&1 || true; }
wine_logs() { find "$prefix/drive_c" -name 'osd_nlog_*.log' 2>/dev/null; }

bridge=$build/bin/bridge
if [ ! -f "$bridge/bin/server/jvm.dll" ]; then
  run /?
  run /install
  run /status
  run /uninstall
  run /status

  say "The launcher's view of a console run (RUNKO_LOG=yes)"
  wine_logs | xargs -r rm -f
  RUNKO_LOG=yes run /run
  log=$(wine_logs | head -n 1)
  if [ -n "$log" ]; then
    echo "-- $log"
    cat "$log"
  fi
  echo
  echo "No Windows Java runtime exists on this machine: the run above ends where the"
  echo "launcher looks for one. The Java side (runko-runtime.jar) runs on the Linux JDK"
  echo "in the tests."
  exit 0
fi

# A service gets the environment of Wine's service manager, which takes the
# system's environment from the registry when it starts: the diagnostic log is
# switched on there (for this prefix only) and the prefix started anew.
system_environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_log() {
  if [ "$1" = on ]; then
    "$root/cmake/wine-run.sh" "$prefix" reg add "$system_environment" /v RUNKO_LOG /d yes /f >/dev/null 2>&1 || true
  else
    "$root/cmake/wine-run.sh" "$prefix" reg delete "$system_environment" /v RUNKO_LOG /f >/dev/null 2>&1 || true
  fi
}
quietly /stop
quietly /uninstall
run /?

say "A Java runtime for Windows: the bridge, standing in with the machine's Linux JDK"
cat <<'TEXT'
No Windows JVM exists on this machine. The test fixture tests/fixtures/bridge
stands in for one: a Java home whose bin\java.exe answers -version with the
Linux JDK's banner and whose bin\server\jvm.dll, when runko.exe calls
JNI_CreateJavaVM, starts a small Linux program through Wine that runs the
machine's real JDK (libjvm.so). Every JNI call runko.exe makes (FindClass,
the main argument array, CallStaticVoidMethod of WinLauncher.main, ...) is
carried out there; standard input, output and error are relayed. So below,
the real runko-runtime.jar and the real hello application run, on Linux's
JDK, behind the real runko.exe, as a service of Wine's service manager.
It is a test and demo fixture, not part of the product.
TEXT
rm -rf "$demo/jre"
cp -r "$bridge" "$demo/jre"
echo "Laid out as the runtime beside hello.exe: $demo/jre"
sed -n '/^---$/,$p' "$demo/jre/bin/java.exe.cfg" | tail -n +2

say "The example as a service"
system_log on
"$root/cmake/wine-prefix.sh" stop "$prefix"
wine_logs | xargs -r rm -f
run /install
run /start
output=$demo/hello-output.log
heartbeat=
for _ in $(seq 1 60); do
  heartbeat=$(sed -n 's/.*, heartbeat in //p' "$output" 2>/dev/null | tail -n 1 || true)
  [ -n "$heartbeat" ] && [ -s "$heartbeat" ] && break
  sleep 0.5
done
if [ -z "$heartbeat" ]; then
  echo "The service wrote no heartbeat; its output file says:"
  cat "$output" 2>/dev/null || true
  exit 1
fi
echo "-- hello-output.log (the application's standard output, redirected by runko-runtime.jar)"
cat "$output"
sleep 3
run /status
echo "-- $heartbeat, while the service runs"
cat "$heartbeat"

say "Stopping: the service process writes the stop line \"0\" to the service child"
run /stop
echo "-- $heartbeat, after the stop (the last line comes from the shutdown hook)"
tail -n 3 "$heartbeat"
run /status
run /uninstall
system_log off

say "The launcher's view (RUNKO_LOG=yes): the service process and the service child"
for log in $(wine_logs); do
  if grep -q "service main" "$log"; then
    echo "-- service process: $log"
    grep -E "service main|service name|process terminated|control handler|sending shutdown|shutdown sent|service stopped set|exiting" "$log"
  elif grep -q "Creating JVM" "$log"; then
    echo "-- service child: $log"
    grep -E "Testing location|Loading of JVM-DLL|vmoption [0-9]+: -Djava.class.path|Creating JVM|JVM created|main class|param [0-9]+|calling main" "$log"
  fi
done
echo
echo "The JVM above was the machine's Linux JDK, reached through the bridge fixture"
echo "(tests/fixtures/bridge) in place of a Windows JVM."
