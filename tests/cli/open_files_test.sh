#!/usr/bin/env bash
# Files waiting for a scanner hold the folders they were listed in open: 3,000 folders of one
# file each, eight scanners, and a soft limit of 40 open files, which the CLI raises to the
# hard limit before it walks. Every file is examined and nothing fails.
# Usage: open_files_test.sh CLI
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" <<'PY'
import os, sys
for i in range(3000):
    os.makedirs(f"{sys.argv[1]}/f{i}")
    with open(f"{sys.argv[1]}/f{i}/a.exe", "wb") as f:
        f.write(b"MZ")
PY
[[ $(ulimit -Hn) == unlimited || $(ulimit -Hn) -ge 1024 ]] || { echo "SKIPPED: hard limit $(ulimit -Hn)"; exit 77; }
status=0
(ulimit -Sn 40 && exec "$cli" -j 8 --json "$work/tree") >"$work/out" 2>"$work/err" || status=$?
head -c 2000 "$work/err"
[[ $status -eq 0 ]] || { echo "exit status $status, expected 0"; exit 1; }
grep -q '"type":"summary","examined":3000,"listed":0,"errors":0}' "$work/out" ||
  { tail -1 "$work/out"; echo "expected 3,000 files examined and no error"; exit 1; }
