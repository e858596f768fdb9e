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

# init under Windows rules: a UNC and a rooted Class-Path entry are left out
# without being opened, ".." is refused, a drive path is absolute, and the
# launcher beside runko-pack.exe is the default for build.
mkdir -p initdir/sub
python3 - initdir "$work/initdir" <<'PY'
import sys, zipfile
def jar(path, class_path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: com.example.App\r\n"
                   "Class-Path: " + class_path + "\r\n\r\n")
        z.writestr("com/example/App.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x37")
folder = sys.argv[1]
jar(folder + "/app.jar", "%5C%5Cwinehost%5Cshare%5Cx.jar %5Crooted.jar /Z:/nowhere/abs.jar lib.jar")
jar(folder + "/lib.jar", "")
jar(folder + "/sub/up.jar", "../lib.jar")
jar(folder + "/far.jar", "/Z:" + sys.argv[2] + "/far/abs.jar")
import os
os.makedirs(folder + "/far")
jar(folder + "/far/abs.jar", "")
PY
(cd initdir && win init app.jar -o service.toml > init.out 2> init.err)
status=$?
tr -d '\r' < initdir/init.err > initdir/init.txt
[ "$status" = 0 ] || { fail "init under Wine exited with $status"; cat initdir/init.txt; }
grep -q 'Class-Path entry \\\\winehost\\share\\x.jar is left out: a network path' initdir/init.txt \
  || { fail "no warning for the UNC entry"; cat initdir/init.txt; }
grep -q 'Class-Path entry \\rooted.jar is left out: a path from the root' initdir/init.txt \
  || { fail "no warning for the rooted entry"; cat initdir/init.txt; }
grep -q 'Class-Path entry /Z:/nowhere/abs.jar is an absolute path and is left out' initdir/init.txt \
  || { fail "no warning for the drive entry"; cat initdir/init.txt; }
grep -q 'source = "lib.jar"' initdir/service.toml || fail "lib.jar is not packed relative to the description"
(cd initdir && win init sub/up.jar -o up.toml 2> up.err)
status=$?
[ "$status" = 1 ] || fail "a \"..\" Class-Path entry gave exit code $status"
grep -q 'climbs out of the jar' initdir/up.err || { fail "no refusal of \"..\""; cat initdir/up.err; }
(cd initdir && win init far.jar -o far.toml --follow-absolute-class-path > far.out 2> far.err)
status=$?
[ "$status" = 0 ] || { fail "init --follow-absolute-class-path exited with $status"; cat initdir/far.err; }
grep -q 'name = "abs.jar"' initdir/far.toml && grep -q 'source = "far/abs.jar"' initdir/far.toml \
  || { fail "the drive path was not packed as abs.jar from far/abs.jar"; cat initdir/far.toml initdir/far.err; }
cp "$pack_exe" "$(dirname "$pack_exe")/runko-runtime.jar" initdir/ 2>/dev/null
cp runko.exe initdir/runko.exe
(cd initdir && "$wine_run" "$prefix" ./runko-pack.exe build service.toml -o app.exe -q 2> build.err)
status=$?
[ "$status" = 0 ] || { fail "build with the launcher beside runko-pack.exe exited with $status"; cat initdir/build.err; }

[ "$failures" = 0 ] && echo "runko-pack.exe under Wine: packs, shows and refuses as runko-pack does"
exit $((failures > 0))
