#!/usr/bin/env bash
# Takes the pictures of the window that the README and docs/dpi.md show: the real veridune.exe
# under Wine on a virtual display, driven from outside by tests/e2e/window_screenshots.cpp;
# at 96 DPI as docs/screenshot-*.png, then at 120 and 144 DPI (Wine's LogPixels) as
# docs/dpi/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 --target veridune window_screenshots >/dev/null
source scripts/wine-session.sh
wine_session_start
shots=$(mktemp -d /tmp/veridune-shots.XXXXXX)
# A signed program (a SHA-1 signature with a nested SHA-256 one, by our test authority) joined
# after an unsigned one, for the properties box with its signatures checked and the export box.
signed=
if bash tests/image/make_signed_fixtures.sh "$shots/signed" >/dev/null; then
  stub=$(awk '$1 == "joined" { print $3 }' "$shots/signed/cases.txt")
  { head -c "$stub" "$shots/signed/joined.exe"; cat "$shots/signed/sha1-nested.exe"; } \
    >"$shots/安装程序.exe"
  signed=$(winepath -w "$shots/安装程序.exe")
fi
take() {
  rm -f "$shots"/*.bmp
  VERIDUNE_EXE="$PWD/build/windows/ui/veridune.exe" VERIDUNE_SIGNED_FILE="$signed" \
    wine build/windows/tests/e2e/window_screenshots.exe "$(winepath -w "$shots")" </dev/null
}
take
mkdir -p docs/dpi
for shot in setup results searching properties; do
  convert "$shots/$shot.bmp" "docs/screenshot-$shot.png"
done
if [[ -n $signed ]]; then
  convert "$shots/signature.bmp" docs/screenshot-signature.png
  convert "$shots/export.bmp" docs/screenshot-export.png
fi
for dpi in 120 144; do
  # Read by every Wine process as it starts: the server and its processes start again.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  wineserver -k
  wine_server_warm
  take
  for shot in setup searching results properties help; do
    convert "$shots/$shot.bmp" "docs/dpi/$dpi-$shot.png"
  done
  [[ -z $signed ]] || convert "$shots/export.bmp" "docs/dpi/$dpi-export.png"
done
rm -rf "$shots"
ls -l docs/screenshot-*.png docs/dpi/*.png
