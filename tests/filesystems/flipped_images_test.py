#!/usr/bin/env python3
"""libtsk parses what an attacker may have made: a thousand images made from small real ones
(ext2, FAT12, NTFS, ISO 9660, a partitioned disk) with bytes flipped in their metadata, each listed by
the lister in its child with a time limit and read through its runs. Every run must end
within its bound with records or an error (disk_dump --flips counts those that did not).

usage: flipped_images_test.py DISK_DUMP LISTER [EMULATOR]   (the Windows build's under Wine:
its lister in its job, the paths given as Windows names)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
FLIPS_EACH = 200
TIME_LIMIT_MS = 1000  # the lister's; the parent kills it then
BOUND_MS = 4000  # a run, lister and reading included


def run(*command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **options).stdout


def sized(path, size):
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def seeds(folder):
    """Each seed image with the byte ranges its metadata lies in."""
    source = os.path.join(folder, "source")
    os.makedirs(os.path.join(source, "sub", "deeper"))
    for i in range(12):
        open(os.path.join(source, "sub" if i % 2 else "", f"f{i}.bin"), "wb").write(bytes([i]) * (700 * i))
    shutil.copy(os.path.join(WINE, "notepad.exe"), os.path.join(source, "sub", "deeper"))
    made = []

    ext2 = sized(os.path.join(folder, "ext2.img"), 768 << 10)
    run("mke2fs", "-q", "-t", "ext2", "-b", "1024", "-N", "64", "-d", source, ext2)
    # Superblock, group descriptors, bitmaps, inode table and the first directories.
    made.append((ext2, [(1024, 40 * 1024)]))

    fat = sized(os.path.join(folder, "fat.img"), 768 << 10)
    run("mkfs.fat", "-F", "12", "-S", "512", "-s", "1", fat)
    for name in sorted(os.listdir(source)):
        run("mcopy", "-s", "-i", fat, os.path.join(source, name), "::" + name)
    # Boot sector, both FATs, the root folder and the first clusters (subfolders).
    made.append((fat, [(0, 24 * 1024)]))

    ntfs = sized(os.path.join(folder, "ntfs.img"), (1 << 20) + (64 << 10))
    run("mkntfs", "-F", "-Q", "-q", ntfs)
    for i in range(6):
        run("ntfscp", "-q", ntfs, os.path.join(source, f"f{2 * i}.bin"), f"f{i}.bin")
    run("ntfscp", "-q", "-N", "s", ntfs, os.path.join(source, "f4.bin"), "f0.bin")
    mft = int(re.search(r"First Cluster of MFT: (\d+)", run("fsstat", ntfs).decode()).group(1))
    made.append((ntfs, [(0, 512), (mft * 4096, mft * 4096 + 80 * 1024)]))

    iso = os.path.join(folder, "disc.iso")
    run("genisoimage", "-quiet", "-R", "-J", "-o", iso, source)
    # The volume descriptors from 32 KiB, then the path tables and the folders.
    made.append((iso, [(32 * 1024, 64 * 1024)]))

    disk = sized(os.path.join(folder, "disk.img"), 2 << 20)
    run("sfdisk", "-q", disk, input=b"label: dos\nstart=64, size=1536, type=01\n"
                                   b"start=1600, size=1024, type=83\n")
    with open(disk, "r+b") as f, open(fat, "rb") as part:
        f.seek(64 * 512)
        f.write(part.read())
    made.append((disk, [(0, 512), (64 * 512, 64 * 512 + 16 * 1024)]))
    return made


def main():
    dump, lister = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:4] if len(sys.argv) > 3 and sys.argv[3] else []

    def named(path):
        return run("winepath", "-w", path).decode().strip() if emulator else path

    for tool in ("mke2fs", "mkfs.fat", "mcopy", "mkntfs", "ntfscp", "genisoimage", "sfdisk"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is missing (scripts/install-deps.sh)")
            return 77
    folder = tempfile.mkdtemp(prefix="veridune-flips-")
    failed = False
    try:
        # The seeds side by side, one process each: the machine's cores, not one.
        runs = []
        for seed, (image, ranges) in enumerate(seeds(folder)):
            command = [*emulator, dump, named(lister), named(image), "--flips", str(FLIPS_EACH), "--seed", str(seed + 1),
                       "--bound-ms", str(BOUND_MS), "--time-limit-ms", str(TIME_LIMIT_MS),
                       "--memory-mb", "256"]
            for begin, end in ranges:
                command += ["--range", f"{begin}:{end}"]
            runs.append((image, subprocess.Popen(command, stdout=subprocess.PIPE, text=True)))
        for image, process in runs:
            out, _ = process.communicate()
            print(os.path.basename(image), out.strip())
            if process.returncode != 0:
                print(f"FAIL: {os.path.basename(image)}: a run did not end within its bound")
                failed = True
    finally:
        shutil.rmtree(folder)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
