#!/usr/bin/env bash
# wine_interrupt_test.sh WINE_RUN PREFIX RUNKO_PACK_EXE RUNKO_EXE
# runko-pack.exe interrupted by Ctrl+C while it writes a large package: the
# temporary file is gone, no output appears, and the process reports the
# interruption. Wine turns SIGINT to a Windows process into CTRL_C_EVENT for
# its console control handlers, as Ctrl+C in a console does on Windows.
set -uo pipefail
wine_run=$1 prefix=$2 pack_exe=$3 runko_exe=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$runko_exe" runko.exe
echo runtime > runtime.jar
cat > service.toml <<'EOF'
[service]
name = "Interrupted"
[java]
main_class = "a.B"
[[files]]
name = "app.jar"
source = "app.jar"
EOF
# A sparse source just below the 2 GiB limit: copying it takes long enough to
# be interrupted.
truncate -s 2000M app.jar
inputs=$(ls -A)

"$wine_run" "$prefix" "$pack_exe" build service.toml -l runko.exe -o out.exe --runtime-jar runtime.jar -q \
  </dev/null >pack.out 2>&1 &
pid=$!
temporary() { compgen -G '.out.exe.tmp*' >/dev/null; }
for _ in $(seq 1 600); do
  temporary && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
temporary || fail "runko-pack.exe wrote no temporary file"
kill -INT "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  fail "runko-pack.exe still runs 10 s after Ctrl+C"
  kill -KILL "$pid"
fi
wait "$pid"
rc=$?
pid=
# Windows ends the process with STATUS_CONTROL_C_EXIT (0xC000013A); Wine
# hands the low byte to the Unix parent.
[ "$rc" = $((0xC000013A & 0xFF)) ] || fail "runko-pack.exe exited with $rc, not STATUS_CONTROL_C_EXIT"
left=$(ls -A | grep -v '^pack.out$')
[ "$left" = "$inputs" ] || fail "the folder holds $(echo $left) instead of only the inputs $(echo $inputs)"

[ $failures = 0 ] && echo "all checks passed"
exit $((failures > 0))
