#!/usr/bin/env python3
"""Prints the include graph between the product's folders and fails on an include that runs
the wrong way: a layer may include only itself and the layers MAY_USE gives it.

    detect, search  -> platform            (side by side: neither includes the other)
    image           -> detect, platform    (what an image is, read from the headers found)
    decode          -> image, detect, platform  (programs stored encoded)
    results         -> decode, image, detect, search, platform
    app             -> platform            (the window's start-up)
    ui              -> every layer         (the window)
    cli             -> results, decode, image, detect, search, platform, filesystems
    filesystems     -> platform            (disk images read through their file systems)
    fs_lister       -> filesystems         (the lister, a program of its own on libtsk)

The system's own headers: Win32 ones only in ui/ and platform/win32/, POSIX ones only in
platform/posix/ and fs_lister/ (a program of its own, outside the seam: its *_posix.cpp), and neither system's part of the seam is included from outside platform/.
usage: scripts/check-layers.py [root]   (exit status 1 on a violation)
"""
import collections
import pathlib
import re
import sys

# What each folder may include besides itself; the build's libraries link the same way.
MAY_USE = {
    "platform": set(),
    "detect": {"platform"},
    "decode": {"platform", "detect", "image"},
    "search": {"platform"},
    "image": {"platform", "detect"},
    "results": {"platform", "detect", "image", "decode", "search"},
    "app": {"platform"},
    "ui": {"platform", "detect", "image", "decode", "search", "results", "app"},
    "cli": {"platform", "detect", "image", "decode", "search", "results", "filesystems"},
    "filesystems": {"platform"},
    "fs_lister": {"filesystems"},
}
WIN32_HEADERS = re.compile(
    r"^(windows|windowsx|winbase|windef|winuser|wingdi|winternl|winioctl|commctrl|commdlg|"
    r"shellapi|shlobj|shlwapi|shobjidl|objbase|ole2|oleauto|uxtheme|dwmapi|psapi|bcrypt|"
    r"ntstatus|tlhelp32|processthreadsapi|fileapi|handleapi|synchapi)\.h$",
    re.IGNORECASE)
WIN32_MAY_INCLUDE = ("ui/", "platform/win32/")
POSIX_HEADERS = re.compile(r"^(unistd|dirent|fnmatch|iconv|pthread|dlfcn|pwd|grp|termios|"
                           r"sys/[a-z_]+)\.h$")
POSIX_MAY_INCLUDE = ("platform/posix/", "fs_lister/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    edges = collections.Counter()
    faults = []
    for layer in MAY_USE:
        for source in sorted((root / layer).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".c", ".rc") or not source.is_file():
                continue
            relative = source.relative_to(root).as_posix()
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, header = match.groups()
                where = f"{relative}:{number}: {line.strip()}"
                if quote == "<":
                    if WIN32_HEADERS.match(header) and not relative.startswith(WIN32_MAY_INCLUDE):
                        faults.append(f"{where}: Win32 headers only in ui/ and platform/win32/")
                    if POSIX_HEADERS.match(header) and not relative.startswith(POSIX_MAY_INCLUDE):
                        faults.append(f"{where}: POSIX headers only in platform/posix/")
                    continue
                target = header.split("/", 1)[0]
                if target not in MAY_USE:
                    continue  # a header beside the source or a generated one
                if target != layer:
                    edges[(layer, target)] += 1
                if target != layer and target not in MAY_USE[layer]:
                    faults.append(f"{where}: {layer}/ may not include {target}/")
                for system in ("win32", "posix"):
                    seam_part = f"platform/{system}/"
                    if header.startswith(seam_part) and not relative.startswith(seam_part):
                        faults.append(f"{where}: {seam_part} is reached only through the seam")

    print("includes between folders (includer -> included: count):")
    for layer in MAY_USE:
        targets = [f"{target} {edges[(layer, target)]}" for target in MAY_USE
                   if edges[(layer, target)]]
        print(f"  {layer:8} -> {', '.join(targets) if targets else '(nothing)'}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    print("check-layers: every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
