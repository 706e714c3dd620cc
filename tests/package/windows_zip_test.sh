#!/usr/bin/env bash
# The Windows download as a user gets it: the zip made by scripts/make-windows-zip.sh from
# this build, unpacked into a fresh Wine prefix; both programs run from there (the CLI reads
# a FAT image through its file systems with the lister beside it), and the window opens with
# its title. Its names, times and PE headers are checked with Python's zipfile and
# pefile, readers of their own.
#   windows_zip_test.sh VERIDUNE_EXE VERIDUNE_CLI_EXE LISTER_EXE VERSION   (needs DISPLAY: an X
#   server)
set -euo pipefail
window_exe=$1 cli_exe=$2 lister_exe=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [[ -z "${DISPLAY:-}" ]]; then
  echo "SKIPPED: no X display for the window"
  exit 77
fi
work=$(mktemp -d /tmp/veridune-zip-test.XXXXXX)
source "$root/scripts/wine-session.sh"
wine_prefix_use "$work/prefix"
cleanup() {
  [[ -d "$WINEPREFIX" ]] && { wineserver -k >/dev/null 2>&1 || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

zip=$work/veridune-$version-windows-x64.zip
"$root/scripts/make-windows-zip.sh" "$version" "$window_exe" "$cli_exe" "$lister_exe" "$zip"

/usr/bin/python3 - "$zip" "$version" <<'PY' || fail "the zip or its programs"
import sys, zipfile, pefile
path, version = sys.argv[1], sys.argv[2]
folder = f"veridune-{version}/"
with zipfile.ZipFile(path) as archive:
    infos = archive.infolist()
    names = [info.filename for info in infos]
    expected = [folder + name for name in ["veridune.exe", "veridune-cli.exe",
                                            "veridune-fs-lister.exe", "使用说明.txt",
                                            "README.md", "LICENSE", "PEHeader.ini.example"]]
    assert names == expected, names
    for info in infos:
        assert info.extra == b"", (info.filename, "extra fields")
        assert len({i.date_time for i in infos}) == 1, "entries of different times"
    guide = next(i for i in infos if i.filename.endswith("使用说明.txt"))
    assert guide.flag_bits & 0x800, "the Chinese name has no UTF-8 flag"
    text = archive.read(guide).decode("utf-8-sig")
    assert "PEHeader.ini" in text and "\r\n" in text, "使用说明.txt"
    example = archive.read(folder + "PEHeader.ini.example").decode("gbk")
    assert "[PE_Header]\r\n" in example, "PEHeader.ini.example"
    for exe in ["veridune.exe", "veridune-cli.exe", "veridune-fs-lister.exe"]:
        image = pefile.PE(data=archive.read(folder + exe))
        assert image.FILE_HEADER.TimeDateStamp == 0, (exe, "has a link time")
    window = pefile.PE(data=archive.read(folder + "veridune.exe"))
    strings = {k.decode(): v.decode() for info in window.FileInfo for entry in info
               if hasattr(entry, "StringTable") for table in entry.StringTable
               for k, v in table.entries.items()}
    assert strings["FileVersion"] == version and strings["ProductVersion"] == version, strings
    fixed = window.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in version.split(".")]
    assert [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
            fixed.FileVersionLS >> 16] == numbers, "the fixed file version"
PY

wine_prefix_make
wine_server_warm

drive_c=$WINEPREFIX/drive_c
unzip -q "$zip" -d "$drive_c"
program="C:\\veridune-$version"
[[ -f "$drive_c/veridune-$version/使用说明.txt" ]] || fail "使用说明.txt not unpacked by its name"

# The CLI: its version, and a scan of the demo folder.
got=$(wine "$program\\veridune-cli.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[[ "$got" == "veridune-cli $version" ]] || fail "--version gave '$got'"
"$root/scripts/make-demo.sh" "$drive_c/demo"
status=0
report=$(wine "$program\\veridune-cli.exe" --json 'C:\demo' </dev/null 2>/dev/null | tr -d '\r') ||
  status=$?
[[ $status == 1 ]] || fail "a scan of the demo ended with $status, not 1 (found)"
[[ "$(tail -1 <<<"$report")" == '{"type":"summary","examined":5,"listed":3,"errors":0}' ]] ||
  fail "demo scan: $report"

# --file-systems with the lister beside the CLI: a file inside a FAT image, by its path there,
# raw and in a compressed E01.
truncate -s 4M "$work/fat.img"
mkfs.fat -F 12 "$work/fat.img" >/dev/null
{ head -c 3000 /dev/zero; cat /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe; } \
  >"$work/photo.jpg"
mcopy -i "$work/fat.img" "$work/photo.jpg" ::PHOTO.JPG
cp "$work/fat.img" "$drive_c/fat.img"
ewfacquire -q -u -t "$drive_c/fat" -c deflate:best "$work/fat.img" >/dev/null
for image in fat.img fat.E01; do
  report=$(wine "$program\\veridune-cli.exe" --file-systems "C:\\$image" </dev/null 2>/dev/null |
    tr -d '\r') || true
  grep -qxF "C:\\$image // volume at 0, fat12: /PHOTO.JPG" <<<"$report" ||
    fail "--file-systems from the unpacked zip on $image: $report"
done

# The example signature file is not read until renamed to PEHeader.ini; then it is.
le=$drive_c/le-image.bin
head -c 512 /dev/zero >"$le"
printf 'MZ' | dd of="$le" bs=1 seek=16 conv=notrunc status=none
printf '\x80\x00\x00\x00' | dd of="$le" bs=1 seek=76 conv=notrunc status=none
printf 'LE\x01\x00' | dd of="$le" bs=1 seek=144 conv=notrunc status=none
scan_le() {
  local rc=0
  wine "$program\\veridune-cli.exe" --json 'C:\le-image.bin' </dev/null >/dev/null 2>&1 || rc=$?
  echo "$rc"
}
[[ $(scan_le) == 0 ]] || fail "an LE image was found with only PEHeader.ini.example beside the program"
cp "$drive_c/veridune-$version/PEHeader.ini.example" "$drive_c/veridune-$version/PEHeader.ini"
[[ $(scan_le) == 1 ]] || fail "the example, renamed to PEHeader.ini, did not add the LE signature"

# The window opens with its title.
wine "$program\\veridune.exe" </dev/null >/dev/null 2>&1 &
window=
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Veridune' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.2
done
[[ -n $window ]] || fail "no window appeared"
title=$(xdotool getwindowname "$window")
[[ "$title" == "Veridune：" ]] || fail "the window's title is '$title'"
echo "unpacked into a fresh prefix: veridune-cli $version scans, the window opens as '$title'"
