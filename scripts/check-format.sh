#!/usr/bin/env bash
# Fails when a C, C++ or header file of the tree is not as clang-format writes it (.clang-format).
# Every file, every run: the tree was formatted once, so any difference is new.
# To fix what it shows: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."

count=$(git ls-files '*.cpp' '*.h' '*.c' | wc -l)
# --dry-run names each file that would change ("code should be clang-formatted").
wrong=$(git ls-files -z '*.cpp' '*.h' '*.c' |
  xargs -0 -n 16 -P "$(nproc)" clang-format-14 --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: \(warning\|error\): .*/\1/p' | sort -u)
if [[ -n "$wrong" ]]; then
  while read -r file; do
    clang-format-14 "$file" | diff -u "$file" - || true
  done <<<"$wrong"
  echo "check-format: the files above are not as clang-format writes them:" $wrong >&2
  exit 1
fi
echo "check-format: all $count C and C++ files are formatted"
