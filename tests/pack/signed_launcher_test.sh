#!/usr/bin/env bash
# signed_launcher_test.sh WINE_RUN PREFIX LINUX_RUNKO_PACK RUNKO_EXE
# A signed runko.exe as the launcher: the package carries no signature entry
# pointing into its overlay and a correct checksum; signing the package
# afterwards gives a valid signature, and the signed package still reads its
# overlay under Wine.
set -uo pipefail
wine_run=$1 prefix=$2 pack=$3 runko_exe=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in osslsigncode openssl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

# The security directory entry and the checksum field, and the checksum the
# file's bytes give (the PE algorithm: 16-bit sums with carries folded, plus
# the length), as "offset size stored computed".
pe_fields() {
  python3 - "$1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', data, 60)[0]
opt = pe + 24
magic = struct.unpack_from('<H', data, opt)[0]
dirs = opt + (112 if magic == 0x20b else 96)
offset, size = struct.unpack_from('<II', data, dirs + 4 * 8)
stored = struct.unpack_from('<I', data, opt + 64)[0]
length = len(data)
data[opt + 64:opt + 68] = b'\0\0\0\0'
if len(data) % 2: data += b'\0'
total = 0
for (word,) in struct.iter_unpack('<H', data):
    total += word
    total = (total & 0xffff) + (total >> 16)
print(offset, size, stored, (total & 0xffff) + length)
PY
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=runko test" \
  >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; exit 1; }
sign() { osslsigncode sign -certs cert.pem -key key.pem -in "$1" -out "$2" >sign.log 2>&1 || { cat sign.log; return 1; }; }

cp "$runko_exe" runko.exe
sign runko.exe signed-runko.exe || fail "osslsigncode could not sign runko.exe"
read -r offset size _ _ <<<"$(pe_fields signed-runko.exe)"
[ "$size" != 0 ] || fail "the signed launcher has no signature entry"

printf '[service]\nname = "Signed"\n[java]\nmain_class = "com.example.Main"\n' > service.toml
for launcher in runko.exe signed-runko.exe; do
  "$pack" build service.toml --launcher "$launcher" -o "package-$launcher" -q --runtime-jar service.toml \
    2> "pack-$launcher.err" || { fail "runko-pack refused $launcher"; cat "pack-$launcher.err"; continue; }
  read -r offset size stored computed <<<"$(pe_fields "package-$launcher")"
  [ "$offset $size" = "0 0" ] || fail "the package of $launcher has the signature entry $offset $size"
  [ "$stored" = 0 ] || [ "$stored" = "$computed" ] \
    || fail "the package of $launcher stores the checksum $stored, its bytes give $computed"
done
grep -q 'was signed; .* sign package-signed-runko.exe after packaging' pack-signed-runko.exe.err \
  || { fail "no note about the dropped signature:"; cat pack-signed-runko.exe.err; }
read -r _ _ stored computed <<<"$(pe_fields package-signed-runko.exe)"
[ "$stored" != 0 ] || fail "the signed launcher's checksum was not written again"

# Signing after packaging: valid, and the launcher still finds its overlay.
sign package-signed-runko.exe signed-package.exe || fail "osslsigncode could not sign the package"
osslsigncode verify -CAfile cert.pem -in signed-package.exe > verify.log 2>&1 \
  || { fail "the signature of the package does not verify:"; cat verify.log; }
"$pack" show signed-package.exe | grep -q '^name = "Signed"' || fail "runko-pack show does not read the signed package"
usage=$("$wine_run" "$prefix" ./signed-package.exe '/?' | tr -d '\r')
[ "$usage" = "Usage: signed-package.exe /install | /uninstall | /stop | /start | /status | /run | /run-redirect" ] \
  || fail "the signed package does not run as a launcher: $usage"

[ "$failures" = 0 ] && echo "signed launcher: packaged without its signature, checksum correct, signable afterwards"
exit $((failures > 0))
