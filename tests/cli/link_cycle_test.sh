#!/usr/bin/env bash
# Folder links made by Linux (ln -s) that lead back up must not make the walk endless, also for
# the Windows build under Wine, which follows them as ordinary folders.
# Usage: link_cycle_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/Sub" "$tree/Real" "$tree/Other"
for f in a.exe Sub/b.exe Real/r.exe; do printf 'x' >"$tree/$f"; done
ln -s .. "$tree/Sub/back"           # back to the folder walked
ln -s "$tree/Sub" "$tree/Sub/self"  # to itself
ln -s ../Real "$tree/Other/real"    # elsewhere: followed

path=$tree
run=("$cli")
if [[ -n "$emulator" ]]; then
  path=$(winepath -w "$tree")
  run=("$emulator" "$cli")
fi
status=0
out=$(timeout 60 "${run[@]}" --json "$path" 2>"$tree.err") || status=$?
err=$(cat "$tree.err"); rm -f "$tree.err"
echo "$out"; echo "$err"
[[ $status -eq 0 ]] || { echo "exit status $status, expected 0"; exit 1; }
grep -q '"examined":4,' <<<"$out" || { echo "expected 4 files examined"; exit 1; }
[[ $(grep -c 'not entered: a link back to a folder being walked' <<<"$err") -eq 2 ]] ||
  { echo "expected two links not entered"; exit 1; }
