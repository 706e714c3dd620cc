#!/usr/bin/env bash
# Takes the pictures of the window that the README shows (docs/*.png): the real veridune.exe
# under Wine on a virtual display, driven from outside by tests/e2e/window_screenshots.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 --target veridune window_screenshots >/dev/null
source scripts/wine-session.sh
wine_session_start
shots=$(mktemp -d /tmp/veridune-shots.XXXXXX)
VERIDUNE_EXE="$PWD/build/windows/ui/veridune.exe" \
  wine build/windows/tests/e2e/window_screenshots.exe "$(winepath -w "$shots")" </dev/null
mkdir -p docs
for shot in setup results searching; do
  convert "$shots/$shot.bmp" "docs/screenshot-$shot.png"
done
rm -rf "$shots"
ls -l docs/screenshot-*.png
