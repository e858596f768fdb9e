#!/usr/bin/env bash
# maven-tools.sh BUILD_DIR OUT_DIR
# Lays out the runko tools runko-maven-plugin carries, from a runko build:
#   OUT_DIR/runko.exe, OUT_DIR/runko-runtime.jar,
#   OUT_DIR/linux-x86_64/runko-pack, OUT_DIR/windows-x86_64/runko-pack.exe
# Build the plugin with them: mvn install -Drunko.tools=OUT_DIR
set -euo pipefail
build=$1 out=$2
for file in "$build/bin/runko.exe" "$build/bin/runko-runtime.jar" "$build/host/pack/runko-pack" \
            "$build/bin/runko-pack.exe"; do
  [ -f "$file" ] || { echo "maven-tools: $file is missing; build runko first (scripts/build.sh)" >&2; exit 1; }
done
rm -rf "$out" && mkdir -p "$out/linux-x86_64" "$out/windows-x86_64"
cp "$build/bin/runko.exe" "$build/bin/runko-runtime.jar" "$out/"
cp "$build/host/pack/runko-pack" "$out/linux-x86_64/"
cp "$build/bin/runko-pack.exe" "$out/windows-x86_64/"
