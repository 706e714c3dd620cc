#!/usr/bin/env bash
# Times veridune-cli on a tree with signed programs joined into it: the plain report, then
# --verify (every signed image's signatures checked, no roots) and --trust (chains too), on a
# warm page cache, beside cat over the same files.
#
# usage: bench/signed_tree.sh [--cli PATH] [--files N] [--out DIR]
#   --cli PATH  the veridune-cli to time; default build/release/cli/veridune-cli
#   --files N   files in the tree (default 2000), a quarter of each kind below
#   --out DIR   where the tree is written (default /tmp/veridune-signed-tree); never the sources
#
# The signed programs are those tests/image/make_signed_fixtures.sh makes (osslsigncode, an
# authority of our own, Wine's programs): each file is random bytes (not listed), Wine's
# notepad.exe with a signed winver.exe joined after it, a signed winver.exe followed by 5000
# bytes and notepad.exe, or winver.exe and notepad.exe joined and then signed as a whole (its
# signature covers both). Needs hyperfine. (veridune-cli exits 1 when it lists a file, so
# hyperfine is told to ignore the exit status.)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=$root/build/release/cli/veridune-cli
files=2000
out=/tmp/veridune-signed-tree
while (($# > 0)); do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--files N] [--out DIR]" >&2; exit 2 ;;
  esac
done
command -v hyperfine >/dev/null || { echo "signed_tree: hyperfine is missing" >&2; exit 77; }
[[ -x $cli ]] || { echo "signed_tree: no $cli (build the release preset)" >&2; exit 77; }

fixtures=$out/fixtures
bash "$root/tests/image/make_signed_fixtures.sh" "$fixtures" >/dev/null
stub_size=$(awk '$1 == "joined" { print $3 }' "$fixtures/cases.txt")
head -c "$stub_size" "$fixtures/joined.exe" >"$out/stub.exe"

tree=$out/tree
rm -rf "$tree"
for ((k = 0; k < files; ++k)); do
  folder=$tree/$((k % 20))
  mkdir -p "$folder"
  case $((k % 4)) in
    0) head -c 300000 /dev/urandom >"$folder/$k.bin" ;;
    1) cp "$fixtures/joined.exe" "$folder/$k.exe" ;;
    2) { cat "$fixtures/good.exe"; head -c 5000 /dev/zero | tr '\0' 'A'; cat "$out/stub.exe"; } \
         >"$folder/$k.exe" ;;
    3) cp "$fixtures/signed-whole.exe" "$folder/$k.exe" ;;
  esac
done
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $files files, $bytes bytes"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null  # warm the page cache

hyperfine -i --warmup 1 --runs "${RUNS:-5}" --export-markdown "$out/times.md" \
  -n cat "find '$tree' -type f -print0 | xargs -0 cat >/dev/null" \
  -n report "'$cli' -j 1 '$tree' >/dev/null" \
  -n verify "'$cli' -j 1 --verify '$tree' >/dev/null" \
  -n trust "'$cli' -j 1 --trust '$fixtures/root.pem' '$tree' >/dev/null"
cat "$out/times.md"
