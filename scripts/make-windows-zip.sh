#!/usr/bin/env bash
# Makes the Windows download from the built programs, byte for byte the same on every run:
#   scripts/make-windows-zip.sh VERSION VERIDUNE_EXE VERIDUNE_CLI_EXE LISTER_EXE OUT.zip
# The zip holds one folder, veridune-VERSION, with the programs (the CLI's disk image lister
# veridune-fs-lister.exe beside it), 使用说明.txt (UTF-8 with a
# byte order mark, CR LF, as Notepad reads it), README.md, LICENSE and PEHeader.ini.example
# (the system's ANSI code page, CR LF, as the program reads PEHeader.ini). Every entry gets
# the time of SOURCE_DATE_EPOCH (default: the last commit) and fixed permissions.
# Needs python3 and iconv.
set -euo pipefail
if (($# != 5)); then
  echo "usage: $0 VERSION VERIDUNE_EXE VERIDUNE_CLI_EXE LISTER_EXE OUT.zip" >&2
  exit 2
fi
version=$1 window_exe=$(realpath "$2") cli_exe=$(realpath "$3") lister_exe=$(realpath "$4")
out=$(realpath -m "$5")
root=$(cd "$(dirname "$0")/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=veridune-$version
mkdir "$work/$folder"
crlf() { sed 's/$/\r/'; }
cp "$window_exe" "$work/$folder/veridune.exe"
cp "$cli_exe" "$work/$folder/veridune-cli.exe"
cp "$lister_exe" "$work/$folder/veridune-fs-lister.exe"
{ printf '\xef\xbb\xbf'; crlf <"$root/packaging/windows/使用说明.txt"; } >"$work/$folder/使用说明.txt"
cp "$root/README.md" "$root/LICENSE" "$work/$folder/"
iconv -f UTF-8 -t CP936 "$root/packaging/windows/PEHeader.ini.example" | crlf \
  >"$work/$folder/PEHeader.ini.example"

# Fixed order, time and permissions; names stored as UTF-8 with the UTF-8 flag, which
# Explorer's unpacker reads (Info-ZIP's zip sets no such flag). Python's zipfile writes no
# owner or Unix time fields.
rm -f "$out"
mkdir -p "$(dirname "$out")"
python3 - "$work" "$folder" "$epoch" "$out" <<'PY'
import sys, time, zipfile
work, folder, epoch, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
entries = ["veridune.exe", "veridune-cli.exe", "veridune-fs-lister.exe", "使用说明.txt", "README.md", "LICENSE",
           "PEHeader.ini.example"]
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip time cannot be before 1980
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for entry in entries:
        info = zipfile.ZipInfo(f"{folder}/{entry}", date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the permissions below are read
        info.external_attr = (0o100755 if entry.endswith(".exe") else 0o100644) << 16
        with open(f"{work}/{folder}/{entry}", "rb") as source:
            archive.writestr(info, source.read(), compresslevel=9)
PY
