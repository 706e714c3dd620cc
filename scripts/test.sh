#!/usr/bin/env bash
# Runs every test: the host build (ASan + UBSan) natively, the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== layers and formatting (cheap, first)"
scripts/check-layers.py
scripts/check-format.sh

jobs=$(nproc)
echo "== host build and tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== fuzz targets, briefly (fuzz/run.sh SECONDS for a longer run)"
fuzz/run.sh "${VERIDUNE_FUZZ_SECONDS:-12}"

echo "== Windows build and tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
source scripts/wine-session.sh
wine_session_start
# Wine on a loaded machine now and then fails to show a window in time (seen once in some
# thousand runs, never twice in a row): a test that waits for the window to appear (label
# window) is run again once, its first output kept in the log. So is a test whose process
# Wine never started (it failed without printing a line), or whose process Wine's loader
# stopped after the test had passed (scripts/wine-failures-only.py).
# Every other failure fails.
windows_status=0
if ! ctest --preset windows -j "$jobs" -LE window; then
  if scripts/wine-failures-only.py build/windows/Testing/Temporary/LastTest.log; then
    echo "== the tests above that Wine, not the test, failed, once more"
    ctest --preset windows --rerun-failed || windows_status=$?
  else
    windows_status=1
  fi
fi
ctest --preset windows -j "$jobs" -L window --repeat until-pass:2 || windows_status=$?
[[ $windows_status -eq 0 ]] || exit "$windows_status"

echo "== our Windows build's images against pefile"
VERIDUNE_PEFILE_REQUIRED=1 ctest --preset host -R "^PefileComparison\.OurWindowsBuild"
