#!/usr/bin/env bash
# Checks with javap -v that every class of runko-runtime.jar is Java 8 bytecode
# (major version 52) and module-info.class Java 9 (53).
# Usage: check_class_versions.sh <javap> <jar> <runko-runtime.jar>
set -euo pipefail
javap=$1
jar_tool=$2
jar=$3
classes=$("$jar_tool" tf "$jar" | grep '\.class$')
[ -n "$classes" ] || { echo "no classes in $jar"; exit 1; }
failed=0
count=0
for entry in $classes; do
    expected=52
    [ "$entry" = module-info.class ] && expected=53
    major=$("$javap" -v "jar:file:$jar!/$entry" | sed -n 's/^ *major version: *//p')
    if [ "$major" != "$expected" ]; then
        echo "$entry: major version ${major:-unknown}, expected $expected"
        failed=1
    fi
    count=$((count + 1))
done
echo "$count classes checked in $jar"
exit $failed
