#!/usr/bin/env python3
"""A real disk image, scanned as one file: every image copied into it is found where the file
system put it, one thread and two give the same report, and so does a loop device over it.

usage: disk_image_test.py EMULATOR VERIDUNE_CLI [--loop]
  EMULATOR  empty for a native CLI; wine for veridune-cli.exe
  --loop    the image through a loop device (Linux: losetup; under Wine: \\\\.\\V: mapped to
            the image, since Wine cannot take a block device's length); skipped with a
            message where loop devices are refused

The image is an ext4 file system of 512 MiB (sparse: only what is written takes room) made by
mke2fs -d from Wine's PE files of less than 2 MiB; debugfs, the file system's own tool, gives
the blocks of every file. Exit status 77: skipped.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WINE_FILES = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
IMAGE_SIZE = 512 << 20
MOST_PER_FILE = 2 << 20
BLOCK = 4096
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(77)


def headers(data):
    """The 0-based offsets of the headers in data, by the scanner's rule (PE\\0\\0 or NE)."""
    found = []
    at = data.find(b"MZ")
    while at >= 0:
        if at + 64 <= len(data):
            e = struct.unpack_from("<I", data, at + 60)[0]
            if 60 < e < 10240 and at + e + 4 <= len(data):
                signature = data[at + e:at + e + 4]
                if signature == b"PE\0\0" or signature[:2] == b"NE":
                    found.append(at)
        at = data.find(b"MZ", at + 1)
    return found


def blocks_of(image, names):
    """debugfs's blocks of each file at the root of the image, by name."""
    commands = os.path.join(os.path.dirname(image), "commands")
    with open(commands, "w") as f:
        for name in names:
            f.write("blocks /%s\n" % name)
    out = subprocess.run(["debugfs", "-f", commands, image], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    blocks, current = {}, None
    for line in out.splitlines():
        if line.startswith("debugfs: blocks /"):
            current = line[len("debugfs: blocks /"):]
        elif current is not None:
            blocks[current] = [int(b) for b in line.split()]
            current = None
    return blocks


def expected_offsets(folder, names, blocks):
    """Every header of every file, at its place on the disk, where its bytes lie in one run."""
    expected = set()
    starts = set()
    for name in names:
        data = open(os.path.join(folder, name), "rb").read()
        where = blocks.get(name, [])
        for offset in headers(data):
            e = struct.unpack_from("<I", data, offset + 60)[0]
            first, last = offset // BLOCK, (offset + e + 3) // BLOCK
            if last >= len(where):
                continue
            if all(where[k + 1] == where[k] + 1 for k in range(first, last)):
                disk = where[first] * BLOCK + offset % BLOCK
                expected.add(disk)
                if offset == 0:
                    starts.add(disk)
    return expected, starts


def run(command, jobs, path):
    result = subprocess.run(command + ["--json", "-j", str(jobs), path], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=900, check=False)
    return result.returncode, result.stdout, result.stderr


def offsets_of(out):
    for line in out.decode().splitlines():
        record = json.loads(line)
        if record["type"] == "bound":
            return record["offsets"]
    return []


def main():
    emulator, cli = sys.argv[1], sys.argv[2]
    loop = "--loop" in sys.argv[3:]
    if not os.path.isdir(WINE_FILES):
        skip("no Wine PE files in " + WINE_FILES)
    for tool in ("mke2fs", "debugfs"):
        if shutil.which(tool) is None:
            skip("%s is not installed (e2fsprogs)" % tool)
    command = ([emulator] if emulator else []) + [cli]
    work = tempfile.mkdtemp(prefix="veridune-disk-")
    attached = None
    mapped = None
    try:
        folder = os.path.join(work, "files")
        os.mkdir(folder)
        names = sorted(n for n in os.listdir(WINE_FILES)
                       if os.path.getsize(os.path.join(WINE_FILES, n)) < MOST_PER_FILE)
        for name in names:  # linked where the system allows, to spare the disk
            try:
                os.link(os.path.join(WINE_FILES, name), os.path.join(folder, name))
            except OSError:
                shutil.copyfile(os.path.join(WINE_FILES, name), os.path.join(folder, name))
        image = os.path.join(work, "disk.img")
        subprocess.run(["mke2fs", "-q", "-F", "-t", "ext4", "-O", "^has_journal", "-b",
                        str(BLOCK), "-d", folder, image, str(IMAGE_SIZE // 1024) + "k"],
                       stdout=subprocess.DEVNULL,
                       check=True)
        shutil.rmtree(folder)  # the image holds them now; read back from the original
        folder = WINE_FILES
        expected, starts = expected_offsets(folder, names, blocks_of(image, names))
        check(len(starts) == len(names), "debugfs placed %d of %d files" % (len(starts), len(names)))

        path = image
        if emulator:
            path = subprocess.run(["winepath", "-w", image], stdout=subprocess.PIPE,
                                  check=True).stdout.decode().strip()
        if loop and not emulator:
            made = subprocess.run(["losetup", "--find", "--show", "--read-only", image],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            if made.returncode != 0:
                skip("loop devices are refused here: " + made.stderr.decode().strip())
            attached = path = made.stdout.decode().strip()
        elif loop:
            # Wine gives a drive mapped to a block device no length; mapped to the image file,
            # \\.\V: is opened as a volume all the same.
            prefix = os.environ.get("WINEPREFIX")
            if not prefix:
                skip("no WINEPREFIX to map a drive in")
            mapped = os.path.join(prefix, "dosdevices", "v::")
            if os.path.lexists(mapped):
                skip("drive V: is taken in this prefix")
            os.symlink(image, mapped)
            path = "\\\\.\\V:"

        one = run(command, 1, path)
        two = run(command, 2, path)
        check(one[0] == 1, "-j 1: exit status %d, %s" % (one[0], one[2].decode()))
        check(one == two, "-j 1 and -j 2 differ:\n%s\n%s" % (one, two))
        found = offsets_of(one[1])
        missing = sorted(starts - set(found))
        check(not missing, "copied images not found at %s" % missing[:10])
        check(set(found) == expected,
              "found and expected differ: %s more, %s fewer" %
              (sorted(set(found) - expected)[:10], sorted(expected - set(found))[:10]))
        print("%s: %d headers, %d of them files copied in, -j 1 and -j 2 the same" %
              (path, len(found), len(starts)))
    finally:
        if attached:
            subprocess.run(["losetup", "-d", attached], check=False)
        if mapped and os.path.islink(mapped):
            os.unlink(mapped)
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
