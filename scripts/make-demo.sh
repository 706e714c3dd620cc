#!/usr/bin/env bash
# Makes a small demo folder of generated files, some with executable images joined into them.
# The images are headers and zeros of our own making: nothing in them runs.
# Usage: scripts/make-demo.sh FOLDER   (FOLDER is emptied first)
set -euo pipefail
demo=${1:?usage: make-demo.sh FOLDER}

# A 512-byte image: "MZ", the header offset 128 at byte 60, "PE\0\0" at byte 128, zeros.
image() {
  printf 'MZ'
  head -c 58 /dev/zero
  printf '\x80\x00\x00\x00'
  head -c 64 /dev/zero
  printf 'PE\x00\x00'
  head -c 380 /dev/zero
}
text() { printf '%s\n' "$@"; }

rm -rf "$demo"
mkdir -p "$demo/tools/old" "$demo/docs"
{ image; image; } >"$demo/setup.exe"                          # two images joined
{ head -c 3000 /dev/zero | tr '\0' 'J'; image; } >"$demo/holiday.jpg"  # one hidden behind data
image >"$demo/tools/plain.exe"                                # an ordinary executable
{ image; image; image; } >"$demo/tools/old/helper.dll"       # three images
text "Nothing to see here." >"$demo/docs/readme.txt"
{ text "notes"; image; } >"$demo/docs/notes.txt.exe"          # two extensions
