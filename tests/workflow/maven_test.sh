#!/usr/bin/env bash
# maven_test.sh SOURCE_DIR BUILD_DIR WINE_RUN PREFIX
# The Maven workflow, offline: runko-maven-plugin is built and installed from
# maven/ into a repository of this test, then examples/maven-hello (copied,
# as from a clean checkout) is built with it. Every artifact comes from
# Debian's packaged repository (/usr/share/maven-repo); nothing is fetched.
# The executable the build attached must be installed beside the jar and run
# under Wine, with the bridge as its Java runtime.
set -euo pipefail
source_dir=$1 build=$2 wine_run=$3 prefix=$4
work=$build/tests/maven-workflow
rm -rf "$work" && mkdir -p "$work"
cat >"$work/settings.xml" <<XML
<settings>
  <localRepository>$work/repo</localRepository>
  <offline>true</offline>
  <mirrors>
    <mirror><id>debian</id><mirrorOf>*</mirrorOf><url>file:///usr/share/maven-repo</url></mirror>
  </mirrors>
</settings>
XML
# Offline, with Debian's repository (a file: repository) still readable.
maven() { mvn -B -q -o -Dstyle.color=never -s "$work/settings.xml" -Daether.offline.protocols=file "$@"; }
fail() { echo "maven_test: $*" >&2; exit 1; }

cp -r "$source_dir/maven/runko-maven-plugin" "$work/plugin"
rm -rf "$work/plugin/target"
(cd "$work/plugin" && maven install)

cp -r "$source_dir/examples/maven-hello" "$work/example"
rm -rf "$work/example/target"
runko=(-Drunko.pack="$build/host/pack/runko-pack" -Drunko.launcher="$build/bin/runko.exe")
(cd "$work/example" && maven install "${runko[@]}")
installed=$work/repo/com/example/maven-hello/1.0
[ -f "$installed/maven-hello-1.0.exe" ] || fail "the executable was not attached and installed: $(ls "$installed")"
cmp -s "$installed/maven-hello-1.0.exe" "$work/example/target/maven-hello-1.0.exe" || fail "installed executable differs"

# The project's jar and its runtime dependency are the included files.
shown=$("$build/host/pack/runko-pack" show "$work/example/target/maven-hello-1.0.exe")
for name in maven-hello-1.0.jar commons-lang3-3.12.0.jar runko-runtime.jar; do
  grep -qx "name = \"$name\"" <<<"$shown" || fail "$name is not included:"$'\n'"$shown"
done

cp -r "$build/bin/bridge" "$work/example/target/jre"
set +e
output=$("$wine_run" "$prefix" "$work/example/target/maven-hello-1.0.exe" /run --once 2>&1)
code=$?
set -e
[ $code -eq 0 ] || fail "the executable ended with exit code $code: $output"
grep -q "^Hello from maven-hello, packaged by runko-maven-plugin (Java " <<<"$output" || fail "unexpected output: $output"

# The msi goal: a Windows Installer package holding the same executable.
(cd "$work/example" && maven package com.runko:runko-maven-plugin:0.1.0:msi "${runko[@]}")
msi=$work/example/target/maven-hello-1.0.msi
[ -f "$msi" ] || fail "the msi goal wrote no package: $(ls "$work/example/target")"
msiinfo export "$msi" Property | grep -q "^ProductName	Maven Hello" || fail "the package is not Maven Hello"
msiinfo export "$msi" File | grep -q "	maven-hello-1.0.exe	" || fail "the executable is not in the package"

# A mistake in the description fails the build with runko-pack's own words.
sed -i 's/com.example.mavenhello.Main/com.example.mavenhello.Mian/' "$work/example/src/main/runko/service.toml"
set +e
output=$(cd "$work/example" && maven package "${runko[@]}" 2>&1)
code=$?
set -e
[ $code -ne 0 ] || fail "a misspelt main class built"
grep -q "error: java.main_class com.example.mavenhello.Mian is in none of the jars" <<<"$output" ||
  fail "runko-pack's error is not in the build's output: $output"
echo "maven_test: the plugin and the example built offline; the executable ran under Wine"
