#!/usr/bin/env bash
# veridune-cli --split where the system refuses: a read-only folder, a disk that fills, a name
# already taken. Each failure is reported with the name of any incomplete piece, and nothing
# already there is overwritten. The mounts need root and a system that allows them (not every
# container does); without them the test says so and is skipped (exit 77).
# Usage: split_hostile_folders_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
source "$(dirname "$0")/../support/scratch_mounts.sh"

mkdir -p "$work/src" "$work/ro" "$work/full" "$work/taken/setup"
# setup.exe: three images joined, of 40 KiB, 100 KiB and 4 KiB.
python3 - "$work/src/setup.exe" <<'PY'
import struct, sys
def image(size):
    b = bytearray((i * 7 + 1) % 89 for i in range(size))  # no 'Z' (90) anywhere
    b[0:2] = b"MZ"; b[60:64] = struct.pack("<I", 128); b[128:132] = b"PE\0\0"
    return bytes(b)
open(sys.argv[1], "wb").write(image(40960) + image(102400) + image(4096))
PY
printf 'keep me' >"$work/taken/setup/setup_#1.exe"

if ! mount -t tmpfs -o size=64k veridune-full "$work/full" 2>/dev/null; then
  echo "SKIPPED: cannot mount a small tmpfs here (needs root and a system that allows mounts)"
  exit 77
fi
mounted+=("$work/full")
mount --bind "$work/ro" "$work/ro" && mounted+=("$work/ro") &&
  mount -o remount,ro,bind "$work/ro" || { echo "SKIPPED: cannot make a read-only bind mount"; exit 77; }

source_path=$(native "$work/src/setup.exe")
split() {  # split FOLDER: the CLI's JSON Lines on stdout; its status in $status
  local run=("$cli")
  [[ -n "$emulator" ]] && run=("$emulator" "$cli")
  status=0
  out=$(timeout 60 "${run[@]}" --json --split "$(native "$1")" "$source_path" 2>"$work/err") ||
    status=$?
  echo "$out"; cat "$work/err"
}

echo "== a read-only folder"
split "$work/ro"
[[ $status -eq 1 ]] || fail "exit status $status, expected 1 (found, with an error)"
grep -q '"type":"error".*cannot create the folder .*setup' <<<"$out" || fail "no error for the folder"
[[ -z $(ls -A "$work/ro") ]] || fail "something was written into the read-only folder"

echo "== a disk that fills"
split "$work/full"
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
grep -q '"pieces":\[[^],]*setup_#1.exe"\]' <<<"$out" || fail "the first piece is not the only whole one"
grep -q '"type":"error".*the piece .*setup_#2.exe is incomplete' <<<"$out" ||
  fail "the incomplete second piece is not named"
cmp -n 40960 "$work/src/setup.exe" "$work/full/setup/setup_#1.exe" || fail "the first piece differs"
[[ $(stat -c %s "$work/full/setup/setup_#2.exe") -lt 102400 ]] || fail "the second piece is whole"

echo "== a name that is taken"
split "$work/taken"
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
[[ $(cat "$work/taken/setup/setup_#1.exe") == "keep me" ]] || fail "an existing piece was overwritten"
[[ $(ls "$work/taken/setup") == "setup_#1.exe" ]] || fail "something was added to the taken folder"
cmp "$work/taken/setup1/setup_#3.exe" <(tail -c 4096 "$work/src/setup.exe") ||
  fail "the split into the next free name is wrong"
echo "all three reported as they should be"
