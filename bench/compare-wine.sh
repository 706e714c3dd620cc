#!/usr/bin/env bash
# Times the window's own search of the corpus tree under Wine beside veridune-cli.exe -j 1 and
# -j 2 on the same folder, on a warm page cache, in one fresh Wine session, and prints the
# times, the files per second, the counts each reports (which must agree) and the peak memory.
# A plain Win32 read loop of ours (bench/read_files_win32.exe: list, open, read, close) is
# timed beside the CLI as the floor under Wine.
# The window is driven from outside (bench/window_search_time.exe): the location box set to the
# folder, the search limit on "搜索所有文件" (the tree's files are *.bin), 开始搜索, then the wall
# time until the status line reads "搜索完毕".
#
# usage: bench/compare-wine.sh [--corpus DIR] [--tree SUBFOLDER] [--runs N] [--cli-runs N]
#   --corpus DIR      where the corpora are (made by make_corpus when missing);
#                     default $VERIDUNE_CORPUS or /tmp/veridune-corpus
#   --tree SUBFOLDER  the folder of the corpus to search; default tree (20,000 files);
#                     tree/d000 (200 files) for a first look
#   --runs N          searches by the window (default 2)
#   --cli-runs N      timed runs of each veridune-cli.exe command (default 2), after one
#                     untimed run each that also gives its counts
#
# Needs the Windows build (cmake --preset windows && cmake --build --preset windows -j2),
# hyperfine and GNU time (scripts/install-deps.sh --bench), and, only when the corpora are
# missing, the release build's make_corpus.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=${VERIDUNE_CORPUS:-/tmp/veridune-corpus}
subfolder=tree
window_runs=2
cli_runs=2
windows=$root/build/windows
cli=$windows/cli/veridune-cli.exe
window=$windows/ui/veridune.exe
timer=$windows/bench/window_search_time.exe
read_loop=$windows/bench/read_files_win32.exe
make_corpus=$root/build/release/bench/make_corpus
usage="usage: $0 [--corpus DIR] [--tree SUBFOLDER] [--runs N] [--cli-runs N]"
while (($# > 0)); do
  case $1 in
    --corpus) corpus=$2; shift 2 ;;
    --tree) subfolder=$2; shift 2 ;;
    --runs) window_runs=$2; shift 2 ;;
    --cli-runs) cli_runs=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[[ $window_runs =~ ^[1-9][0-9]*$ && $cli_runs =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }

for tool in hyperfine wine winepath /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 2; }
done
[[ -f $cli && -f $window && -f $timer && -f $read_loop ]] || {
  echo "build first: cmake --preset windows && cmake --build --preset windows -j2" >&2; exit 2; }

if [[ ! -f $corpus/manifest.txt || ! -d $corpus/tree ]]; then
  [[ -x $make_corpus ]] || {
    echo "no corpus in $corpus; to write it: cmake --preset release && cmake --build --preset release -j2" >&2
    exit 2; }
  echo "== writing the corpora to $corpus" >&2
  "$make_corpus" "$corpus" /usr/lib/x86_64-linux-gnu/wine/x86_64-windows "$windows"
