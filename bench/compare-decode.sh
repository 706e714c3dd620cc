#!/usr/bin/env bash
# --decode beside YARA's `xor` strings (bench/dos_text_xor.yar: the DOS stub's text under every
# single-byte key), as a user would look for programs hidden by XOR today: what each finds in
# files that hide real programs (bench/encoded_cases.py: Wine's, mingw-w64's and NSIS's, each
# encoded every way --decode knows, behind a Debian picture), and the time each takes on those
# files and on compare.sh's 1 GiB file beside the read loop, the commands taking turns round by
# round (bench/take_turns.py), with the peak memory. Prints the rows of docs/performance.md.
# XORSearch, the other tool users have, is not in Debian and is not run.
#
# usage: bench/compare-decode.sh [--corpus DIR] [--cli PATH] [--out DIR] [--rounds N]
#   --corpus DIR  where compare.sh's corpora are (big.bin is read, nothing written); default
#                 $VERIDUNE_CORPUS or /tmp/veridune-corpus, made by make_corpus when missing
#   --cli PATH    the veridune-cli to time; default build/release/cli/veridune-cli
#   --out DIR     where the cases and the results go; default /tmp/veridune-decode-bench
#   --rounds N    timed rounds (default 5)
#
# Needs the release build (cmake --preset release && cmake --build --preset release) and yara
# and GNU time (scripts/install-deps.sh --bench).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=${VERIDUNE_CORPUS:-/tmp/veridune-corpus}
cli=$root/build/release/cli/veridune-cli
make_corpus=$root/build/release/bench/make_corpus
read_files=$root/build/release/bench/read_files
rule=$root/bench/dos_text_xor.yar
out=/tmp/veridune-decode-bench
rounds=5
while (($# > 0)); do
  case $1 in
    --corpus) corpus=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [--corpus DIR] [--cli PATH] [--out DIR] [--rounds N]" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds takes a count" >&2; exit 2; }
for tool in yara python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 2; }
done
[[ -x $cli && -x $read_files ]] || {
  echo "build first: cmake --preset release && cmake --build --preset release -j2" >&2; exit 2; }
if [[ ! -f $corpus/big.bin ]]; then
  [[ -x $make_corpus ]] || { echo "build first: make_corpus" >&2; exit 2; }
  sources=(/usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
  "$make_corpus" "$corpus" "${sources[@]}"
fi

rm -rf "$out/cases"
mkdir -p "$out/cases"
python3 "$root/bench/encoded_cases.py" "$out/cases" >"$out/manifest.tsv"
cases=$(wc -l <"$out/manifest.tsv")

# What each finds, file by file: YARA's matching files, --decode's encoded images.
yara -r "$rule" "$out/cases" | awk '{ n = split($2, p, "/"); print p[n] }' | sort >"$out/yara-found.txt"
"$cli" --decode --json "$out/cases" >"$out/decode.jsonl" || true

echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average $(cut -d' ' -f1-3 /proc/loadavg); $(yara --version | sed 's/^/yara /'); veridune-cli: $cli"
echo
python3 - "$out/manifest.tsv" "$out/yara-found.txt" "$out/decode.jsonl" <<'PY'
import collections, json, sys
manifest = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
yara = set(open(sys.argv[2]).read().split())
decoded = {}
for line in open(sys.argv[3]):
    record = json.loads(line)
    if record.get("type") == "bound":
        name = record["path"].rsplit("/", 1)[-1]
        decoded[name] = [(e["encoding"]["method"], e["encoding"]["key"]) for e in record.get("encoded", [])]
# A find counts only with the method and key the file was made with.
rows = collections.OrderedDict()
payloads = collections.OrderedDict()
for name, method, key, has_text in manifest:
    payload, encoding = name[:-len(".png")].split("-", 1)
    payloads[payload] = has_text == "yes"
    want = (method, None if key == "-" else key)
    rows.setdefault(encoding, {})[payload] = (name in yara, want in decoded.get(name, []))
heads = [f"{p} ({'DOS text' if t else 'no DOS text'})" for p, t in payloads.items()]
print("| encoding | " + " | ".join(heads) + " |")
print("|---|" + "---|" * len(heads))
found = collections.Counter()
for encoding, by_payload in rows.items():
    cells = []
    for payload in payloads:
        y, d = by_payload.get(payload, (False, False))
        found["yara"] += y
        found["decode"] += d
        cells.append(f"yara {'yes' if y else 'no'}, --decode {'yes' if d else 'no'}")
    print(f"| {encoding} | " + " | ".join(cells) + " |")
print(f"| found of {len(manifest)} | yara {found['yara']}, --decode {found['decode']} |"
      + " |" * (len(payloads) - 1))
PY

# The times, taking turns, and the peak memory of each command.
turns() {  # LABEL FILE_OR_FOLDER NAME=COMMAND...
  local label=$1 path=$2
  shift 2
  for _ in 1 2; do find "$path" -type f -print0 | xargs -0 cat >/dev/null; done
  python3 "$root/bench/take_turns.py" --rounds "$rounds" --warmup 1 \
    --export-csv "$out/$label.csv" "$@"
}
median() { awk -F, -v n="$2" '$1 == n { printf "%.3f s", $4 }' "$out/$1.csv"; }
peak() { /usr/bin/time -v bash -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f MiB", $2 / 1024 }'; }
turns big "$corpus/big.bin" "read-loop=$read_files $corpus/big.bin" \
  "plain=$cli -j 1 $corpus/big.bin" "decode=$cli -j 1 --decode $corpus/big.bin" \
  "yara=yara $rule $corpus/big.bin"
turns cases "$out/cases" "read-loop=$read_files $out/cases" \
  "decode=$cli -j 1 --decode $out/cases" "yara=yara -r -p 1 $rule $out/cases"
# What each finds in the 1 GiB file (random bytes and plain programs: nothing is encoded).
big_yara=$(yara -s "$rule" "$corpus/big.bin" | grep -c '^0x' || true)
big_decode=$({ "$cli" -j 1 --decode --json "$corpus/big.bin" || true; } | python3 -c '
import json, sys
print(sum(len(r.get("encoded", [])) for r in map(json.loads, sys.stdin) if r.get("type") == "bound"))')
echo
echo "| file, one core, $rounds rounds taking turns (median) | read loop | veridune-cli -j 1 | --decode -j 1 | yara, bench/dos_text_xor.yar | XORSearch |"
echo "|---|---|---|---|---|---|"
echo "| the 1 GiB file of compare.sh | $(median big read-loop) | $(median big plain) | $(median big decode), $(peak "$cli -j 1 --decode $corpus/big.bin"), $big_decode encoded found | $(median big yara), $(peak "yara $rule $corpus/big.bin"), $big_yara strings found | not in Debian: not run |"
echo "| the $cases files of encoded programs ($(du -sh "$out/cases" | cut -f1)) | $(median cases read-loop) | | $(median cases decode), $(grep -c '"encoded":\[{' "$out/decode.jsonl" || true) files found | $(median cases yara) (\`-r -p 1\`), $(wc -l <"$out/yara-found.txt") files found | not in Debian: not run |"
