#!/usr/bin/env bash
# Takes the pictures of the window that the README shows (docs/*.png): the real veridune.exe
# under Wine on a virtual display, driven by the automation tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 --target veridune e2e_tests >/dev/null
source scripts/wine-session.sh
wine_session_start
shots=$(mktemp -d /tmp/veridune-shots.XXXXXX)
VERIDUNE_EXE="$PWD/build/windows/ui/veridune.exe" VERIDUNE_SCREENSHOTS="$(winepath -w "$shots")" \
  wine build/windows/tests/e2e/e2e_tests.exe --gtest_also_run_disabled_tests \
  --gtest_filter='Screenshots.*' </dev/null
mkdir -p docs
for shot in setup results searching; do
  convert "$shots/$shot.bmp" "docs/screenshot-$shot.png"
done
rm -rf "$shots"
ls -l docs/screenshot-*.png
