#!/usr/bin/env bash
# Makes the signed files the signature tests read, with a certificate authority of our own and
# osslsigncode, and what osslsigncode's own verify says of each image carved at its extent.
#
#   tests/image/make_signed_fixtures.sh OUTPUT_FOLDER
#
# OUTPUT_FOLDER/cases.txt lists each case: name, file, image offset, image size (unsigned.txt
# the same for images without a certificate table of their own). Beside each
# file, NAME.verify.txt holds `osslsigncode verify -CAfile root.pem` on the carved image and
# its exit code. A case whose tool is missing is left out, and named in skipped.txt.
set -euo pipefail

out=${1:?usage: make_signed_fixtures.sh OUTPUT_FOLDER}
wine_programs=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "make_signed_fixtures: $tool is missing" >&2; exit 77; }
done
[[ -f $wine_programs/winver.exe && -f $wine_programs/notepad.exe ]] ||
  { echo "make_signed_fixtures: Wine's programs are missing" >&2; exit 77; }
python=/usr/bin/python3
[[ -x $python ]] || python=python3

rm -rf "$out"
mkdir -p "$out/ca"
cd "$out"
: >cases.txt
: >skipped.txt
: >unsigned.txt

# --- The authorities: our root with a signer, a TSA and an expired signer; another root with
# a signer of its own.
cat >ca/openssl.cnf <<'EOF'
[ca]
default_ca = ours
[ours]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
preserve = yes
[anything]
countryName = optional
organizationName = optional
commonName = supplied
[req]
distinguished_name = name
prompt = no
[name]
CN = unused
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

# authority NAME SUBJECT: a self-signed root in ca/NAME/, valid from 2015 to 2045 so that a
# chain can be checked at a time in the past.
authority() {
  local dir=ca/$1
  mkdir -p "$dir/issued"
  : >"$dir/index.txt"
  echo 1000 >"$dir/serial"
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.csr" \
    -subj "$2" -config ca/openssl.cnf 2>/dev/null
  (cd "$dir" && openssl ca -batch -selfsign -config ../openssl.cnf -name ours -keyfile key.pem \
    -extfile ../openssl.cnf -extensions root -startdate 20150101000000Z \
    -enddate 20450101000000Z -in cert.csr -out cert.pem -notext 2>/dev/null)
}

# issue AUTHORITY NAME SUBJECT EXTENSIONS START END: a certificate from the authority, valid
# from START to END (YYYYMMDDHHMMSSZ), with its key, in ca/NAME.{key,cert}.pem.
issue() {
  local dir=ca/$1
  openssl req -newkey rsa:2048 -nodes -keyout "ca/$2.key.pem" -out "ca/$2.csr" -subj "$3" \
    -config ca/openssl.cnf 2>/dev/null
  (cd "$dir" && openssl ca -batch -config ../openssl.cnf -name ours -cert cert.pem \
    -keyfile key.pem -extfile ../openssl.cnf -extensions "$4" -startdate "$5" -enddate "$6" \
    -in "../$2.csr" -out "../$2.cert.pem" -notext 2>/dev/null)
}

authority root "/C=DE/O=Veridune Test/CN=Veridune Test Root"
authority other "/C=DE/O=Elsewhere/CN=Elsewhere Root"
issue root signer "/C=DE/O=Veridune Test/CN=Veridune Test Signer" signer 20200101000000Z 20391231000000Z
issue root tsa "/C=DE/O=Veridune Test/CN=Veridune Test TSA" tsa 20200101000000Z 20391231000000Z
issue root expired "/C=DE/O=Veridune Test/CN=Veridune Expired Signer" signer 20210101000000Z 20220101000000Z
issue other stranger "/C=DE/O=Elsewhere/CN=Elsewhere Signer" signer 20200101000000Z 20391231000000Z
cp ca/root/cert.pem root.pem
cat ca/signer.cert.pem ca/root/cert.pem >ca/signer.chain.pem
cat ca/expired.cert.pem ca/root/cert.pem >ca/expired.chain.pem
cat ca/stranger.cert.pem ca/other/cert.pem >ca/stranger.chain.pem
cat ca/tsa.cert.pem ca/root/cert.pem >ca/tsa.chain.pem

# sign NAME INPUT OUTPUT [osslsigncode options...]: signs as NAME (signer, expired, stranger).
sign() {
  local who=$1 input=$2 output=$3
  shift 3
  osslsigncode sign -certs "ca/$who.chain.pem" -key "ca/$who.key.pem" -n "Veridune test" \
    "$@" -in "$input" -out "$output" >/dev/null
}

# case NAME FILE OFFSET SIZE: records a case and what osslsigncode says of its carved image.
case_() {
  local name=$1 file=$2 offset=$3 size=$4
  echo "$name $file $offset $size" >>cases.txt
  # head, not tail, ends the pipe early: tail reads all it is given, so no SIGPIPE fails the
  # pipe under pipefail when more of the file follows the image.
  head -c $((offset + size)) "$file" | tail -c +$((offset + 1)) >"carved-$name.exe"
  local status=0
  osslsigncode verify -CAfile root.pem -TSA-CAfile root.pem -in "carved-$name.exe" \
    >"$name.verify.txt" 2>&1 || status=$?
  echo "exit code: $status" >>"$name.verify.txt"
  rm -f "carved-$name.exe"
}
size() { stat -c %s "$1"; }