fi
target=$corpus/$subfolder
[[ -d $target ]] || { echo "no folder $target" >&2; exit 2; }
results=$corpus/results
mkdir -p "$results"
label=wine-${subfolder//\//_}

# shellcheck source=scripts/wine-session.sh
source "$root/scripts/wine-session.sh"
trap 'exit 130' INT TERM
echo "== starting a Wine session" >&2
# It makes a fresh prefix before anything else; only then may the trap remove WINEPREFIX.
# shellcheck disable=SC2119
wine_session_start
trap wine_session_stop EXIT
win_target=$(winepath -w "$target")

echo "== warming the page cache" >&2
for _ in 1 2; do find "$target" -type f -print0 | xargs -0 cat >/dev/null; done
# This virtual machine's host pages out memory left idle for a minute, page cache included:
# the pages read again from the disk while the runs go on tell whether they were wholly warm.
refaults() { awk '$1 == "workingset_refault_file" { print $2 }' /proc/vmstat; }
refaults_before=$(refaults)

# The CLI's times include starting a Wine process, which the window's do not: this is its cost.
echo "== starting veridune-cli.exe alone" >&2
version="wine $(printf %q "$cli") --version"
hyperfine --warmup 2 --runs 5 --style basic --export-csv "$results/$label-start.csv" \
  -n cli-start "$version" >"$results/$label-start.txt" 2>&1
start_time=$(awk -F, '$1 == "cli-start" { print $2 }' "$results/$label-start.csv")

field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$2"; }
peak_of() { awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$1"; }

# One untimed run of each CLI command: it warms Wine as well, and gives the counts and the
# peak memory.
declare -A examined listed peak
for jobs in 1 2; do
  echo "== veridune-cli.exe -j $jobs, counts" >&2
  /usr/bin/time -v -o "$results/$label-j$jobs.time" \
    wine "$cli" -j "$jobs" --json "$win_target" >"$results/$label-j$jobs.jsonl" 2>/dev/null || true
  summary=$(tail -n 1 "$results/$label-j$jobs.jsonl")
  [[ $summary == *'"type":"summary"'* ]] || { echo "veridune-cli.exe -j $jobs gave no summary" >&2; exit 1; }
  examined[j$jobs]=$(field examined "$summary")
  listed[j$jobs]=$(field listed "$summary")
  peak[j$jobs]=$(peak_of "$results/$label-j$jobs.time")
done
if cmp -s "$results/$label-j1.jsonl" "$results/$label-j2.jsonl"; then same_output=identical; else same_output=DIFFERENT; fi

echo "== veridune-cli.exe -j 1 and -j 2 and the read loop, timed" >&2
# The CLI's exit status is 1 when it lists a file, hence -i. After a large run the wine server
# is busy for a second or more; a --version run first waits for that outside the timing.
hyperfine -i --warmup 0 --runs "$cli_runs" --style basic --export-csv "$results/$label.csv" \
  --prepare "$version" \
  -n cli-j1 "wine $(printf %q "$cli") -j 1 '$win_target'" \
  -n cli-j2 "wine $(printf %q "$cli") -j 2 '$win_target'" \
  -n read-loop "wine $(printf %q "$read_loop") '$win_target'" >"$results/$label.txt" 2>&1
median() { awk -F, -v n="$1" '$1 == n { print $4 }' "$results/$label.csv"; }
# " ± spread", or nothing after a single run
spread() { awk -F, -v n="$1" '$1 == n && $3 ~ /^[0-9.]+$/ && $3 > 0 { printf " ± %.2f s", $3 }' "$results/$label.csv"; }

echo "== the window, $window_runs searches" >&2
window_times=()
for ((i = 1; i <= window_runs; ++i)); do
  bash -c "$version" >/dev/null 2>&1  # the wine server settles, as before the CLI's runs
  if ! line=$(wine "$timer" --exe "$window" "$win_target" 2>"$results/$label-window.err"); then
    echo "window_search_time failed: $line" >&2
    cat "$results/$label-window.err" >&2
    exit 1
  fi
  echo "   $line" >&2
  window_times+=("$(sed -n 's/^window: \([0-9.]*\) s.*/\1/p' <<<"$line")")
  examined[window]=$(sed -n 's/.*从\([0-9]*\)个文件中搜索到.*/\1/p' <<<"$line")
  listed[window]=$(sed -n 's/.*个文件中搜索到\([0-9]*\)个.*/\1/p' <<<"$line")
  peak[window]=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' <<<"$line")
done
window_median=$(printf '%s\n' "${window_times[@]}" | sort -g |
  awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')

seconds() { awk -v s="$1" 'BEGIN { printf "%.2f s", s }'; }
rate() { awk -v f="$1" -v t="$2" 'BEGIN { printf "%d", f / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { if [[ -n $1 ]]; then echo "$1 MiB"; else echo "-"; fi; }

j1=$(median cli-j1) j2=$(median cli-j2) loop=$(median read-loop)
refaulted=$(($(refaults) - refaults_before))
echo
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(uname -r); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$(wine --version 2>/dev/null), fresh prefix; folder $win_target; $(hyperfine --version)"
echo
echo "| work | time | files/s | examined | listed | peak memory |"
echo "|---|---|---|---|---|---|"
echo "| \`veridune-cli.exe -j 1\` | $(seconds "$j1")$(spread cli-j1) | $(rate "${examined[j1]}" "$j1") | ${examined[j1]} | ${listed[j1]} | $(mib "${peak[j1]}") |"
echo "| \`veridune-cli.exe -j 2\` | $(seconds "$j2")$(spread cli-j2) | $(rate "${examined[j2]}" "$j2") | ${examined[j2]} | ${listed[j2]} | $(mib "${peak[j2]}") |"
echo "| the read loop, \`read_files_win32.exe\` | $(seconds "$loop")$(spread read-loop) | $(rate "${examined[j1]}" "$loop") | | | |"
echo "| starting \`veridune-cli.exe\` alone (\`--version\`) | $(seconds "$start_time") | | | | |"
echo "| the window, 搜索所有文件 | $(seconds "$window_median") (runs: $(printf '%s s, ' "${window_times[@]}" | sed 's/, $//')) | $(rate "${examined[window]}" "$window_median") | ${examined[window]} | ${listed[window]} | $(mib "${peak[window]}") |"
echo
echo "The window takes $(ratio "$window_median" "$j1") × the time of \`veridune-cli.exe -j 1\` (target ≤ 2)."
echo "\`veridune-cli.exe -j 1\` takes $(ratio "$j1" "$loop") × the time of the read loop (target ≤ 1.3)."
echo "The CLI's output with -j 2 against -j 1: $same_output."
echo "Pages read again from the disk during the runs (none: wholly warm): $refaulted."
counts_agree=1
for run in j2 window; do
  [[ ${examined[$run]} == "${examined[j1]}" && ${listed[$run]} == "${listed[j1]}" ]] || counts_agree=0
done
if ((counts_agree)); then
  echo "Counts: the same in the window and the CLI."
else
  echo "Counts: DIFFERENT between the window and the CLI."
fi
echo "The window's time runs from the click on 开始搜索 to \"搜索完毕\" (read every 50 ms); the CLI's"
echo "from starting wine to its end."
echo "Peak memory: the CLI's from /usr/bin/time -v (maximum resident set size), the window's from"
echo "GetProcessMemoryInfo (peak working set, which Wine takes from the process's peak resident set)."
echo "hyperfine's own report and the CLI's JSON output: $results/$label*"
[[ $same_output == identical ]] && ((counts_agree))
