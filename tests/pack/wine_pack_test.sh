#!/usr/bin/env bash
# wine_pack_test.sh WINE_RUN PREFIX RUNKO_PACK_EXE LINUX_RUNKO_PACK RUNKO_EXE
# runko-pack.exe under Wine: it packages a description with included files
# (its runtime jar from beside itself) into exactly the bytes the Linux build
# writes, shows the package as the Linux build does, replaces an earlier
# output, refuses a bad description without output, and the package it wrote
# runs as a launcher; msi without the WiX tools names them.
set -uo pipefail
wine_run=$1 prefix=$2 pack_exe=$3 pack_linux=$4 runko_exe=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { "$wine_run" "$prefix" "$pack_exe" "$@"; }

cp "$runko_exe" runko.exe
mkdir -p native
head -c 70000 /dev/urandom > app.jar
printf 'MZ native' > native/helper.dll
cat > service.toml <<'EOF'
[service]
name = "WinePack"
description = "Packed by runko-pack.exe \u00e4"
dependencies = ["Tcpip"]

[java]
main_class = "com.example.Main"
min_version = "11"
vm_parameters = "-Xmx64m"

[[java.version_options]]
versions = "17-99"
options = "--enable-native-access=ALL-UNNAMED"

[[files]]
name = "app.jar"
source = "app.jar"

[[files]]
name = "native/helper.dll"
source = "native/helper.dll"

[messages.de]
"1010" = "Die Hauptklasse fehlt."
EOF

echo old > win.exe
win build service.toml --launcher runko.exe -o win.exe -q || fail "runko-pack.exe build exited with $?"
"$pack_linux" build service.toml --launcher runko.exe -o linux.exe -q --runtime-jar "$(dirname "$pack_exe")/runko-runtime.jar" \
  || fail "runko-pack build exited with $?"
cmp -s win.exe linux.exe || fail "runko-pack.exe and runko-pack wrote different packages"

win show win.exe > win-show.txt || fail "runko-pack.exe show exited with $?"
"$pack_linux" show linux.exe > linux-show.txt || fail "runko-pack show exited with $?"
# The first line names the file; runko-pack.exe ends its lines with CR LF.
if ! diff <(tail -n +2 win-show.txt | tr -d '\r') <(tail -n +2 linux-show.txt) >show.diff; then
  fail "the two show outputs differ:"; cat show.diff
fi
grep -q '^name = "runko-runtime.jar"' win-show.txt || fail "show lists no runko-runtime.jar"

printf '[service]\nname = "a/b"\n[java]\nmain_class = "x.Y"\n' > bad.toml
win build bad.toml --launcher runko.exe -o bad.exe 2> bad.err
status=$?
[ "$status" = 1 ] || fail "a bad description gave exit code $status"
grep -q '^bad.toml:2:8: error: service.name:' bad.err || { fail "no file:line in the error:"; cat bad.err; }
[ ! -e bad.exe ] || fail "a bad description left bad.exe"
ls -a | grep -q '\.tmp' && fail "a temporary file was left behind"

# msi on Windows takes the WiX v3 tools from PATH; without them it names
# what to install, after checking the description, and writes nothing.
cp service.toml msi.toml
printf '[installer]\nproduct_name = "Wine Pack"\nmanufacturer = "Example"\nversion = "1.0.0"\nupgrade_code = "%s"\n' \
  6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B >> msi.toml
win msi msi.toml --launcher runko.exe -o win.msi 2> msi.err
status=$?
[ "$status" = 1 ] || fail "msi without WiX gave exit code $status"
grep -q 'no WiX compiler on PATH: install the WiX Toolset v3 (candle.exe and light.exe)' msi.err ||
  { fail "msi did not name the WiX tools:"; cat msi.err; }
[ ! -e win.msi ] || fail "msi without WiX left win.msi"

usage=$("$wine_run" "$prefix" ./win.exe '/?' | tr -d '\r')
[ "$usage" = "Usage: win.exe /install | /uninstall | /stop | /start | /status | /run | /run-redirect" ] \
  || fail "the package does not run as a launcher: $usage"

[ "$failures" = 0 ] && echo "runko-pack.exe under Wine: packs, shows and refuses as runko-pack does"
exit $((failures > 0))
