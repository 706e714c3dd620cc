#!/usr/bin/env bash
# Times veridune-cli side by side with a read-only pass over the same data (cat) and with
# YARA running the same header rule (bench/bound.yar), on a warm page cache, and prints the
# ratios and the peak memory of each command, each corpus read twice right before its own rows
# (and the pages read again from the disk during them counted). A read loop of our own
# (read_files: one buffer for all files) is timed beside cat as the strictest read-only pass.
# Then the scaling: the tree and the 1 GiB file at -j 1, 2, 4, 8 and every core this process
# may run on, and at the default -j, each beside ripgrep with as many threads
# (rg -a -uuu -c -j N MZ: every byte of every file searched for "MZ", the lines counted), and
# the same on two cores (taskset -c 0,1), the commands taking turns round by round. Then the same on a cold cache: the 1 GiB file and the
# tree, the page cache dropped before every timed run (as root; skipped with a message where
# the system refuses).
#
# usage: bench/compare.sh [--corpus DIR] [--cli PATH] [--yara-512k] [--quick] [--cold-runs N]
#                         [--cold-only] [--no-cold] [--no-scaling] [--scaling-only]
#   --corpus DIR  where the corpora are (made by make_corpus when missing);
#                 default $VERIDUNE_CORPUS or /tmp/veridune-corpus. Never inside the sources.
#   --cli PATH    the veridune-cli to time; default build/release/cli/veridune-cli
#   --yara-512k   also time YARA on the 512 KiB slice of "MZ" (minutes: its time grows with
#                 the square of the number of "MZ")
#   --quick       fewer runs, for a first look
#   --cold-runs N timed runs of each command on a cold cache (default 3)
#   --cold-only   only the cold-cache rows
#   --no-cold     only the warm-cache rows
#   --no-scaling  without the rows of every -j and ripgrep
#   --scaling-only only those
# The 1 GiB file is timed with -j 2 too (scanned in parts on both cores) and, with --hash,
# beside openssl dgst -sha256.
#
# Needs the release build (cmake --preset release && cmake --build --preset release) and
# hyperfine, yara, ripgrep and GNU time (scripts/install-deps.sh --bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=${VERIDUNE_CORPUS:-/tmp/veridune-corpus}
cli=$root/build/release/cli/veridune-cli
make_corpus=$root/build/release/bench/make_corpus
read_files=$root/build/release/bench/read_files
rule=$root/bench/bound.yar
yara_512k=0
min_runs=5
max_runs=30
tree_runs_count=5
cold_runs=3
warm=1
cold=1
scaling=1
while (($# > 0)); do
  case $1 in
    --corpus) corpus=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --yara-512k) yara_512k=1; shift ;;
    --quick) min_runs=2; max_runs=5; tree_runs_count=2; cold_runs=1; shift ;;
    --cold-runs) cold_runs=$2; shift 2 ;;
    --cold-only) warm=0; scaling=0; shift ;;
    --no-cold) cold=0; shift ;;
    --no-scaling) scaling=0; shift ;;
    --scaling-only) warm=0; cold=0; scaling=1; shift ;;
    *) echo "usage: $0 [--corpus DIR] [--cli PATH] [--yara-512k] [--quick] [--cold-runs N] [--cold-only] [--no-cold] [--no-scaling] [--scaling-only]" >&2
       exit 2 ;;
  esac
done
[[ $cold_runs =~ ^[1-9][0-9]*$ ]] || { echo "--cold-runs takes a count" >&2; exit 2; }

for tool in hyperfine yara rg openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 2; }
done
[[ -x $cli && -x $make_corpus && -x $read_files ]] || {
  echo "build first: cmake --preset release && cmake --build --preset release -j2" >&2; exit 2; }

