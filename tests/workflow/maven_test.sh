#!/usr/bin/env bash
# maven_test.sh SOURCE_DIR BUILD_DIR WINE_RUN PREFIX
# The Maven workflow, offline: runko-maven-plugin is built with the runko
# tools of this build (scripts/maven-tools.sh) and installed from maven/ into
# a repository of this test, then examples/maven-hello (copied, as from a
# clean checkout) is built with it, and a new project whose pom names only
# the plugin, its description written by the command the plugin's hint gives. Every artifact comes from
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

"$source_dir/scripts/maven-tools.sh" "$build" "$work/tools"
cp -r "$source_dir/maven/runko-maven-plugin" "$work/plugin"
rm -rf "$work/plugin/target"
(cd "$work/plugin" && maven install -Drunko.tools="$work/tools")

cp -r "$source_dir/examples/maven-hello" "$work/example"
rm -rf "$work/example/target"
(cd "$work/example" && maven install)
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
(cd "$work/example" && maven package com.runko:runko-maven-plugin:0.1.0:msi)
msi=$work/example/target/maven-hello-1.0.msi
[ -f "$msi" ] || fail "the msi goal wrote no package: $(ls "$work/example/target")"
msiinfo export "$msi" Property | grep -q "^ProductName	Maven Hello" || fail "the package is not Maven Hello"
msiinfo export "$msi" File | grep -q "	maven-hello-1.0.exe	" || fail "the executable is not in the package"

# A mistake in the description fails the build with runko-pack's own words.
sed -i 's/com.example.mavenhello.Main/com.example.mavenhello.Mian/' "$work/example/src/main/runko/service.toml"
set +e
output=$(cd "$work/example" && maven package 2>&1)
code=$?
set -e
[ $code -ne 0 ] || fail "a misspelt main class built"
grep -q "error: java.main_class com.example.mavenhello.Mian is in none of the jars" <<<"$output" ||
  fail "runko-pack's error is not in the build's output: $output"

# A new project: a pom that names only the plugin (Maven's own default
# plugins, which Debian's repository holds), one class, no description yet.
new=$work/new-project
mkdir -p "$new/src/main/java/com/example/fresh"
cat >"$new/pom.xml" <<'XML'
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.example</groupId>
  <artifactId>fresh</artifactId>
  <version>0.3</version>
  <properties>
    <maven.compiler.source>1.8</maven.compiler.source>
    <maven.compiler.target>1.8</maven.compiler.target>
  </properties>
  <build>
    <plugins>
      <plugin>
        <groupId>com.runko</groupId>
        <artifactId>runko-maven-plugin</artifactId>
        <version>0.1.0</version>
        <executions><execution><goals><goal>package</goal></goals></execution></executions>
      </plugin>
    </plugins>
  </build>
</project>
XML
cat >"$new/src/main/java/com/example/fresh/Main.java" <<'JAVA'
package com.example.fresh;

public class Main {
    public static void main(String[] args) {
        System.out.println("Hello from fresh");
    }
}
JAVA
set +e
output=$(cd "$new" && maven package 2>&1)
code=$?
set -e
[ $code -ne 0 ] || fail "a project without a description built"
hint=$(sed -n 's/.*(write one with: \(.*\) ; add --main-class CLASS when .*/\1/p' <<<"$output" | head -n 1)
[ -n "$hint" ] || fail "no hint in: $output"
# Maven's default jar plugin writes no Main-Class: the hint's second half.
(cd "$new" && eval "$hint --main-class com.example.fresh.Main") || fail "the hint failed: $hint"
(cd "$new" && maven package) || fail "the project did not build after the hint: $hint"
[ -f "$new/target/fresh-0.3.exe" ] || fail "no executable: $(ls "$new/target")"
cp -r "$build/bin/bridge" "$new/target/jre"
output=$("$wine_run" "$prefix" "$new/target/fresh-0.3.exe" /run --once 2>&1) || fail "fresh-0.3.exe: $output"
grep -q "^Hello from fresh" <<<"$output" || fail "unexpected output: $output"
echo "maven_test: the plugin, the example and a new project built offline; the executables ran under Wine"
