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
take() {
  rm -f "$shots"/*.bmp
  VERIDUNE_EXE="$PWD/build/windows/ui/veridune.exe" \
    wine build/windows/tests/e2e/window_screenshots.exe "$(winepath -w "$shots")" </dev/null
}
take
mkdir -p docs/dpi
for shot in setup results searching properties; do
  convert "$shots/$shot.bmp" "docs/screenshot-$shot.png"
done
for dpi in 120 144; do
  # Read by every Wine process as it starts: the server and its processes start again.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  wineserver -k
  wine_server_warm
  take
  for shot in setup searching results properties help; do
    convert "$shots/$shot.bmp" "docs/dpi/$dpi-$shot.png"
  done
done
rm -rf "$shots"
ls -l docs/screenshot-*.png docs/dpi/*.png
