#!/usr/bin/env bash
# A report that cannot be written, as a shell makes it, for the Linux build and for the Windows
# build under Wine. Standard output on a full device ends the run at the first record: one
# message on stderr, status 3, nothing split after it. A reader that goes away after one record
# ("| head -1") ends the run quietly, with the status of what was found and long before the
# folder's end. With --file-system: a file system that fills up part way keeps the records
# written before, and nothing after them.
# Usage: lost_output_test.sh EMULATOR CLI [--file-system]   (EMULATOR empty for a native CLI)
#   --file-system mounts a small tmpfs: it needs root and a system that allows mounts, and is
#   skipped with a message elsewhere.
set -euo pipefail
emulator=$1
cli=$2
mode=${3:-}
source "$(dirname "$0")/../support/scratch_mounts.sh"

files=2000
mkdir "$work/tree"
# An image of 300 bytes joined twice: "MZ", the header offset 64 at byte 60, "PE\0\0" at 64.
image() { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00'; head -c 232 /dev/zero; }
{ image; image; } >"$work/joined"
python3 -c 'import shutil, sys
for i in range(int(sys.argv[3])): shutil.copyfile(sys.argv[1], "%s/f%04d.exe" % (sys.argv[2], i))' \
  "$work/joined" "$work/tree" "$files"

run=("$cli")
[[ -n "$emulator" ]] && run=("$emulator" "$cli")
tree=$(native "$work/tree")
message='^veridune-cli: cannot write to standard output: .+$'
# One line on stderr, the message that the report was lost.
one_message() {
  [[ $(wc -l <"$1") -eq 1 ]] && grep -qE "$message" "$1" || fail "stderr is not the one message: $(cat "$1")"
}
folders() { find "$1" -mindepth 1 -maxdepth 1 -type d | wc -l; }

if [[ "$mode" == --file-system ]]; then
  mkdir "$work/small"
  if ! mount -t tmpfs -o size=64k veridune-small "$work/small" 2>/dev/null; then
    echo "SKIPPED: cannot mount a small tmpfs to fill (needs root and a system that allows mounts)"
    exit 77
  fi
  mounted+=("$work/small")
  # 48 KiB of its 64: some records fit, then the disk is full.
  head -c $((48 * 1024)) /dev/zero >"$work/small/filler"
  timeout 120 "${run[@]}" --json "$tree" >"$work/whole" 2>/dev/null || true
  status=0
  timeout 120 "${run[@]}" --json "$tree" >"$work/small/report" 2>"$work/err" || status=$?
  [[ $status -eq 3 ]] || fail "exit status $status on a full file system, expected 3"
  one_message "$work/err"
  size=$(stat -c %s "$work/small/report")
  [[ $size -gt 0 && $size -lt $(stat -c %s "$work/whole") ]] ||
    fail "the report holds $size bytes: the file system did not fill part way"
  cmp -s -n "$size" "$work/small/report" "$work/whole" ||
    fail "what was written is not the start of the report"
  echo "a full file system: status 3, one message, the first $size bytes of the report"
  exit 0
fi

for format in --json ""; do
  mkdir "$work/split$format"
  status=0
  timeout 120 "${run[@]}" $format --split "$(native "$work/split$format")" "$tree" \
    >/dev/full 2>"$work/err" || status=$?
  [[ $status -eq 3 ]] || fail "exit status $status on /dev/full ($format), expected 3"
  one_message "$work/err"
  [[ $(folders "$work/split$format") -eq 1 ]] ||
    fail "$(folders "$work/split$format") files split, only the first was to be ($format)"
done
status=0
timeout 60 "${run[@]}" --help >/dev/full 2>"$work/err" || status=$?
[[ $status -eq 3 ]] || fail "exit status $status for --help on /dev/full, expected 3"
one_message "$work/err"
echo "/dev/full: status 3, one message, nothing done after the first record; --help too"

mkdir "$work/split-pipe"
set +e
timeout 120 "${run[@]}" --json --split "$(native "$work/split-pipe")" "$tree" 2>"$work/err" |
  head -1 >"$work/first"
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 1 ]] || fail "exit status $status after the reader went away, expected 1 (found)"
[[ ! -s "$work/err" ]] || fail "a message after the reader went away: $(cat "$work/err")"
grep -q '^{"type":"bound"' "$work/first" || fail "the line read is no bound record"
split=$(folders "$work/split-pipe")
[[ $split -ge 1 && $split -lt $((files / 4)) ]] ||
  fail "$split of $files files split: the run did not stop when the reader went away"
echo "| head -1: status 1, quiet, $split of $files files split before the run stopped"