if [[ ! -f $corpus/manifest.txt || ! -f $corpus/big.bin || ! -f $corpus/mz.bin || ! -d $corpus/tree ]]; then
  echo "== writing the corpora to $corpus" >&2
  sources=(/usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  [[ -d $root/build/windows ]] && sources+=("$root/build/windows")
  "$make_corpus" "$corpus" "${sources[@]}"
fi
results=$corpus/results
mkdir -p "$results"
cd "$corpus"

# The CLI of the project walks folders and runs jobs in parallel; an early one only took files.
if "$cli" --help 2>&1 | grep -q -- '--jobs'; then
  jobs() { echo "$cli -j $1"; }
  tree_cmd() { echo "$(jobs "$1") tree"; }
  has_jobs=1
else
  jobs() { echo "$cli"; }
  tree_cmd() { echo "find tree -type f -print0 | sort -z | xargs -0 $cli"; }
  has_jobs=0
fi
read_tree="find tree -type f -print0 | xargs -0 cat >/dev/null"
# Hashes on request (--hash), timed beside openssl's SHA-256 of the same file.
has_hash=0
"$cli" --help 2>&1 | grep -q -- '--hash' && has_hash=1

# hyperfine NAME=COMMAND... : times the commands side by side into $results/LABEL.csv.
bench() {
  local label=$1 runs_flags=$2
  shift 2
  local args=()
  for named in "$@"; do args+=(-n "${named%%=*}" "${named#*=}"); done
  # shellcheck disable=SC2086
  hyperfine -i $runs_flags --style basic --export-csv "$results/$label.csv" \
    "${args[@]}" >"$results/$label.txt" 2>&1
}
# Each command's median run: now and then a run on this virtual machine stalls for up to a
# second on the disk, whichever command it falls on, and a mean of few runs carries it whole.
median() { awk -F, -v n="$2" '$1 == n { print $4 }' "$results/$1.csv"; }
cpu() { awk -F, -v n="$2" '$1 == n { print $5 + $6 }' "$results/$1.csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
peak() {  # peak resident memory of a shell command, in MiB
  /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
runs="--warmup 1 --min-runs $min_runs --max-runs $max_runs"

# The page cache need not keep what was read: the host of this virtual machine pages out memory
# left idle for a minute (DAMON's pageout), page cache included. So each corpus is read twice
# right before its own rows, and the pages read again from the disk during them (the kernel's
# refault count) are reported: more than none means the rows were not wholly warm.
refaults() { awk '$1 == "workingset_refault_file" { print $2 }' /proc/vmstat; }
warm_bench() {  # LABEL PATH RUNS_FLAGS NAME=COMMAND...
  local label=$1 path=$2
  shift 2
  for _ in 1 2; do find "$path" -type f -print0 | xargs -0 cat >/dev/null; done
  local before
  before=$(refaults)
  bench "$label" "$@"
  echo $(($(refaults) - before)) >"$results/$label.refaults"
}

# The same, the commands taking turns round by round (bench/take_turns.py) instead of each
# command's runs one after the other: the scaling rows compare many commands whose times move
# with the machine's load, and a busy minute then falls on all of them alike.
turns_bench() {  # LABEL PATH ROUNDS NAME=COMMAND...
  local label=$1 path=$2 rounds=$3
  shift 3
  for _ in 1 2; do find "$path" -type f -print0 | xargs -0 cat >/dev/null; done
  local before
  before=$(refaults)
  python3 "$root/bench/take_turns.py" --rounds "$rounds" --warmup 1 \
    --export-csv "$results/$label.csv" "$@"
  echo $(($(refaults) - before)) >"$results/$label.refaults"
}

warm_rows() {
  echo "== 1 GiB file" >&2
  local big_runs=("veridune=$(jobs 1) big.bin" "cat=cat big.bin >/dev/null"
    "read-loop=$read_files big.bin" "yara=yara $rule big.bin")
  ((has_jobs)) && big_runs+=("veridune-j2=$(jobs 2) big.bin")
  ((has_hash)) && big_runs+=("veridune-hash=$(jobs 1) --hash big.bin"
    "openssl=openssl dgst -sha256 big.bin")
  warm_bench big big.bin "$runs" "${big_runs[@]}"
  echo "== 256 MiB of MZ" >&2
  warm_bench mz mz.bin "$runs" "veridune=$(jobs 1) mz.bin" "cat=cat mz.bin >/dev/null" \
    "read-loop=$read_files mz.bin"
  echo "== slices of MZ, YARA once each" >&2
  slices=(128k 256k)
  ((yara_512k)) && slices+=(512k)
  for s in "${slices[@]}"; do
    warm_bench "mz-$s" "mz-$s.bin" "--runs 1 --warmup 0" "veridune=$(jobs 1) mz-$s.bin" \
      "yara=yara $rule mz-$s.bin"
  done
  echo "== 20,000-file tree" >&2
  tree_runs=("veridune-j1=$(tree_cmd 1)" "read=$read_tree" "read-loop=$read_files tree"
    "yara=yara -r -p 2 $rule tree")
  ((has_jobs)) && tree_runs+=("veridune-j2=$(tree_cmd 2)")
  # cat needs over a millisecond a file here (a fresh buffer mapped and unmapped for each), so
  # the tree takes fewer runs.
  warm_bench tree tree "--warmup 1 --runs $tree_runs_count" "${tree_runs[@]}"

  same_output="-"
  if ((has_jobs)); then
    bash -c "$(jobs 1) --json tree" >"$results/tree-j1.jsonl" || true
    bash -c "$(jobs 2) --json tree" >"$results/tree-j2.jsonl" || true
    if cmp -s "$results/tree-j1.jsonl" "$results/tree-j2.jsonl"; then same_output="identical"; else same_output="DIFFERENT"; fi
  fi

  files=$(find tree -type f | wc -l)
  big_cli=$(median big veridune) big_cat=$(median big cat) big_yara=$(median big yara)
  mz_cli=$(median mz veridune) mz_cat=$(median mz cat)
  tree_cli=$(median tree veridune-j1) tree_read=$(median tree read) tree_yara=$(median tree yara)

  echo
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(uname -r); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "veridune-cli: $cli; $(yara --version | sed 's/^/yara /'); $(hyperfine --version)"
  echo
  echo "| work | veridune-cli | peer | ratio | target |"
  echo "|---|---|---|---|---|"
  echo "| 1 GiB file, -j1 | $(ms "$big_cli") | cat $(ms "$big_cat") | $(ratio "$big_cli" "$big_cat") × cat | ≤ 1.2 |"
  echo "| 1 GiB file, -j1 | $(ms "$big_cli") | read loop $(ms "$(median big read-loop)") | $(ratio "$big_cli" "$(median big read-loop)") × read loop | - |"
  echo "| 1 GiB file, -j1 | $(ms "$big_cli") | yara $(ms "$big_yara") | $(ratio "$big_yara" "$big_cli") × faster | ≥ 15 |"
  if ((has_jobs)); then
    echo "| 1 GiB file, -j2 | $(ms "$(median big veridune-j2)") | cat $(ms "$big_cat") | $(ratio "$(median big veridune-j2)" "$big_cat") × cat | ≤ 0.7 |"
  fi
  if ((has_hash)); then
    echo "| 1 GiB file, -j1 --hash | $(ms "$(median big veridune-hash)") | openssl dgst -sha256 $(ms "$(median big openssl)") | $(ratio "$(median big veridune-hash)" "$(median big openssl)") × openssl | ≤ 1.15 |"
  fi
  echo "| 256 MiB of MZ, -j1 | $(ms "$mz_cli") | cat $(ms "$mz_cat") | $(ratio "$mz_cli" "$mz_cat") × cat | ≤ 5 |"
  echo "| 256 MiB of MZ, -j1 | $(ms "$mz_cli") | read loop $(ms "$(median mz read-loop)") | $(ratio "$mz_cli" "$(median mz read-loop)") × read loop | - |"
  for s in "${slices[@]}"; do
    echo "| MZ slice $s | $(ms "$(median "mz-$s" veridune)") | yara $(ms "$(median "mz-$s" yara)") | $(ratio "$(median "mz-$s" yara)" "$(median "mz-$s" veridune)") × faster | - |"
  done
  echo "| tree, -j1 | $(ms "$tree_cli") | read pass (cat) $(ms "$tree_read") | $(ratio "$tree_cli" "$tree_read") × read | ≤ 1.3 |"
  echo "| tree, -j1 | $(ms "$tree_cli") | read loop $(ms "$(median tree read-loop)") | $(ratio "$tree_cli" "$(median tree read-loop)") × read loop | - |"
  echo "| tree, -j1 | $(ms "$tree_cli") ($(awk -v f="$files" -v t="$tree_cli" 'BEGIN { printf "%d", f / t }') files/s) | yara -r -p 2 $(ms "$tree_yara") | $(ratio "$tree_yara" "$tree_cli") × faster | ≥ 8 |"
  if ((has_jobs)); then
    tree_j2=$(median tree veridune-j2)
    echo "| tree, -j2 against -j1 | $(ms "$tree_j2") | -j1 $(ms "$tree_cli") | $(ratio "$tree_cli" "$tree_j2") × faster; output $same_output | ≥ 1.5, identical |"
  fi
  echo
  echo "Pages read again from the disk during the warm rows (none: wholly warm):" \
    "1 GiB file $(cat "$results/big.refaults"), MZ file $(cat "$results/mz.refaults")," \
    "tree $(cat "$results/tree.refaults")."
  echo
  echo "CPU time (user + system), which other work on the machine disturbs less than the wall time:"
  for label in big mz tree; do
    awk -F, -v l="$label" 'NR > 1 { line = line sep $1 " " sprintf("%.1f ms", ($5 + $6) * 1000); sep = ", " }
      END { print l ": " line }' "$results/$label.csv"
  done
  echo
  echo "Peak memory (maximum resident set size, /usr/bin/time -v):"
  echo "| corpus | -j1 | -j2 | cat | yara |"
  echo "|---|---|---|---|---|"
  j2_peak() { if ((has_jobs)); then peak "$(jobs 2) $1"; else echo "-"; fi; }
  echo "| 1 GiB file | $(peak "$(jobs 1) big.bin") MiB | $(j2_peak big.bin) MiB | $(peak "cat big.bin") MiB | $(peak "yara $rule big.bin") MiB |"
  echo "| MZ file | $(peak "$(jobs 1) mz.bin") MiB | $(j2_peak mz.bin) MiB | $(peak "cat mz.bin") MiB | - |"
  if ((has_jobs)); then
    echo "| tree | $(peak "$(tree_cmd 1)") MiB | $(peak "$(tree_cmd 2)") MiB | - | $(peak "yara -r -p 2 $rule tree") MiB |"
  else
    echo "| tree | $(peak "$(tree_cmd 1)") MiB | - | - | $(peak "yara -r -p 2 $rule tree") MiB |"
  fi
  echo
}

# The counts of workers timed: 1, 2, 4, 8 and every core this process may run on (nproc counts
# those its affinity allows), each once.
job_counts() {
  local n
  for n in 1 2 4 8; do ((n < $1)) && echo "$n"; done
  echo "$1"
}
speedup() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fastest() {  # LABEL NAME...: the least median of the named commands
  local label=$1 best="" t
  shift
  for name in "$@"; do
    t=$(median "$label" "$name")
    [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }' && best=$t
  done
  echo "$best"
}
gbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f GB/s", b / s / 1e9 }'; }

# Every -j on the tree and the 1 GiB file, beside ripgrep with as many threads, and the same on
# two cores: where the curve turns, and whether the default -j is the fast choice.
scaling_rows() {
  if ((!has_jobs)); then
    echo
    echo "Scaling: skipped, this veridune-cli takes no -j."
    return
  fi
  local cores counts n turns=$((2 * tree_runs_count))
  cores=$(nproc)
  read -r -a counts <<<"$(job_counts "$cores" | tr '\n' ' ')"
  echo "== scaling: the tree at every -j, beside ripgrep" >&2
  local tree_runs=("default=$cli tree")
  for n in "${counts[@]}"; do
    tree_runs+=("veridune-j$n=$(tree_cmd "$n")" "rg-j$n=rg -a -uuu -c -j $n MZ tree")
  done
  turns_bench scaling-tree tree "$turns" "${tree_runs[@]}"
  echo "== scaling: the 1 GiB file at every -j" >&2
  local big_runs=("default=$cli big.bin" "read-loop=$read_files big.bin"
    "rg-j1=rg -a -uuu -c -j 1 MZ big.bin")
  for n in "${counts[@]}"; do big_runs+=("veridune-j$n=$(jobs "$n") big.bin"); done
  turns_bench scaling-big big.bin "$turns" "${big_runs[@]}"
  local two=0 pin="taskset -c 0,1"
  if ((cores >= 2)) && $pin true 2>/dev/null; then
    two=1
    echo "== scaling: two cores ($pin)" >&2
    turns_bench scaling-two tree "$turns" "default=$pin $cli tree" \
      "veridune-j1=$pin $(tree_cmd 1)" "veridune-j2=$pin $(tree_cmd 2)" \
      "rg-j1=$pin rg -a -uuu -c -j 1 MZ tree" "rg-j2=$pin rg -a -uuu -c -j 2 MZ tree"
    turns_bench scaling-two-big big.bin "$turns" "default=$pin $cli big.bin" \
      "veridune-j1=$pin $(jobs 1) big.bin" "veridune-j2=$pin $(jobs 2) big.bin"
  fi

  local tree_bytes tree_j1 rg_j1 t r
  tree_bytes=$(find tree -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  tree_j1=$(median scaling-tree veridune-j1) rg_j1=$(median scaling-tree rg-j1)
  echo
  echo "Scaling, warm, $(date -u '+%Y-%m-%d %H:%M UTC'); $cores cores this process may run on;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg); $(rg --version | head -1)"
  echo
  echo "| the tree | veridune-cli | faster than -j 1 (target ≥ 0.6 × N up to 8) | rg -a -uuu -c -j N MZ | rg faster than -j 1 | veridune / rg |"
  echo "|---|---|---|---|---|---|"
  for n in "${counts[@]}"; do
    t=$(median scaling-tree "veridune-j$n") r=$(median scaling-tree "rg-j$n")
    echo "| -j $n | $(ms "$t") ($(gbps "$tree_bytes" "$t")) | $(speedup "$tree_j1" "$t") × | $(ms "$r") ($(gbps "$tree_bytes" "$r")) | $(speedup "$rg_j1" "$r") × | $(ratio "$t" "$r") × |"
  done
  t=$(median scaling-tree default)
  echo "| default (-j $cores) | $(ms "$t") | $(speedup "$tree_j1" "$t") × | | | $(ratio "$t" "$(median scaling-tree "rg-j$cores")") × |"
  echo
  echo "| the 1 GiB file | veridune-cli | faster than -j 1 |"
  echo "|---|---|---|"
  for n in "${counts[@]}"; do
    t=$(median scaling-big "veridune-j$n")
    echo "| -j $n | $(ms "$t") | $(speedup "$(median scaling-big veridune-j1)" "$t") × |"
  done
  echo "| default (-j $cores) | $(ms "$(median scaling-big default)") | $(speedup "$(median scaling-big veridune-j1)" "$(median scaling-big default)") × |"
  echo "| read loop, one thread | $(ms "$(median scaling-big read-loop)") | |"
  echo "| rg -a -uuu -c -j 1 MZ | $(ms "$(median scaling-big rg-j1)") | |"
  echo

  local names=() tree_best big_best
  for n in "${counts[@]}"; do names+=("veridune-j$n"); done
  tree_best=$(fastest scaling-tree "${names[@]}") big_best=$(fastest scaling-big "${names[@]}")
  echo "| target | figure | ratio | target |"
  echo "|---|---|---|---|"
  echo "| tree, default -j against rg -j $cores | $(ms "$(median scaling-tree default)") / $(ms "$(median scaling-tree "rg-j$cores")") | $(ratio "$(median scaling-tree default)" "$(median scaling-tree "rg-j$cores")") × | ≤ 1.0 |"
  if ((two)); then
    echo "| tree on two cores, default -j against rg -j 2 | $(ms "$(median scaling-two default)") / $(ms "$(median scaling-two rg-j2)") | $(ratio "$(median scaling-two default)" "$(median scaling-two rg-j2)") × | ≤ 1.0 |"
    echo "| tree on two cores, default -j against the fastest -j | $(ms "$(median scaling-two default)") / $(ms "$(fastest scaling-two veridune-j1 veridune-j2)") | $(ratio "$(median scaling-two default)" "$(fastest scaling-two veridune-j1 veridune-j2)") × | ≤ 1.1 |"
    echo "| 1 GiB file on two cores, default -j against the fastest -j | $(ms "$(median scaling-two-big default)") / $(ms "$(fastest scaling-two-big veridune-j1 veridune-j2)") | $(ratio "$(median scaling-two-big default)" "$(fastest scaling-two-big veridune-j1 veridune-j2)") × | ≤ 1.1 |"
  fi
  echo "| tree, default -j against the fastest -j | $(ms "$(median scaling-tree default)") / $(ms "$tree_best") | $(ratio "$(median scaling-tree default)" "$tree_best") × | ≤ 1.1 |"
  echo "| 1 GiB file, default -j against the fastest -j | $(ms "$(median scaling-big default)") / $(ms "$big_best") | $(ratio "$(median scaling-big default)" "$big_best") × | ≤ 1.1 |"
  echo "| 1 GiB file, -j 1 against the read loop | $(ms "$(median scaling-big veridune-j1)") / $(ms "$(median scaling-big read-loop)") | $(ratio "$(median scaling-big veridune-j1)" "$(median scaling-big read-loop)") × | ≤ 1.15 |"
  echo "| peak memory, default -j: tree, 1 GiB file | $(peak "$cli tree") MiB, $(peak "$cli big.bin") MiB | | ≤ 16 MiB |"
  if ((two)); then
    echo
    echo "Two cores ($pin), the tree: default $(ms "$(median scaling-two default)"), -j 1 $(ms "$(median scaling-two veridune-j1)")," \
      "-j 2 $(ms "$(median scaling-two veridune-j2)"), rg -j 1 $(ms "$(median scaling-two rg-j1)"), rg -j 2 $(ms "$(median scaling-two rg-j2)");" \
      "the 1 GiB file: default $(ms "$(median scaling-two-big default)"), -j 1 $(ms "$(median scaling-two-big veridune-j1)"), -j 2 $(ms "$(median scaling-two-big veridune-j2)")."
  fi
  echo
  echo "CPU time (user + system) of the scaling rows:"
  for label in scaling-tree scaling-big scaling-two scaling-two-big; do
    [[ -f $results/$label.csv ]] || continue
    awk -F, -v l="$label" 'NR > 1 { line = line sep $1 " " sprintf("%.1f ms", ($5 + $6) * 1000); sep = ", " }
      END { print l ": " line }' "$results/$label.csv"
  done
  echo "Pages read again from the disk during them: tree $(cat "$results/scaling-tree.refaults"), 1 GiB file $(cat "$results/scaling-big.refaults")."
}

# The page cache dropped before every timed run: what a first search of a folder meets. Every
# command reads the same bytes from the disk, so their ratios compare the ways of reading.
drop="sync; echo 3 > /proc/sys/vm/drop_caches"
cold_rows() {
  if ! bash -c "$drop" 2>/dev/null; then
    echo
    echo "Cold cache: skipped, the page cache cannot be dropped here (needs root: $drop)."
    return
  fi
  echo "== 1 GiB file, cold cache" >&2
  local big_cold=("veridune-j1=$(jobs 1) big.bin" "cat=cat big.bin >/dev/null"
    "read-loop=$read_files big.bin" "yara=yara $rule big.bin")
  ((has_jobs)) && big_cold+=("veridune-j2=$(jobs 2) big.bin")
  ((has_hash)) && big_cold+=("veridune-hash=$(jobs 1) --hash big.bin"
    "openssl=openssl dgst -sha256 big.bin")
  cold_bench big-cold "${big_cold[@]}"
  echo "== 20,000-file tree, cold cache" >&2
  local tree_cold=("veridune-j1=$(tree_cmd 1)" "read=$read_tree" "read-loop=$read_files tree"
    "yara=yara -r -p 2 $rule tree")
  ((has_jobs)) && tree_cold+=("veridune-j2=$(tree_cmd 2)")
  cold_bench tree-cold "${tree_cold[@]}"

  local big_j1 big_cat tree_j1 tree_yara
  big_j1=$(median big-cold veridune-j1) big_cat=$(median big-cold cat)
  tree_j1=$(median tree-cold veridune-j1) tree_yara=$(median tree-cold yara)
  echo
  echo "Cold cache, $cold_runs run(s) of each, the page cache dropped before every run."
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| work, cold cache | veridune-cli | peer | ratio | target |"
  echo "|---|---|---|---|---|"
  echo "| 1 GiB file, -j1 | $(ms "$big_j1") | cat $(ms "$big_cat") | $(ratio "$big_j1" "$big_cat") × cat | ≤ 1.1 |"
  echo "| 1 GiB file, -j1 | $(ms "$big_j1") | read loop $(ms "$(median big-cold read-loop)") | $(ratio "$big_j1" "$(median big-cold read-loop)") × read loop | - |"
  echo "| 1 GiB file, -j1 | $(ms "$big_j1") | yara $(ms "$(median big-cold yara)") | $(ratio "$(median big-cold yara)" "$big_j1") × faster | - |"
  if ((has_jobs)); then
    echo "| 1 GiB file, -j2 | $(ms "$(median big-cold veridune-j2)") | cat $(ms "$big_cat") | $(ratio "$(median big-cold veridune-j2)" "$big_cat") × cat | - |"
  fi
  if ((has_hash)); then
    echo "| 1 GiB file, -j1 --hash | $(ms "$(median big-cold veridune-hash)") | openssl dgst -sha256 $(ms "$(median big-cold openssl)") | $(ratio "$(median big-cold veridune-hash)" "$(median big-cold openssl)") × openssl | ≤ 1.1 |"
  fi
  echo "| tree, -j1 | $(ms "$tree_j1") | read pass (cat) $(ms "$(median tree-cold read)") | $(ratio "$tree_j1" "$(median tree-cold read)") × read | - |"
  echo "| tree, -j1 | $(ms "$tree_j1") | read loop $(ms "$(median tree-cold read-loop)") | $(ratio "$tree_j1" "$(median tree-cold read-loop)") × read loop | - |"
  echo "| tree, -j1 | $(ms "$tree_j1") | yara -r -p 2 $(ms "$tree_yara") | $(ratio "$tree_yara" "$tree_j1") × faster | > 1 |"
  if ((has_jobs)); then
    local tree_j2
    tree_j2=$(median tree-cold veridune-j2)
    echo "| tree, -j2 | $(ms "$tree_j2") | yara -r -p 2 $(ms "$tree_yara") | $(ratio "$tree_yara" "$tree_j2") × faster | > 1 |"
    echo "| tree, -j2 against -j1 | $(ms "$tree_j2") | -j1 $(ms "$tree_j1") | $(ratio "$tree_j1" "$tree_j2") × faster | ≥ 1.3 |"
  fi
  echo
  echo "CPU time (user + system), cold cache:"
  for label in big-cold tree-cold; do
    awk -F, -v l="$label" 'NR > 1 { line = line sep $1 " " sprintf("%.1f ms", ($5 + $6) * 1000); sep = ", " }
      END { print l ": " line }' "$results/$label.csv"
  done
}
# hyperfine on a cold cache: each run after the page cache is dropped.
cold_bench() {
  local label=$1
  shift
  local args=()
  for named in "$@"; do args+=(-n "${named%%=*}" "${named#*=}"); done
  hyperfine -i --warmup 0 --runs "$cold_runs" --prepare "$drop" \
    --style basic --export-csv "$results/$label.csv" "${args[@]}" >"$results/$label.txt" 2>&1
}

if ((warm)); then warm_rows; fi
if ((scaling)); then scaling_rows; fi
if ((cold)); then cold_rows; fi
echo
echo "hyperfine's own reports: $results/*.txt"
