#!/usr/bin/env bash
# A tree 10,000 folders deep, deeper than any path can name (made through folder handles): the
# CLI walks it to its bottom, every step taken from the folder above, and lists the bound file
# at the top and the one at the bottom, by their whole paths, with no error. Also for the
# Windows build under Wine.
# Wine resolves the whole Linux path of every folder and file opened, however the open names
# it, until that path is longer than Linux takes: with one-letter names the first 2,000 levels
# alone cost minutes there. Under Wine the folders are named with 100 letters, so that this
# costs some 40 levels and the rest of the walk goes as fast as natively.
# Usage: deep_tree_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'python3 "$here/../support/deep_tree.py" remove "$work/tree"; rm -rf "$work"' EXIT
length=1
[[ -z "$emulator" ]] || length=100
levels=10000
python3 "$here/../support/deep_tree.py" make "$work/tree" "$levels" "$length"

path=$work/tree
run=("$cli")
if [[ -n "$emulator" ]]; then
  path=$(winepath -w "$work/tree")
  run=("$emulator" "$cli")
fi
status=0
timeout 600 "${run[@]}" --json "$path" >"$work/out" 2>"$work/err" || status=$?
grep -o '^.\{0,300\}' "$work/out" | head -20 || true; head -c 2000 "$work/err"
[[ $status -eq 1 ]] || { echo "exit status $status, expected 1 (bound files found)"; exit 1; }
grep -q '"type":"summary","examined":2,"listed":2,"errors":0}' "$work/out" ||
  { echo "expected both files examined and listed, and no error"; exit 1; }
grep -q '"type":"bound".*top\.exe' "$work/out" || { echo "top.exe not listed"; exit 1; }
# The bottom's path: the tree, then the folder name once a level, then bottom.exe.
python3 - "$work/out" "$length" "$levels" <<'PY' || exit 1
import json, sys
out, length, levels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for line in open(out, encoding="utf-8"):
    record = json.loads(line)
    if record["type"] == "bound" and record["path"].endswith("bottom.exe"):
        parts = record["path"].replace("\\", "/").split("/")
        below = parts[parts.index("tree") + 1:-1]
        if below == ["d" * length] * levels and record["offsets"] == [0, 4096]:
            sys.exit(0)
        sys.exit(f"bottom.exe listed at {len(below)} levels, offsets {record['offsets']}")
sys.exit("bottom.exe not listed")
PY
