#!/usr/bin/env bash
# A tree 10,000 folders deep, deeper than any path can name (made through folder handles):
# the CLI walks down as far as paths reach, reports each folder it cannot list as an error
# record, and ends normally with its summary. Also for the Windows build under Wine.
# Wine resolves every path again one folder at a time, so a walk there costs the square of the
# depth it reaches (3,000 levels of one letter took more than 10 minutes): under Wine the
# folders are named with 100 letters, and paths stop reaching after some 40 levels.
# Usage: deep_tree_test.sh EMULATOR CLI   (EMULATOR empty for a native CLI)
set -euo pipefail
emulator=$1
cli=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'python3 "$here/../support/deep_tree.py" remove "$work/tree"; rm -rf "$work"' EXIT
length=1
[[ -z "$emulator" ]] || length=100
python3 "$here/../support/deep_tree.py" make "$work/tree" 10000 "$length"

path=$work/tree
run=("$cli")
if [[ -n "$emulator" ]]; then
  path=$(winepath -w "$work/tree")
  run=("$emulator" "$cli")
fi
status=0
timeout 600 "${run[@]}" --json "$path" >"$work/out" 2>"$work/err" || status=$?
grep -v '"type":"error"' "$work/out" | head -20 || true; head -c 2000 "$work/err"
[[ $status -eq 1 || $status -eq 3 ]] || { echo "exit status $status, expected 1 or 3"; exit 1; }
grep -q '"type":"summary"' "$work/out" || { echo "no summary"; exit 1; }
grep -q '"type":"bound".*top\.exe' "$work/out" || { echo "top.exe not listed"; exit 1; }
errors=$(grep -c '"type":"error"' "$work/out" || true)
echo "error records: $errors"
[[ $errors -ge 1 ]] || { echo "expected the folders too deep to list as error records"; exit 1; }
grep -q "\"errors\":$errors}" "$work/out" || { echo "the summary counts other errors"; exit 1; }
