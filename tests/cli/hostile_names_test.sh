#!/usr/bin/env bash
# Names Linux lets a hostile tree hold (control characters, C1 controls, bytes that are no
# UTF-8) reach neither stdout nor stderr raw, for the Linux build and for the Windows build
# under Wine, which lists such names too; split pieces keep the names the split rules make.
# Usage: hostile_names_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/in" "$tree/split"
image() { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00'; head -c 232 /dev/zero; }
for name in $'evil\e]0;pwned\a\nfake.exe' $'c1\xc2\x9b2J.exe' $'bad\xff.exe' '下载.exe'; do
  { image; image; } >"$tree/in/$name"
done

in=$tree/in
split=$tree/split
run=("$cli")
if [[ -n "$emulator" ]]; then
  in=$(winepath -w "$tree/in")
  split=$(winepath -w "$tree/split")
  run=("$emulator" "$cli")
fi
status=0
timeout 60 "${run[@]}" --split "$split" "$in" >"$tree/out" 2>"$tree/err" || status=$?
cat -v "$tree/out" "$tree/err"
fail() { echo "FAILED: $*"; exit 1; }
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
for stream in out err; do
  # Line ends are the report's own; anything else below 0x20, DEL or a C1 control came from a name.
  tr -d '\r\n' <"$tree/$stream" | LC_ALL=C grep -qP '[\x00-\x1f\x7f]|\xc2[\x80-\x9f]' &&
    fail "a raw control character on std$stream"
  iconv -f UTF-8 -t UTF-8 <"$tree/$stream" >/dev/null || fail "std$stream is not valid UTF-8"
done
# Shown escaped: listed (Linux) or as a name Windows refuses to open (Wine).
grep -qF 'evil\x1b]0;pwned\a\nfake.exe"' "$tree/out" "$tree/err" || fail "no escaped evil name"
grep -qF 'c1\u{9b}2J_#2.exe"' "$tree/out" || fail "no escaped piece"
[[ -f "$tree/split/"$'c1\xc2\x9b2J/c1\xc2\x9b2J_#2.exe' ]] || fail "the piece has another name"
grep -q '^[^"].*下载\.exe$' "$tree/out" || fail "the clean name is not shown as it is"
