#!/usr/bin/env bash
# maven-tools.sh BUILD_DIR OUT_DIR
# Lays out the runko tools runko-maven-plugin carries, from a runko build:
#   OUT_DIR/runko.exe, OUT_DIR/runko-runtime.jar, OUT_DIR/runko-msi.dll (the
#   custom action runko-pack msi puts into each package),
#   OUT_DIR/linux-x86_64/runko-pack,
#   OUT_DIR/windows-x86_64/runko-pack.exe and the zlib1.dll it loads
# Build the plugin with them: mvn install -Drunko.tools=OUT_DIR
set -euo pipefail
build=$1 out=$2
zlib=/usr/x86_64-w64-mingw32/lib/zlib1.dll  # libz-mingw-w64
for file in "$build/bin/runko.exe" "$build/bin/runko-runtime.jar" "$build/bin/runko-msi.dll" "$build/host/pack/runko-pack" \
            "$build/bin/runko-pack.exe" "$zlib"; do
  [ -f "$file" ] || { echo "maven-tools: $file is missing; build runko first (scripts/build.sh)" >&2; exit 1; }
done
rm -rf "$out" && mkdir -p "$out/linux-x86_64" "$out/windows-x86_64"
cp "$build/bin/runko.exe" "$build/bin/runko-runtime.jar" "$build/bin/runko-msi.dll" "$out/"
cp "$build/host/pack/runko-pack" "$out/linux-x86_64/"
cp "$build/bin/runko-pack.exe" "$zlib" "$out/windows-x86_64/"
# Every library runko-pack.exe imports is a system one or lies beside it
# (Wine finds more than Windows does, so this is checked on the import table).
system_dlls=' kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ole32.dll '
for dll in $(x86_64-w64-mingw32-objdump -p "$out/windows-x86_64/runko-pack.exe" | sed -n 's/^\s*DLL Name: //p'); do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  [[ "$system_dlls" == *" $lower "* ]] || [ -f "$out/windows-x86_64/$dll" ] ||
    { echo "maven-tools: runko-pack.exe needs $dll, which is not beside it" >&2; exit 1; }
done
