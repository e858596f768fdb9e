#!/usr/bin/env bash
# init_service_test.sh SOURCE_DIR BUILD_DIR WINE_RUN PREFIX
# runko-pack init, end to end, as a user would go: the block of the guide's
# "Try it on Linux with Wine", taken from docs/guide.md and pasted into a fresh
# shell word by word (init on the example jar, build, the service installed,
# started, queried, stopped and uninstalled under Wine with the bridge), then
# the same for a jar whose main class is reached only through its manifest's
# Class-Path. The descriptions init writes are used unedited.
set -euo pipefail
source_dir=$1 build=$2 wine_run=$3 prefix=$4
work=$build/tests/init-workflow
# The services this test installs go again whatever happens to it, also
# those a run that was cut short left behind (its folders are reused).
remove_services() {
  local exe
  for exe in "$work"/tmp.*/hello.exe "$work/classpath/cp-app.exe"; do
    [ -f "$exe" ] || continue
    (cd "$(dirname "$exe")" && "$wine_run" "$prefix" "$(basename "$exe")" /uninstall >/dev/null 2>&1) || true
  done
}
remove_services
trap remove_services EXIT
rm -rf "$work" && mkdir -p "$work/checkout"
ln -s "$build" "$work/checkout/build"
fail() { echo "init_service_test: $*" >&2; exit 1; }
# Lines expected in this order in the text.
expect_in_order() {
  local text=$1; shift
  local rest=$text line
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$rest" || grep -qF -- "$line" <<<"$rest" ||
      fail "expected \"$line\" (in this order) in:"$'\n'"$text"
    rest=$(sed -n "/$(sed 's/[][\/.*^$]/\\&/g' <<<"$line")/,\$p" <<<"$rest" | tail -n +2)
  done
}
"$source_dir/cmake/wine-prefix.sh" start "$prefix"

# 1. The guide's block, as written.
block=$(awk '/^## Try it on Linux with Wine/{f=1} f&&/^```sh/{g=1;next} g&&/^```/{exit} g{print}' \
  "$source_dir/docs/guide.md")
[ -n "$block" ] || fail "no shell block in the guide's section \"Try it on Linux with Wine\""
output=$(cd "$work/checkout" &&
  env -i HOME="$HOME" PATH="$PATH" WINEPREFIX="$prefix" TMPDIR="$work" bash --noprofile --norc <<<"$block" 2>&1 || true)
expect_in_order "$output" "wrote service.toml: main class com.example.hello.Main, 1 included jar" \
  "Installed service 'hello'." "Starting service 'hello'." "heartbeat 1" "Running." "Stopping service 'hello'." \
  "Service stopped" "stopping: shutdown hook ran" "Uninstalled service 'hello'." "Service 'hello' is not installed."
[ "$(tail -n 1 <<<"$output" | tr -d '\r')" = "Service 'hello' is not installed." ] ||
  fail "the block does not end with the service gone: $(tail -n 2 <<<"$output" | od -c | head -5)"

# 2. A jar with no classes of its own: its main class is in lib/hello.jar,
#    which the manifest's Class-Path names.
app=$work/classpath
mkdir -p "$app/lib"
cp "$build/bin/bridge-apps/hello.jar" "$app/lib/hello.jar"
printf 'Main-Class: com.example.hello.Main\nClass-Path: lib/hello.jar\n' >"$app/manifest.txt"
(cd "$app" && jar --create --file cp-app.jar --manifest manifest.txt)
pack=$build/host/pack/runko-pack
(cd "$app" && "$pack" init cp-app.jar -o service.toml >/dev/null)
grep -qF '{ archive = "%RUNKO_TEMPDIR%\\lib\\hello.jar" }' "$app/service.toml" ||
  fail "init did not put lib/hello.jar on the class path:"$'\n'"$(cat "$app/service.toml")"
(cd "$app" && "$pack" build service.toml --launcher "$build/bin/runko.exe" -o cp-app.exe --strict -q)
cp -r "$build/bin/bridge" "$app/jre"
verb() { (cd "$app" && "$wine_run" "$prefix" cp-app.exe "$@" 2>&1) || true; }
log=$(verb /install)
log+=$'\n'$(verb /start)
for _ in $(seq 60); do
  beats=$(grep -c heartbeat "$app/hello-heartbeat.log" 2>/dev/null || true)
  [ "${beats:-0}" -ge 2 ] && break
  sleep 0.5
done
log+=$'\n'$(verb /status)
log+=$'\n'$(verb /stop)
log+=$'\n'$(verb /uninstall)
log+=$'\n'$(verb /status)
expect_in_order "$log" "Installed service 'cp-app'." "Starting service 'cp-app'." "Running." \
  "Stopping service 'cp-app'." "Service stopped" "Uninstalled service 'cp-app'." "Service 'cp-app' is not installed."
grep -q "stopping: shutdown hook ran" "$app/hello-heartbeat.log" ||
  fail "no shutdown hook line: $(cat "$app/hello-heartbeat.log" 2>&1)"
grep -q "^Hello from cp-app, heartbeat in " "$app/logs/cp-app-output.log" ||
  fail "the output file says: $(cat "$app/logs/cp-app-output.log" 2>&1)"
echo "init_service_test: the guide's block and a Class-Path jar ran as services, unedited"
