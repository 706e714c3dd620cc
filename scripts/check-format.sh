#!/usr/bin/env bash
# Fails when a C++ line changed since this branch left main is not as clang-format writes it
# (.clang-format). Only changed lines: older ones past the column limit stay until touched.
# usage: scripts/check-format.sh [BASE]   BASE defaults to main, else origin/main;
#        on a checkout of main itself, the lines its last commit changed are checked.
# To fix what it shows: git diff -U0 "$(git merge-base HEAD main)" | clang-format-diff-14 -p1 -i
set -euo pipefail
cd "$(dirname "$0")/.."

base_ref=${1:-}
if [[ -z "$base_ref" ]]; then
  for candidate in main origin/main; do
    if git rev-parse -q --verify "$candidate^{commit}" >/dev/null; then
      base_ref=$candidate
      break
    fi
  done
fi
if [[ -z "$base_ref" ]] || ! base=$(git merge-base HEAD "$base_ref" 2>/dev/null); then
  echo "check-format: no common history with main (a shallow clone?): nothing to compare"
  exit 0
fi

# On main itself: what its last commit brought (a merge: against the main it was merged into).
if [[ "$base" == "$(git rev-parse HEAD)" ]] && git rev-parse -q --verify 'HEAD^1' >/dev/null; then
  base=$(git rev-parse 'HEAD^1')
  base_ref='the last commit'
fi

# The working tree against the fork point: commits of this branch and edits not yet committed.
changes=$(git diff -U0 --no-color --diff-filter=d "$base" -- '*.cpp' '*.h' '*.c')
if [[ -z "$changes" ]]; then
  echo "check-format: no C++ line changed since $base_ref"
  exit 0
fi
wrong=$(clang-format-diff-14 -p1 -binary clang-format-14 <<<"$changes")
if [[ -n "$wrong" ]]; then
  printf '%s\n' "$wrong"
  echo "check-format: the changed lines above are not as clang-format writes them" >&2
  exit 1
fi
echo "check-format: every C++ line changed since $base_ref is formatted"
