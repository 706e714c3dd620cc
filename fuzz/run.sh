#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each in turn.
#
#   fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]      default: 60 seconds, every target
#   fuzz/run.sh --runs EXECUTIONS [TARGET...]          each target until it has run that often
#   fuzz/run.sh --workers N ...                        each target in N processes (libFuzzer's
#                                                      -jobs), sharing its corpus; the executions
#                                                      split between them, the seconds each's
#
# Each target starts from its generated seeds, its committed regressions (fuzz/regressions/<name>)
# and what earlier runs kept (build/fuzz/corpus/<name>, not committed). A failing input is
# written to build/fuzz/artifacts/<name>/; commit it to fuzz/regressions/<name>/ once fixed.
# The figures of the run are printed and kept in build/fuzz/summary.txt (or summary-<first
# target>.txt when targets are named, so that two runs can share the machine). Exit status: 0 when
# every target ran clean, 1 when any found a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

workers=1
if [[ ${1:-} == --workers ]]; then
  workers=$2
  shift 2
fi
if [[ ${1:-} == --runs ]]; then
  limit=(-runs="$(($2 / workers + ($2 % workers > 0)))" -max_total_time=0)
  shift 2
else
  limit=(-max_total_time="${1:-60}")
  shift || true
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 >/dev/null

build=build/fuzz
if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets <"$build/fuzz/targets.txt"
fi

summary=$build/summary.txt
(($# > 0)) && summary=$build/summary-$1.txt
printf '%-16s %8s %10s %8s %6s %6s  %s\n' target seconds executions exec/s cov corpus result >"$summary"
status=0
for name in "${targets[@]}"; do
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  log=$build/logs/$name.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  "$build/fuzz/fuzz_${name}_replay" --write-seeds "$corpus" >/dev/null
  echo "== fuzzing $name (${limit[0]})"
  result=clean
  started=$SECONDS
  # With workers, each writes its own log (fuzz-N.log in the folder it runs in): the figures
  # are their sums, the coverage the most any reached.
  root=$PWD
  here=$root
  jobs=()
  logs=("$log")
  if ((workers > 1)); then
    here=$root/$log.jobs
    rm -rf "$here" && mkdir -p "$here"
    jobs=(-jobs="$workers" -workers="$workers")
  fi
  # A failing input written counts whatever status the workers' parent gives.
  failed_before=$(find "$artifacts" -type f | wc -l)
  if ! (cd "$here" && "$root/$build/fuzz/fuzz_$name" "${limit[@]}" "${jobs[@]}" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$root/$artifacts/" \
    "$root/$corpus" "$root/fuzz/regressions/$name") >"$log" 2>&1 ||
    (($(find "$artifacts" -type f | wc -l) > failed_before)); then
    result="FAILED: $(ls -t "$artifacts" | head -1 | sed "s|^|$artifacts/|")"
    status=1
  fi
  ((workers > 1)) && logs=("$here"/fuzz-*.log)
  if [[ $result != clean ]]; then
    grep -hE 'fuzz check failed|ERROR:|SUMMARY:' "${logs[@]}" | head -5 >&2 || true
  fi
  sum() { awk '{ total += $1 } END { if (NR > 0) print total }'; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | sum)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "${logs[@]}" | sum)
  cov=$(for one in "${logs[@]}"; do grep -oE 'cov: [0-9]+' "$one" | tail -1 | cut -d' ' -f2; done |
    sort -n | tail -1)
  files=$(find "$corpus" -type f | wc -l)
  printf '%-16s %8s %10s %8s %6s %6s  %s\n' "$name" "$((SECONDS - started))" "${runs:-?}" \
    "${rate:-?}" "${cov:-?}" "$files" "$result" >>"$summary"
done
cat "$summary"
exit "$status"
