#!/usr/bin/env bash
# --one-file-system against real mounts: a tmpfs bind-mounted into the tree is not entered, a
# bind mount of the tree's own file system is, and a folder on the tmpfs named on the command
# line is walked. The mounts need root and a system that allows them; elsewhere the test is
# skipped with a message. Under Wine (8.0) the tmpfs is told apart by its volume serial only
# when the scratch folder is in /tmp on the root file system, so the Windows variant is skipped
# where /tmp is itself a tmpfs.
# Usage: one_file_system_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
source "$(dirname "$0")/../support/scratch_mounts.sh"
if [[ -n "$emulator" && $(stat -f -c %T "$work") == tmpfs ]]; then
  echo "SKIPPED: /tmp is a tmpfs, which Wine does not tell from another tmpfs"
  exit 77
fi

# An image of 300 bytes joined twice: "MZ", the header offset 128 at byte 60, "PE\0\0" at 128.
joined() {
  local file=$1 start
  : >"$file"
  for start in 0 300; do
    head -c 300 /dev/zero >>"$file"
    printf 'MZ' | dd of="$file" bs=1 seek=$start conv=notrunc status=none
    printf '\x80\x00\x00\x00' | dd of="$file" bs=1 seek=$((start + 60)) conv=notrunc status=none
    printf 'PE\x00\x00' | dd of="$file" bs=1 seek=$((start + 128)) conv=notrunc status=none
  done
}

mkdir -p "$work/tree/other" "$work/tree/same" "$work/tmpfs" "$work/elsewhere"
if ! mount -t tmpfs -o size=1m veridune-other "$work/tmpfs" 2>/dev/null; then
  echo "SKIPPED: cannot mount a tmpfs here (needs root and a system that allows mounts)"
  exit 77
fi
mounted+=("$work/tmpfs")
mkdir "$work/tmpfs/inside"
mount --bind "$work/tmpfs/inside" "$work/tree/other" || { echo "SKIPPED: no bind mounts"; exit 77; }
mounted+=("$work/tree/other")
mount --bind "$work/elsewhere" "$work/tree/same" || { echo "SKIPPED: no bind mounts"; exit 77; }
mounted+=("$work/tree/same")
joined "$work/tree/top.exe"
joined "$work/tree/other/on-tmpfs.exe"
joined "$work/tree/same/same-fs.exe"

run=("$cli")
[[ -n "$emulator" ]] && run=("$emulator" "$cli")
listed() {  # the names of the listed files, sorted
  local out status=0
  out=$(timeout 60 "${run[@]}" --json "$@" 2>/dev/null | tr -d '\r') || status=$?
  [[ $status -le 1 ]] || fail "exit status $status for $*"
  sed -n 's/.*"type":"bound","path":"\([^"]*\)".*/\1/p' <<<"$out" | sed 's/.*[\\/]//' | sort | tr '\n' ' '
}

tree=$(native "$work/tree")
got=$(listed "$tree")
[[ "$got" == "on-tmpfs.exe same-fs.exe top.exe " ]] || fail "without the option: $got"
got=$(listed --one-file-system "$tree")
[[ "$got" == "same-fs.exe top.exe " ]] || fail "with --one-file-system: $got"
got=$(listed --one-file-system "$(native "$work/tree/other")")
[[ "$got" == "on-tmpfs.exe " ]] || fail "a named folder on the other file system: $got"
echo "--one-file-system: the tmpfs is not entered, the bind mount of the same file system is"
