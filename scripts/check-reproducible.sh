#!/usr/bin/env bash
# Shows that the downloads are reproducible: runs scripts/package.sh in two clean clones of
# the last commit, in two folders of different names and depths, one after the other, without
# the compiler cache, and compares their dist/ byte for byte. When they differ, diffoscope
# names what differs. Exit status 0 when every file is the same.
#   scripts/check-reproducible.sh [WORK_FOLDER]     default: build/reproducible
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --package
work=$(realpath -m "${1:-build/reproducible}")
rm -rf "$work"
mkdir -p "$work"
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

# Both from this commit, whatever is committed while they build.
commit=$(git rev-parse HEAD)
clones=("$work/first" "$work/second/a/longer/folder")
for clone in "${clones[@]}"; do
  git clone -q --no-local . "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "== scripts/package.sh in $clone ($(date -u +%H:%M:%S))"
  (cd "$clone" && scripts/package.sh) >"$clone.log" 2>&1 || { cat "$clone.log" >&2; exit 1; }
  cat "$clone/dist/SHA256SUMS"
done

first=${clones[0]}/dist second=${clones[1]}/dist
if diff -r "$first" "$second" >/dev/null; then
  echo "reproducible: both builds give the same files (commit ${commit:0:7})"
  exit 0
fi
echo "NOT reproducible: the builds differ" >&2
for file in "$first"/*; do
  name=$(basename "$file")
  cmp -s "$file" "$second/$name" && continue
  echo "== diffoscope $name" >&2
  diffoscope --text - "$file" "$second/$name" >&2 || true
done
exit 1
