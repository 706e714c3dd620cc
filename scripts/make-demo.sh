#!/usr/bin/env bash
# Writes a small demo folder: files with executables joined into them, and files without.
#   scripts/make-demo.sh FOLDER
set -euo pipefail
demo=$1
rm -rf "$demo"
mkdir -p "$demo/下载/工具" "$demo/文档"

# An image of SIZE bytes at the end of FILE: "MZ", the header offset 128 at byte 60, "PE\0\0"
# at byte 128, zeros elsewhere.
append_image() {
  local file=$1 size=$2 start
  start=$(stat -c %s "$file" 2>/dev/null || echo 0)
  head -c "$size" /dev/zero >>"$file"
  printf 'MZ' | dd of="$file" bs=1 seek="$start" conv=notrunc status=none
  printf '\x80\x00\x00\x00' | dd of="$file" bs=1 seek=$((start + 60)) conv=notrunc status=none
  printf 'PE\x00\x00' | dd of="$file" bs=1 seek=$((start + 128)) conv=notrunc status=none
}
filler() { head -c "$2" /dev/zero | tr '\0' 'x' >>"$1"; }

: >"$demo/下载/setup.exe"
append_image "$demo/下载/setup.exe" 4096      # an installer...
append_image "$demo/下载/setup.exe" 5904      # ...with a second program joined to it
: >"$demo/下载/notepad.exe"
append_image "$demo/下载/notepad.exe" 8192    # an ordinary program: not listed
: >"$demo/下载/工具/player plus.exe"
append_image "$demo/下载/工具/player plus.exe" 20000
append_image "$demo/下载/工具/player plus.exe" 3000
append_image "$demo/下载/工具/player plus.exe" 3000
: >"$demo/文档/报告.doc"
filler "$demo/文档/报告.doc" 4096
append_image "$demo/文档/报告.doc" 6000      # a document with a program inside
printf 'just text\n' >"$demo/文档/readme.txt"
