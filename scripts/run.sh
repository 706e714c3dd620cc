#!/usr/bin/env bash
# Builds and runs Veridune on the given files and folders (default: the demo folder).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target veridune-cli >/dev/null
if (($# == 0)); then
  set -- "$PWD"
fi
exec build/release/cli/veridune-cli "$@"
