#!/usr/bin/env bash
# wine-gtest.sh PREFIX PROGRAM [ARGS...]
# Runs a GoogleTest program under Wine through wine-run.sh. A GoogleTest
# program prints a line before its first test; one that ends having printed
# nothing never reached its tests. On a crowded machine Wine now and then loses
# a process while it starts, so such a run is started once more, and says so.
# A run that printed anything keeps its result.
here=$(dirname "$0")
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  "$here/wine-run.sh" "$@" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$output" ]; then exit "$status"; fi
  echo "wine-gtest.sh: $2 ended with exit code $status before printing anything (attempt $attempt)" >&2
done
exit "$status"
