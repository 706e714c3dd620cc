#!/usr/bin/env bash
# Writes a small demo folder of real programs joined as a binder joins them (a stub with its
# payloads appended, a document with a program after it), beside files without any.
#   scripts/make-demo.sh FOLDER [PROGRAMS]
# PROGRAMS is a folder of Windows programs, by default Wine's own (Debian's wine64). Where
# osslsigncode and openssl are installed, the installer is signed as a whole, as installers
# made of a stub and its payload are, with a key made here for the purpose and thrown away.
set -euo pipefail
demo=$1
programs=${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
for name in winver.exe notepad.exe write.exe whoami.exe version.dll hostname.exe; do
  if [[ ! -f "$programs/$name" ]]; then
    echo "make-demo.sh: no $name in $programs (Debian's wine64 has it)" >&2
    exit 1
  fi
done
rm -rf "$demo"
mkdir -p "$demo/下载/工具" "$demo/文档"

# An installer: its stub, winver.exe, with notepad.exe joined on; signed as a whole.
cat "$programs/winver.exe" "$programs/notepad.exe" >"$demo/下载/setup.exe"
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  keys=$(mktemp -d)
  trap 'rm -rf "$keys"' EXIT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/cert.pem" \
    -subj "/CN=Veridune demo signer" -days 30 >/dev/null 2>&1
  osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -n "setup" \
    -in "$demo/下载/setup.exe" -out "$keys/signed.exe" >/dev/null
  mv "$keys/signed.exe" "$demo/下载/setup.exe"
fi
# An ordinary program: one header at its start, not listed.
cp "$programs/notepad.exe" "$demo/下载/notepad.exe"
# A binder's work: a program with another program and a DLL appended.
cat "$programs/write.exe" "$programs/whoami.exe" "$programs/version.dll" \
  >"$demo/下载/工具/player plus.exe"
# A document with a program after its text.
{
  printf '{\\rtf1\\ansi 季度报告\\par '
  for _ in $(seq 200); do printf '销售额与上季度持平。'; done
  printf '}\n'
} >"$demo/文档/报告.doc"
cat "$programs/hostname.exe" >>"$demo/文档/报告.doc"
printf 'just text\n' >"$demo/文档/readme.txt"
