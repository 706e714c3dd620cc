#!/usr/bin/env python3
"""Times --file-systems on a 2 GiB ext4 image and a 2 GiB NTFS one, made here, beside a
one-thread read loop over the same image file (read_files) and the raw scan of it, warm, at
the default -j, the commands taking turns (take_turns.py). Prints the rows and the load.

usage: bench/file_systems.py [--build DIR] [--out DIR] [--rounds N] [--size-mib N]
                             [--baseline CLI]
  --build DIR   the release build (default build/release)
  --baseline CLI  another veridune-cli (an earlier build, its veridune-fs-lister beside it)
                timed too with --file-systems, taking the same turns
  --out DIR     where the images are made (default /tmp/veridune-file-systems); never the
                sources. The images are kept and made again only when missing.
  --rounds N    rounds of take_turns.py (default 10)
  --size-mib N  each image's size (default 2048)

Each image holds most of its size in files of every size: 6,000 from a few bytes to 1 MiB
(log-uniform), then files of 1 to 48 MiB (log-uniform) until 80% of the image is taken; one
file in 40 is a picture's bytes with Wine's notepad.exe joined after it. Their bytes are
random. ext4 by mke2fs -d from a folder; NTFS by mkntfs, then ntfscp file by file (ntfscp
writes no folders: every file at the root).
"""
import argparse
import csv
import json
import math
import os
import random
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_PROGRAM = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe"
PICTURE = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00"
MIB = 1 << 20


def sizes(image_size, seed):
    """The files' sizes: many small ones, then large ones up to 80% of the image."""
    draw = random.Random(seed)
    small = [int(math.exp(draw.uniform(math.log(8), math.log(MIB)))) for _ in range(6000)]
    large, total = [], sum(small)
    while total < image_size * 0.8:
        size = int(math.exp(draw.uniform(math.log(MIB), math.log(48 * MIB))))
        large.append(size)
        total += size
    every = small + large
    draw.shuffle(every)
    return every


def make_files(folder, image_size):
    """Writes the files into folder, in subfolders of 200; answers their paths and how many
    are bound."""
    program = open(WINE_PROGRAM, "rb").read()
    draw = random.Random(2)
    paths, bound = [], 0
    for k, size in enumerate(sizes(image_size, 1)):
        sub = os.path.join(folder, f"d{k // 200:02}")
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"f{k:05}.bin")
        with open(path, "wb") as out:
            if k % 40 == 7:
                out.write(PICTURE + draw.randbytes(max(size - len(program), 16)) + program)
                bound += 1
            else:
                out.write(draw.randbytes(size))
        paths.append(path)
    return paths, bound


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_images(out, image_size):
    ext4, ntfs = os.path.join(out, "ext4.img"), os.path.join(out, "ntfs.img")
    if os.path.exists(ext4) and os.path.exists(ntfs):
        return ext4, ntfs
    source = os.path.join(out, "files")
    shutil.rmtree(source, ignore_errors=True)
    paths, bound = make_files(source, image_size)
    print(f"files: {len(paths)}, {bound} bound, "
          f"{sum(os.path.getsize(p) for p in paths) / MIB:.0f} MiB", flush=True)
    for image in (ext4, ntfs):
        with open(image, "wb") as f:
            f.truncate(image_size)
    run("mke2fs", "-q", "-F", "-t", "ext4", "-d", source, ext4)
    run("mkntfs", "-F", "-Q", "-q", ntfs)
    for k, path in enumerate(paths):
        run("ntfscp", "-q", ntfs, path, f"f{k:05}.bin")
    shutil.rmtree(source)
    return ext4, ntfs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--out", default="/tmp/veridune-file-systems")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--size-mib", type=int, default=2048)
    parser.add_argument("--baseline")
    args = parser.parse_args()
    cli = os.path.join(args.build, "cli", "veridune-cli")
    read_files = os.path.join(args.build, "bench", "read_files")
    for needed in (cli, read_files):
        if not os.access(needed, os.X_OK):
            print(f"file_systems: no {needed} (build the release preset)", file=sys.stderr)
            return 77
    for tool in ("mke2fs", "mkntfs", "ntfscp"):
        if shutil.which(tool) is None:
            print(f"file_systems: {tool} is missing (scripts/install-deps.sh)", file=sys.stderr)
            return 77
    os.makedirs(args.out, exist_ok=True)
    images = make_images(args.out, args.size_mib * MIB)
    commands = []
    for image in images:
        kind = os.path.basename(image).split(".")[0]
        commands += [f"{kind} read_files={read_files} {image}",
                     f"{kind} raw={cli} --json {image}",
                     f"{kind} --file-systems={cli} --json --file-systems {image}"]
        if args.baseline:
            commands.append(f"{kind} --file-systems, baseline={args.baseline} --json "
                            f"--file-systems {image}")
    for image in images:  # the answer, once, beside the times
        done = subprocess.run([cli, "--file-systems", "--json", image], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        bound = sum(json.loads(line)["type"] == "bound"
                    for line in done.stdout.decode().splitlines())
        print(f"{os.path.basename(image)}: {bound} bound records", flush=True)
    table = os.path.join(args.out, "times.csv")
    load_before = os.getloadavg()
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "take_turns.py"), "--rounds",
                    str(args.rounds), "--warmup", "1", "--export-csv", table, *commands],
                   check=True)
    load_after = os.getloadavg()
    print("| command | median | min | user | system |")
    print("|---|---|---|---|---|")
    with open(table) as f:
        for row in csv.DictReader(f):
            print(f"| {row['command']} | {float(row['median']):.3f} s | {float(row['min']):.3f} s"
                  f" | {float(row['user']):.3f} s | {float(row['system']):.3f} s |")
    print(f"load (1 min) before {load_before[0]:.1f}, after {load_after[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
