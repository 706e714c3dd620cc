#!/usr/bin/env bash
# Runs every test: the host build (ASan + UBSan) natively, the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
echo "== host build and tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

echo "== Windows build and tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
source scripts/wine-session.sh
wine_session_start
ctest --preset windows -j "$jobs"
