#!/usr/bin/env bash
# msi_install_test.sh SOURCE_DIR BUILD_DIR WINE_RUN PREFIX
# The Windows Installer package runko-pack msi writes, under Wine's msiexec:
# a silent install registers and starts the service through the packaged
# executable's own /install and /start, a second version replaces the first
# (one Add/Remove Programs entry, the new executable's settings), an older
# version is refused, the uninstall removes the service and the package's
# files but keeps the operator's .vmoptions file, and INSTALLFOLDER and
# RUNKO_NO_START work from the command line. The application is the hello
# example run by the real Java side through the bridge.
set -euo pipefail
source_dir=$1 build=$2 wine_run=$3 prefix=$4
work=$build/tests/msi-install
pack=$build/host/pack/runko-pack
service=runko-msi-test
services_key='HKLM\System\CurrentControlSet\Services\'$service
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
program_files="$prefix/drive_c/Program Files"
installed="$program_files/Runko MSI Test"
elsewhere=$prefix/drive_c/msi-elsewhere

fail() { echo "msi_install_test: $*" >&2; exit 1; }
msiexec() { "$wine_run" "$prefix" msiexec "$@" </dev/null; }
wine_reg() { "$wine_run" "$prefix" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
verb() { (cd "$1" && "$wine_run" "$prefix" msitest.exe "${@:2}" </dev/null 2>&1 | tr -d '\r') || true; }
# The products this test installs go again whatever happens to it, also
# those a run that was cut short left behind: every product code listed in
# Add/Remove Programs under the test's product name.
remove_products() {
  local code
  for code in $(wine_reg query "$uninstall_key" /s | awk '/^HKEY/ {key=$0} /DisplayName *REG_SZ *Runko MSI Test$/ {
      sub(/.*\\/, "", key); print key }'); do
    msiexec /x "$code" /qn >/dev/null 2>&1 || true
  done
}
"$source_dir/cmake/wine-service-prefix.sh" start "$prefix"
remove_products
trap remove_products EXIT
rm -rf "$work" "$elsewhere" "$installed" "$prefix/drive_c/msi-%WINDIR%" && mkdir -p "$work/v1" "$work/v2"
cp "$build/bin/bridge-apps/hello.jar" "$work/hello.jar"
cp -r "$build/bin/bridge" "$work/jre"

describe() {  # VERSION WORDS
  cat <<TOML
[service]
name = "$service"
description = "MSI test $2"
start = "delayed"

[launcher]
working_directory = "%RUNKO_EXEDIR%"

[java]
main_class = "com.example.hello.Main"
arguments = "--interval 1"

[[files]]
name = "hello.jar"
source = "hello.jar"

[installer]
product_name = "Runko MSI Test"
manufacturer = "Example Ltd"
version = "$1"
upgrade_code = "3D1F6E2A-9B4C-4E5D-8F7A-1B2C3D4E5F60"
files = ["jre"]
TOML
}
describe 1.0.0 one >"$work/v1.toml"
describe 1.0.0.7 rebuilt >"$work/rebuilt.toml"
describe 1.0.1 two >"$work/v2.toml"
describe 1.0.2 three >"$work/v3.toml"
mkdir -p "$work/rebuilt" "$work/v3"
for v in v1 rebuilt v2; do
  "$pack" msi "$work/$v.toml" --launcher "$build/bin/runko.exe" -o "$work/$v/msitest.msi" -q ||
    fail "runko-pack msi $v failed"
done
# A third version whose /install fails: its executable is named after the
# package, and a name holding %WINDIR% is one runko refuses to register.
"$pack" msi "$work/v3.toml" --launcher "$build/bin/runko.exe" -o "$work/v3/msi%WINDIR%.msi" -q ||
  fail "runko-pack msi v3 failed"

# 1. A failing /install (a folder whose name the service manager would
#    expand) fails the installation with runko's words in the installer's
#    log, and the installation is undone.
if msiexec /i "$work/v1/msitest.msi" /qn 'INSTALLFOLDER=C:\msi-%WINDIR%\' /l*v "$work/failed.log" >/dev/null 2>&1; then
  fail "an installation whose /install failed succeeded"
fi
grep -qF 'runko: C:\msi-%WINDIR%\msitest.exe /install failed (exit code 1):' "$work/failed.log" ||
  fail "no failure line in the log: $(grep -n runko "$work/failed.log")"
grep -qF "Could not install service: its path holds %WINDIR%" "$work/failed.log" || fail "runko's message is not logged"
if wine_reg query "$services_key" >/dev/null; then fail "the failed installation registered the service"; fi
[ ! -e "$prefix/drive_c/msi-%WINDIR%/msitest.exe" ] || fail "the failed installation left its files"
if wine_reg query "$uninstall_key" /s | grep -q 'Runko MSI Test'; then fail "the failed installation is listed"; fi

# 2. A fresh silent install: the service as runko's /install registers it,
#    started because its start type is automatic (delayed).
msiexec /i "$work/v1/msitest.msi" /qn /l*v "$work/install.log" >"$work/install.out" 2>&1 ||
  fail "install exit $?: $(tail -20 "$work/install.log")"
grep -A2 -F 'runko: C:\Program Files\Runko MSI Test\msitest.exe /install: exit code 0' "$work/install.log" |
  grep -qF "Installed service 'runko-msi-test'." || fail "runko's /install lines are not in the installer's log"
# Wine keeps no delayed start: runko's warning says so, in the installer's log.
grep -qF 'Warning: the service manager refused the delayed start of service.start = "delayed"' "$work/install.log" ||
  fail "no warning about the delayed start in the log: $(grep -n -A3 'runko:' "$work/install.log")"
registration=$(wine_reg query "$services_key")
grep -q 'Description *REG_SZ *MSI test one' <<<"$registration" || fail "no description: $registration"
grep -q 'Start *REG_DWORD *0x2' <<<"$registration" || fail "not automatic start: $registration"
grep -qF 'ImagePath    REG_SZ    "C:\Program Files\Runko MSI Test\msitest.exe"' <<<"$registration" ||
  fail "image path: $registration"
status=$(verb "$installed" /status)
grep -qx "Running." <<<"$status" || fail "/status after install: $status"

# The operator's VM options file beside the executable, which no upgrade and
# no uninstall may remove.
echo "-Xmx48m" >"$installed/msitest.vmoptions"

# 3. A rebuild of the same version (the fourth field differs, which Windows
#    Installer does not compare) replaces it: still one entry.
msiexec /i "$work/rebuilt/msitest.msi" /qn /l*v "$work/rebuilt.log" >/dev/null 2>&1 ||
  fail "same-version rebuild exit $?: $(tail -20 "$work/rebuilt.log")"
entries=$(wine_reg query "$uninstall_key" /s | grep -c 'DisplayName *REG_SZ *Runko MSI Test$' || true)
[ "$entries" = 1 ] || fail "$entries Add/Remove Programs entries after a same-version rebuild"
wine_reg query "$services_key" | grep -q 'Description *REG_SZ *MSI test rebuilt' || fail "rebuild not installed"

# 4. The second version over the first: one entry in Add/Remove Programs,
#    the registration updated by the new executable, and the service runs.
msiexec /i "$work/v2/msitest.msi" /qn /l*v "$work/upgrade.log" >"$work/upgrade.out" 2>&1 ||
  fail "upgrade exit $?: $(tail -20 "$work/upgrade.log")"
entries=$(wine_reg query "$uninstall_key" /s | grep -c 'DisplayName *REG_SZ *Runko MSI Test$' || true)
[ "$entries" = 1 ] || fail "$entries Add/Remove Programs entries after the upgrade"
wine_reg query "$uninstall_key" /s | grep -q 'DisplayVersion *REG_SZ *1.0.1' || fail "no version 1.0.1 entry"
wine_reg query "$services_key" | grep -q 'Description *REG_SZ *MSI test two' || fail "registration not updated"
"$pack" show "$installed/msitest.exe" | grep -qF 'description = "MSI test two"' || fail "the old executable stayed"
status=$(verb "$installed" /status)
grep -qx "Running." <<<"$status" || fail "/status after the upgrade: $status"

# 5. The older version is refused and leaves the newer one as it was.
if msiexec /i "$work/v1/msitest.msi" /qn /l*v "$work/downgrade.log" >/dev/null 2>&1; then
  fail "the older version installed over the newer one"
fi
grep -q 'RUNKO_NEWER_PRODUCT = {' "$work/downgrade.log" || fail "the newer product was not detected"
"$pack" show "$installed/msitest.exe" | grep -qF 'description = "MSI test two"' || fail "the downgrade replaced files"

# 6. The uninstall: service and files gone, the operator's files kept.
msiexec /x "$work/v2/msitest.msi" /qn /l*v "$work/uninstall.log" >/dev/null 2>&1 ||
  fail "uninstall exit $?: $(tail -20 "$work/uninstall.log")"
if wine_reg query "$services_key" >/dev/null; then fail "the service is still registered"; fi
[ ! -e "$installed/msitest.exe" ] && [ ! -e "$installed/jre" ] || fail "files left: $(ls -R "$installed")"
[ "$(cat "$installed/msitest.vmoptions")" = "-Xmx48m" ] || fail "the operator's .vmoptions file went"
grep -q heartbeat "$installed/hello-heartbeat.log" || fail "the application's own file beside the executable went"
if wine_reg query "$uninstall_key" /s | grep -q 'Runko MSI Test'; then fail "Add/Remove Programs entry left"; fi

# 7. Another folder and no start, from the command line.
msiexec /i "$work/v1/msitest.msi" /qn 'INSTALLFOLDER=C:\msi-elsewhere\' RUNKO_NO_START=1 >/dev/null 2>&1 ||
  fail "install with INSTALLFOLDER exit $?"
[ -f "$elsewhere/msitest.exe" ] || fail "not installed in INSTALLFOLDER"
status=$(verb "$elsewhere" /status)
grep -qx "Not running." <<<"$status" || fail "RUNKO_NO_START: $status"
msiexec /x "$work/v1/msitest.msi" /qn >/dev/null 2>&1 || fail "uninstall from INSTALLFOLDER exit $?"
if wine_reg query "$services_key" >/dev/null; then fail "the service in INSTALLFOLDER is still registered"; fi
[ ! -e "$elsewhere/msitest.exe" ] || fail "the executable in INSTALLFOLDER is left"
# 8. An upgrade whose /install fails fails, and its rollback has the old
#    version's executable (whose name the registry keeps) register the old
#    service again. Wine does not roll back the old version's removal, so
#    here only the rollback's call is seen; Windows restores the old files
#    first.
msiexec /i "$work/v2/msitest.msi" /qn >/dev/null 2>&1 || fail "reinstall of version 2 exit $?"
if msiexec /i "$work/v3/msi%WINDIR%.msi" /qn /l*v "$work/failed-upgrade.log" >/dev/null 2>&1; then
  fail "an upgrade whose /install failed succeeded"
fi
grep -qF 'runko: C:\Program Files\Runko MSI Test\msi%WINDIR%.exe /install failed (exit code 1):' \
  "$work/failed-upgrade.log" || fail "no failure line in the upgrade's log"
grep -qF 'runko: C:\Program Files\Runko MSI Test\msitest.exe /install' "$work/failed-upgrade.log" ||
  fail "the rollback did not call the old executable's /install: $(grep -n 'runko:' "$work/failed-upgrade.log")"
echo "msi_install_test: ok"
