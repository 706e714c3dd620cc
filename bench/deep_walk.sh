#!/usr/bin/env bash
# Times a walk of a tree LEVELS deep (default 10,000; folders named "d", files at the top and
# the bottom) by whole paths, as the walk went before it held folders open, and by steps from
# folders held open, natively and under Wine, and prints what each reached and when.
#
# usage: bench/deep_walk.sh [LEVELS] [NAME_LENGTH]
#
# Needs the release build's deep_walk (cmake --preset release && cmake --build --preset release
# --target deep_walk) and the Windows build's deep_walk.exe (cmake --build --preset windows);
# either missing is left out. Under Wine a walk of 10,000 one-letter levels takes minutes:
# Wine resolves the whole path of every file and folder opened (its server keeps each one's
# path), however the open names it, until the path is longer than Linux takes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
levels=${1:-10000}
length=${2:-1}
native=$root/build/release/bench/deep_walk
windows=$root/build/windows/bench/deep_walk.exe
work=$(mktemp -d)
tree=$work/tree
cleanup() {
  python3 "$root/tests/support/deep_tree.py" remove "$tree"
  rm -rf "$work"
}
trap cleanup EXIT
python3 "$root/tests/support/deep_tree.py" make "$tree" "$levels" "$length"
echo "== a tree of $levels levels, names of $length letters: $tree"
if [[ -x $native ]]; then
  echo "== natively"
  "$native" "$tree"
fi
if [[ -f $windows ]]; then
  echo "== under Wine"
  source "$root/scripts/wine-session.sh"
  wine_session_start --no-display
  wine "$windows" "$(winepath -w "$tree")"
  wine_session_stop
fi
