#!/usr/bin/env bash
# Fails when a C++ source of ours differs from what the committed .clang-format
# makes of it; prints the files to run `clang-format -i` on.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
mapfile -t files < <(find src format pack tests bench -name '*.cpp' -o -name '*.h' | grep -v '/jni_md/' | sort)
unformatted=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted with the committed style (clang-format -i):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files follow the committed style"
