#!/usr/bin/env bash
# Builds and runs Veridune's command-line companion on the given files and folders; without
# any, on a small demo folder of generated files that it makes in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target veridune-cli >/dev/null
if (($# > 0)); then
  exec build/release/cli/veridune-cli "$@"
fi
scripts/make-demo.sh build/demo
status=0
build/release/cli/veridune-cli build/demo || status=$?
# The demo holds bound files, so finding them (status 1) is the expected outcome.
echo "(veridune-cli exit status $status; 1 means bound files were found)"
((status == 1)) && exit 0
exit "$status"
