#!/usr/bin/env python3
"""Disk images made here with Debian's tools, read the way a scan reads them (disk_dump: the
lister in its child, every file through its runs), and compared with The Sleuth Kit's own
tools (fls -r -p, icat) and with what was planted (ext4, FAT12/16, NTFS, exFAT, ISO 9660): a bound file cut into fragments, deleted
files, an NTFS stream and a resident file, headers written into free space and into a file's
slack, a partitioned disk (MBR and GPT) with a volume no file system holds, the same disk
split in three, through a loop device (where one may be made) and in containers (E01 by
ewfacquire, VHD and VMDK by qemu-img).

usage: filesystems_test.py DISK_DUMP LISTER [EMULATOR]   (the Windows build's under Wine, the
paths given as Windows names; no loop device: that is Linux's)
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
SECTOR = 512
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def run(*command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **options).stdout


def program(name):
    return open(os.path.join(WINE, name), "rb").read()


# The smallest header the scanner takes: "MZ", e = 64 at 60, "PE\0\0" at 64.
MINI_HEADER = b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0"


def plant(image, offset, data):
    with open(image, "r+b") as f:
        f.seek(offset)
        f.write(data)


def dump(tools, image):
    if tools["emulator"]:
        named = [run("winepath", "-w", path).decode().strip() for path in (tools["lister"], image)]
        out = run(tools["emulator"], tools["dump"], *named).decode()
    else:
        out = run(tools["dump"], tools["lister"], image).decode()
    return [json.loads(line) for line in out.splitlines()]


def fls(image, volume_offset):
    """The Sleuth Kit's regular files: {(path, allocated): inode text}, its own files left out."""
    out = run("fls", "-r", "-p", "-o", str(volume_offset // SECTOR), image)
    files = {}
    for line in out.decode("utf-8", "replace").splitlines():
        match = re.match(r"^r/r (\* )?(\S+?)(\(realloc\))?:\t(.*)$", line)
        if not match or match.group(3):
            continue
        inode, path = match.group(2), "/" + match.group(4)
        meta = int(inode.split("-")[0])
        if path.startswith("/$") and (meta < 16 or path.startswith("/$Extend/")):
            continue
        files[(path, match.group(1) is None)] = inode
    return files


def icat_sha(image, volume_offset, inode):
    data = run("icat", "-o", str(volume_offset // SECTOR), image, inode)
    return hashlib.sha256(data).hexdigest()


def compare_with_sleuthkit(image, records, label):
    """Every file TSK lists is ours with the same bytes, and ours are all TSK's."""
    for volume in (r for r in records if "file_system" in r and r["file_system"]):
        offset = volume["volume"]
        theirs = fls(image, offset)
        ours = {(r["path"], r["allocated"]): r for r in records
                if r.get("area") == "file" and r["volume"] == offset}
        check(set(ours) == set(theirs),
              f"{label} at {offset}: files differ from fls: ours only {set(ours) - set(theirs)},"
              f" fls only {set(theirs) - set(ours)}")
        for key in set(ours) & set(theirs):
            record = ours[key]
            if record.get("not_mapped"):
                continue
            check(record.get("sha256") == icat_sha(image, offset, theirs[key]),
                  f"{label}: {key} reads other bytes than icat {theirs[key]}")


def pieces(records, area, path=None):
    return [r for r in records if r.get("area") == area and (path is None or r.get("path") == path)]


def unallocated_blocks(image, volume_offset, first, count):
    """Whether TSK's blkstat calls each block free."""
    for block in range(first, first + count):
        out = run("blkstat", "-o", str(volume_offset // SECTOR), image, str(block)).decode()
        if "Not Allocated" not in out:
            return False
    return True


def ext4_image(folder):
    """ext4 by mke2fs -d: a bound file in a subfolder, a deleted file, a name not UTF-8;
    a header in free blocks and one in a file's slack."""
    source = os.path.join(folder, "ext-source")
    os.makedirs(os.path.join(source, "docs"))
    first, second = program("notepad.exe"), program("cmd.exe")
    open(os.path.join(source, "docs", "bound.jpg"), "wb").write(first + second)
    open(os.path.join(source, "a.txt"), "wb").write(b"hello\n")
    open(os.path.join(source, "gone.exe"), "wb").write(second)
    open(os.path.join(source.encode(), b"\xff\xfe.bin"), "wb").write(b"x" * 5000)
    image = os.path.join(folder, "ext.img")
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    run("mke2fs", "-q", "-t", "ext4", "-b", "1024", "-d", source, image)
    # Its blocks, free once it is gone, still hold its program: found as unallocated.
    extents = run("debugfs", "-R", "stat /gone.exe", image).decode()
    gone_at = int(re.search(r"\(0(?:-\d+)?\):(\d+)", extents).group(1)) * 1024
    run("debugfs", "-w", "-R", "rm /gone.exe", image)
    # Past the file system's end, in the image: no file's either.
    with open(image, "r+b") as f:
        f.truncate(9 << 20)
    plant(image, (8 << 20) + 5000, MINI_HEADER)
    free_block = (8 << 20) // 1024 - 64
    check(unallocated_blocks(image, 0, free_block, 4), "ext4: the planted blocks are in use")
    plant(image, free_block * 1024 + 300, program("notepad.exe")[:4096])
    inode = re.search(r"^r/r (\d+):\ta.txt$", run("fls", image).decode("utf-8", "replace"), re.M).group(1)
    block = int(run("istat", image, inode).decode().split("Direct Blocks:")[1].split()[0])
    plant(image, block * 1024 + 100, MINI_HEADER)
    return image, {"bound": ("/docs/bound.jpg", [0, len(first)]),
                   "unallocated": [gone_at, free_block * 1024 + 300, (8 << 20) + 5000],
                   "slack": ("/a.txt", block * 1024 + 100)}


def fat_image(folder, name="fat.img", size=4 << 20, fat_bits=12):
    """FAT by mkfs.fat and mcopy: files every other one deleted (mdel), then a bound file
    copied in, which takes the holes: fragmented."""
    image = os.path.join(folder, name)
    with open(image, "wb") as f:
        f.truncate(size)
    run("mkfs.fat", "-F", str(fat_bits), "-S", "512", "-s", "4" if fat_bits == 12 else "1", image)
    small = os.path.join(folder, "small")
    for i in range(24):
        open(small, "wb").write(bytes([i]) * 3000)
        run("mcopy", "-i", image, small, f"::s{i}")
    for i in range(0, 24, 2):
        run("mdel", "-i", image, f"::s{i}")
    bound = os.path.join(folder, "bound.exe")
    first = program("notepad.exe")
    open(bound, "wb").write(first + program("cmd.exe"))
    run("mcopy", "-i", image, bound, "::BOUND.EXE")
    return image, {"bound": ("/BOUND.EXE", [0, len(first)])}


def ntfs_image(folder, name="ntfs.img", size=16 << 20):
    """NTFS by mkntfs and ntfscp: a program as a stream of a small resident file."""
    image = os.path.join(folder, name)
    with open(image, "wb") as f:
        f.truncate(size)
    run("mkntfs", "-F", "-Q", "-q", image)
    small, bound = os.path.join(folder, "small.txt"), os.path.join(folder, "bound.exe")
    open(small, "wb").write(b"just text\n")
    first = program("notepad.exe")
    open(bound, "wb").write(first + program("cmd.exe"))
    run("ntfscp", "-q", image, small, "note.txt")
    run("ntfscp", "-q", "-N", "hidden", image, bound, "note.txt")
    run("ntfscp", "-q", image, bound, "bound.dat")
    return image, {"bound": ("/bound.dat", [0, len(first)]), "stream": "/note.txt:hidden"}


def ext4_inline_image(folder):
    """ext4 whose small files live in their inodes (inline_data): read as resident bytes."""
    source = os.path.join(folder, "inline-source")
    os.makedirs(source)
    open(os.path.join(source, "tiny.txt"), "wb").write(b"inline\n")
    first = program("notepad.exe")
    open(os.path.join(source, "bound.bin"), "wb").write(first + program("cmd.exe"))
    image = os.path.join(folder, "inline.img")
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    run("mke2fs", "-q", "-t", "ext4", "-O", "inline_data", "-b", "1024", "-d", source, image)
    return image, {"bound": ("/bound.bin", [0, len(first)])}


def iso_image(folder):
    """ISO 9660 (with Rock Ridge and Joliet) by genisoimage: a bound file in a folder."""
    source = os.path.join(folder, "iso-source")
    os.makedirs(os.path.join(source, "setup"))
    first = program("notepad.exe")
    open(os.path.join(source, "setup", "bound.exe"), "wb").write(first + program("cmd.exe"))
    open(os.path.join(source, "readme.txt"), "wb").write(b"read me\n")
    image = os.path.join(folder, "disc.iso")
    run("genisoimage", "-quiet", "-R", "-J", "-o", image, source)
    return image, {"bound": ("/setup/bound.exe", [0, len(first)])}


def check_planted(records, planted, label):
    path, headers = planted["bound"]
    files = pieces(records, "file", path)
    if check(len(files) == 1, f"{label}: {path} is not listed once"):
        check(files[0]["headers"] == headers, f"{label}: {path} holds {files[0]['headers']}")
    if "unallocated" in planted:
        found = [h for r in pieces(records, "unallocated") for h in r["headers"]]
        check(found == planted["unallocated"],
              f"{label}: the headers in free blocks: {found}, not {planted['unallocated']}")
    if "slack" in planted:
        path, offset = planted["slack"]
        found = [h for r in pieces(records, "slack", path) for h in r["headers"]]
        check(found == [offset], f"{label}: the header in {path}'s slack: {found}")
    if "stream" in planted:
        stream = pieces(records, "file", planted["stream"])
        check(len(stream) == 1 and stream[0]["headers"] == headers,
              f"{label}: the stream {planted['stream']}: {stream}")


def partitioned(folder, label_type):
    """A disk of three partitions: FAT, NTFS, and one no file system holds, into which a
    program was written."""
    fat, fat_planted = fat_image(folder, "p1.img", 4 << 20, 16)
    ntfs, ntfs_planted = ntfs_image(folder, "p2.img", 8 << 20)
    disk = os.path.join(folder, f"disk-{label_type}.img")
    mib = 1 << 20
    with open(disk, "wb") as f:
        f.truncate(16 * mib)
    table = ("label: %s\nstart=2048, size=8192, type=%s\nstart=10240, size=16384, type=%s\n"
             "start=26624, size=4096, type=%s\n") % (
        (label_type, "0b", "07", "83") if label_type == "dos" else
        (label_type, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
         "0FC63DAF-8483-4772-8E79-3D69D8477DE4"))
    run("sfdisk", "-q", disk, input=table.encode())
    plant(disk, 2048 * SECTOR, open(fat, "rb").read())
    plant(disk, 10240 * SECTOR, open(ntfs, "rb").read())
    raw_at = 26624 * SECTOR + 12345
    plant(disk, raw_at, program("notepad.exe")[:8192])
    # Before the first partition, where no partition table entry points.
    plant(disk, 100 * SECTOR + 7, MINI_HEADER)
    return disk, fat_planted, ntfs_planted, raw_at


def main():
    tools = {"dump": sys.argv[1], "lister": sys.argv[2],
             "emulator": sys.argv[3] if len(sys.argv) > 3 else ""}
    for tool in ("fls", "icat", "mke2fs", "mkfs.fat", "mkntfs", "sfdisk", "ewfacquire", "qemu-img",
                 "genisoimage"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is missing (scripts/install-deps.sh)")
            return 77
    folder = tempfile.mkdtemp(prefix="veridune-fs-")
    try:
        for make, label in ((ext4_image, "ext4"), (ext4_inline_image, "ext4 inline"),
                            (fat_image, "fat12"), (ntfs_image, "ntfs"), (iso_image, "iso9660")):
            image, planted = make(folder)
            records = dump(tools, image)
            volumes = [r for r in records if "file_system" in r]
            check([v["file_system"] for v in volumes] == [label.split()[0]],
                  f"{label}: volumes {volumes}")
            compare_with_sleuthkit(image, records, label)
            check_planted(records, planted, label)
            if label == "fat12":
                bound = pieces(records, "file", "/BOUND.EXE")[0]
                runs = run("istat", "-r", image, "3").decode().count("Starting address")
                check(runs > 4, f"fat12: the bound file lies in {runs} runs, not fragmented")
                deleted = [r for r in pieces(records, "file") if not r["allocated"]]
                # Twelve deleted, and the bound file took the first one's entry.
                check(len(deleted) == 11, f"fat12: {len(deleted)} deleted files, not 11")
            if label == "ext4":
                names = [r["path"] for r in pieces(records, "file")]
                check("/gone.exe" in names and
                      not [r for r in pieces(records, "file", "/gone.exe")][0]["allocated"],
                      "ext4: the deleted file is not listed as deleted")
                check(any(n.startswith("/\ufffd") for n in names), f"ext4: names {names}")

        if shutil.which("mkfs.exfat"):
            # exFAT: TSK lists its allocation bitmap and upcase table as files; they are not.
            image = os.path.join(folder, "exfat.img")
            with open(image, "wb") as f:
                f.truncate(8 << 20)
            run("mkfs.exfat", image)
            records = dump(tools, image)
            check([r.get("file_system") for r in records if "file_system" in r] == ["exfat"],
                  f"exfat: {records[:2]}")
            check(pieces(records, "file") == [], f"exfat: {pieces(records, 'file')}")

        for label_type in ("dos", "gpt"):
            disk, fat_planted, ntfs_planted, raw_at = partitioned(folder, label_type)
            records = dump(tools, disk)
            volumes = [r for r in records if "file_system" in r]
            check([(v["volume"], v["file_system"]) for v in volumes] ==
                  [(2048 * SECTOR, "fat16"), (10240 * SECTOR, "ntfs"), (26624 * SECTOR, None)],
                  f"{label_type}: volumes {volumes}")
            check(volumes[2]["error"] is not None and volumes[2]["error"].startswith(
                "cannot read the file system at %d: " % (26624 * SECTOR)),
                f"{label_type}: the raw volume's error {volumes[2]['error']}")
            raw = pieces(records, "volume")
            check(len(raw) == 1 and raw[0]["headers"] == [raw_at],
                  f"{label_type}: the raw volume's headers {raw}")
            gaps = pieces(records, "unpartitioned")
            check([(g["disk_offset"], g["length"]) for g in gaps] ==
                  [(0, 2048 * SECTOR), (30720 * SECTOR, 1 << 20)],
                  f"{label_type}: the bytes outside the partitions {gaps}")
            check([h for g in gaps for h in g["headers"]] == [100 * SECTOR + 7],
                  f"{label_type}: the header before the first partition {gaps}")
            compare_with_sleuthkit(disk, records, label_type)
            check_planted([r for r in records if r.get("volume") == 2048 * SECTOR], fat_planted,
                          label_type + " fat16")
            check_planted([r for r in records if r.get("volume") == 10240 * SECTOR], ntfs_planted,
                          label_type + " ntfs")
            if label_type == "dos":
                # The same disk split in three: the same listing, read across the segments.
                for i, start in enumerate((0, 5 << 20, 11 << 20)):
                    with open(disk, "rb") as f, open(os.path.join(folder, f"split.{i + 1:03}"), "wb") as out:
                        f.seek(start)
                        out.write(f.read([5 << 20, 6 << 20, 5 << 20][i]))
                split = dump(tools, os.path.join(folder, "split.001"))
                check(split[0]["segments"] == 3, f"split: {split[0]}")
                check(split[1:] == records[1:], "split: the listing differs from the whole disk's")
                # The same disk as a block device (a loop device), where loop devices may be made.
                # A Linux block device means nothing to the Windows build.
                made = None if tools["emulator"] else subprocess.run(
                    ["losetup", "--find", "--show", "--read-only", disk],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if made is None:
                    print("note: a loop device is Linux's: not read by the Windows build")
                elif made.returncode != 0:
                    print("note: no loop device: " + made.stderr.decode().strip())
                else:
                    device = made.stdout.decode().strip()
                    try:
                        check(dump(tools, device)[1:] == records[1:],
                              "loop device: the listing differs from the image's")
                    finally:
                        subprocess.run(["losetup", "-d", device], check=False)
                # The same disk in containers, read through the serving lister: the same.
                e01 = os.path.join(folder, "disk")
                run("ewfacquire", "-q", "-u", "-t", e01, "-c", "none", "-S", "1GiB", disk)
                vhd, vmdk = os.path.join(folder, "disk.vhd"), os.path.join(folder, "disk.vmdk")
                run("qemu-img", "convert", "-O", "vpc", "-o", "force_size=on", disk, vhd)
                run("qemu-img", "convert", "-O", "vmdk", disk, vmdk)
                for container, kind in ((e01 + ".E01", "ewf"), (vhd, "vhd"), (vmdk, "vmdk")):
                    listed = dump(tools, container)
                    check(listed[0]["image_type"] == kind and listed[0]["served"],
                          f"{kind}: {listed[0]}")
                    check(listed[1:] == records[1:], f"{kind}: the listing differs from the raw disk's")
    finally:
        shutil.rmtree(folder)
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