cp "$wine_programs/winver.exe" winver.exe
cp "$wine_programs/notepad.exe" notepad.exe
# An unsigned program's checksum left as the linker wrote it: signing sets a new one.
sign signer winver.exe good.exe -h sha256
case_ good good.exe 0 "$(size good.exe)"

# One byte of the first section changed.
cp good.exe changed-byte.exe
printf '\x5a' | dd of=changed-byte.exe bs=1 seek=$((0x600)) conv=notrunc status=none
case_ changed-byte changed-byte.exe 0 "$(size changed-byte.exe)"

sign stranger winver.exe other-root.exe -h sha256
case_ other-root other-root.exe 0 "$(size other-root.exe)"

sign expired winver.exe expired.exe -h sha256 -time 1625097600
case_ expired expired.exe 0 "$(size expired.exe)"

# A timestamp from our own TSA from within the expired signer's validity (2021-07-01):
# osslsigncode's built-in authority, which older versions do not have.
help=$(osslsigncode -h 2>&1 || true)
if [[ $help == *-TSA-time* ]]; then
  sign expired winver.exe expired-timestamped.exe -h sha256 -time 1625097600 \
    -TSA-certs ca/tsa.chain.pem -TSA-key ca/tsa.key.pem -TSA-time 1625097600
  case_ expired-timestamped expired-timestamped.exe 0 "$(size expired-timestamped.exe)"
else
  echo "expired-timestamped: osslsigncode $(osslsigncode -v | head -1) has no -TSA-time" >>skipped.txt
fi

sign signer winver.exe sha1.exe -h sha1
osslsigncode sign -certs ca/signer.chain.pem -key ca/signer.key.pem -n "Veridune test" -nest \
  -h sha256 -in sha1.exe -out sha1-nested.exe >/dev/null
rm sha1.exe
case_ sha1-nested sha1-nested.exe 0 "$(size sha1-nested.exe)"

# MD5, as programs signed before SHA-1 took its place were: checked like the others.
sign signer winver.exe md5.exe -h md5
case_ md5 md5.exe 0 "$(size md5.exe)"

sign signer winver.exe page-hashes.exe -h sha256 -ph
case_ page-hashes page-hashes.exe 0 "$(size page-hashes.exe)"

# The signed program joined after an unsigned stub, and with data appended after it.
cat notepad.exe good.exe >joined.exe
case_ joined joined.exe "$(size notepad.exe)" "$(size good.exe)"
{ cat good.exe; head -c 5000 /dev/zero | tr '\0' 'A'; } >appended.exe
case_ appended appended.exe 0 "$(size good.exe)"

# Two programs joined and then signed as a whole, as an installer of a stub and its payload is:
# the first image's signature covers the second.
cat winver.exe notepad.exe >joined-unsigned.exe
sign signer joined-unsigned.exe signed-whole.exe -h sha256
rm joined-unsigned.exe
case_ signed-whole signed-whole.exe 0 "$(size signed-whole.exe)"
echo "signed-whole-second signed-whole.exe $(size winver.exe) 0" >>unsigned.txt

# The certificate table of the signed program copied onto the unsigned one.
"$python" - good.exe notepad.exe copied-table.exe <<'EOF'
import struct, sys
def entry(data):
    pe = struct.unpack_from('<I', data, 60)[0]
    magic = struct.unpack_from('<H', data, pe + 24)[0]
    return pe + 24 + (96 if magic == 0x10B else 112) + 4 * 8
signed = open(sys.argv[1], 'rb').read()
address, size = struct.unpack_from('<II', signed, entry(signed))
table = signed[address:address + size]
target = bytearray(open(sys.argv[2], 'rb').read())
target += b'\0' * (-len(target) % 8)
struct.pack_into('<II', target, entry(target), len(target), len(table))
open(sys.argv[3], 'wb').write(bytes(target) + table)
EOF
case_ copied-table copied-table.exe 0 "$(size copied-table.exe)"

# A table cut short by the end of the file, and one of garbage.
head -c $(($(size good.exe) - 100)) good.exe >truncated.exe
case_ truncated truncated.exe 0 "$(size truncated.exe)"
# A signed program cut after signing, 6,000 bytes before its table: the table lies past the end.
table_at=$("$python" - good.exe <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', data, 60)[0]
print(struct.unpack_from('<I', data, pe + 24 + 112 + 32)[0])
EOF
)
head -c $((table_at - 6000)) good.exe >cut-before-table.exe
case_ cut-before-table cut-before-table.exe 0 "$(size cut-before-table.exe)"
"$python" - good.exe garbage.exe <<'EOF'
import random, struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', data, 60)[0]
address, size = struct.unpack_from('<II', data, pe + 24 + 112 + 32)
noise = random.Random(7)
data[address + 8:address + size] = bytes(noise.randrange(256) for _ in range(size - 8))
open(sys.argv[2], 'wb').write(data)
EOF
case_ garbage garbage.exe 0 "$(size garbage.exe)"

rm -f winver.exe notepad.exe
echo "made $(wc -l <cases.txt) cases in $out"
