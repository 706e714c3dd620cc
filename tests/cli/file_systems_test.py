#!/usr/bin/env python3
"""--file-systems through the CLI: disk images made here with Debian's tools (ext4 by mke2fs -d,
FAT by mkfs.fat and mcopy, a partitioned disk by sfdisk with a volume no file system holds),
each with Wine's programs appended to pictures, one deleted, one written into free space. The
JSON's `within` and offsets are checked against The Sleuth Kit's fls, its ifind (who owns the
block of each header) and what was planted, the text lines against their form, the split pieces
against the file's bytes, and the output of -j 1 against -j 4, and an E01 container against the
raw disk it holds.

usage: file_systems_test.py VERIDUNE_CLI [EMULATOR]   (the Windows build's CLI under Wine)
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filesystems"))
import filesystems_test as fs  # noqa: E402  the image makers, shared with the core's tests

CLI = None
EMULATOR = []
problems = fs.problems
check = fs.check
PICTURE = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(range(256)) * 8  # a picture's first bytes


def cli(*arguments, cwd):
    done = subprocess.run([*EMULATOR, CLI, *arguments], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


def written(path):
    """A path the CLI wrote, with Windows' separators made Linux's."""
    return path.replace("\\", "/") if EMULATOR else path


def records(*arguments, cwd):
    status, out, _ = cli("--json", *arguments, cwd=cwd)
    return status, [json.loads(line) for line in out.decode().splitlines()], out


def bound_in(found, area, path=None):
    return [r for r in found if r["type"] == "bound" and r.get("within", {}).get("area") == area
            and (path is None or r["within"]["path"] == path)]


def meta_of(image, offset, path, allocated=True):
    """The metadata address fls gives the file, as an integer."""
    inode = fs.fls(image, offset).get((path, allocated))
    return int(inode.split("-")[0]) if inode else None


def sleuthkit(tool, volume, *arguments):
    """A tool of The Sleuth Kit on the file system at the byte offset volume."""
    return fs.run(tool, "-o", str(volume // fs.SECTOR), *arguments).decode("utf-8", "replace")


def unit_size(image, volume, filesystem):
    """The size of the data units istat lists and ifind -d takes: ext's blocks, FAT's sectors,
    NTFS's clusters."""
    name = ("Block" if filesystem.startswith("ext") else "Cluster" if filesystem == "ntfs" else
            "Sector")
    return int(re.search(rf"^{name} Size: (\d+)", sleuthkit("fsstat", volume, image),
                         re.M).group(1))


def units_of(image, volume, meta, stream):
    """istat's data units of a file's content in their order in it, 0 for a hole: ext's direct
    blocks, FAT's sectors, the clusters of NTFS's $DATA attribute of the stream's name."""
    listing = re.search(rf"^(?:Direct Blocks:|Sectors:|Type: \$DATA \(\S+\)\s+Name: "
                        rf"{re.escape(stream or 'N/A')}\s[^\n]*)\n(.*?)(?=\n\n|^Type:|\Z)",
                        sleuthkit("istat", volume, image, meta), re.M | re.S)
    return [int(u) for u in listing.group(1).split()] if listing else []


def owner_of(image, volume, unit):
    """The metadata address ifind -d gives a data unit's owner, None where it finds none."""
    out = sleuthkit("ifind", volume, "-d", str(unit), image).strip()
    match = re.fullmatch(r"(\d+)(-\S+)?", out)
    check(match or out == "Inode not found", f"ifind -d {unit}: {out}")
    return int(match.group(1)) if match else None


def compare_with_ifind(image, found, label):
    """TSK's own answer to which file holds a header, asked without the CLI's meta: a bound
    file's header lies in a unit ifind -d gives the record's meta, found from its path (ifind -n)
    and its units (istat); a header in unallocated space in a unit no file owns, or a deleted
    file the CLI lists. Returns how many headers were asked about in each area."""
    asked, disk = {"file": 0, "unallocated": 0}, open(image, "rb").read()
    deleted = {(r["within"]["volume"], r["within"]["meta"]) for r in bound_in(found, "file")
               if r["within"]["allocated"] is False}
    for record in bound_in(found, "file"):
        within = record["within"]
        volume = within["volume"]
        size = unit_size(image, volume, within["filesystem"])
        path = (base64.b64decode(within["path_base64"]) if within.get("path_base64") else
                within["path"])
        meta = sleuthkit("ifind", volume, "-n", path, image).strip().split("-")[0]
        name = within["path"].rsplit("/", 1)[1]
        stream = name.split(":", 1)[1] if within["filesystem"] == "ntfs" and ":" in name else None
        units = units_of(image, volume, meta, stream)
        for offset in record["offsets"]:
            unit = units[offset // size] if offset // size < len(units) else 0
            data = disk[volume + unit * size + offset % size:][:2]
            check(unit and data == b"MZ" and owner_of(image, volume, unit) == within["meta"],
                  f"{label}: {within['path']} at {offset}: unit {unit} ({data}) is not owned"
                  f" by meta {within['meta']} per ifind -d")
            asked["file"] += 1
    for record in bound_in(found, "unallocated"):
        volume, filesystem = record["within"]["volume"], record["within"]["filesystem"]
        size = unit_size(image, volume, filesystem)
        for offset in record["offsets"]:
            owner = owner_of(image, volume, (offset - volume) // size)
            check(owner is None or (volume, owner) in deleted,
                  f"{label}: unallocated at {offset} is owned by {owner}, no deleted file listed")
            asked["unallocated"] += 1
    return asked


def ext4_image(folder):
    """A picture with a program appended in /docs, one under a name that is no UTF-8, one
    deleted (its blocks then free), and a program written into free blocks."""
    source = os.path.join(folder, "ext-source")
    os.makedirs(os.path.join(source, "docs"))
    notepad, cmd = fs.program("notepad.exe"), fs.program("cmd.exe")
    open(os.path.join(source, "docs", "photo.jpg"), "wb").write(PICTURE + notepad)
    open(os.path.join(source.encode(), b"\xff-odd.jpg"), "wb").write(PICTURE + notepad)
    open(os.path.join(source, "gone.jpg"), "wb").write(PICTURE + cmd)
    open(os.path.join(source, "plain.exe"), "wb").write(notepad)
    image = os.path.join(folder, "ext.img")
    with open(image, "wb") as f:
        f.truncate(6 << 20)
    fs.run("mke2fs", "-q", "-t", "ext4", "-b", "1024", "-d", source, image)
    extents = fs.run("debugfs", "-R", "stat /gone.jpg", image).decode()
    gone_at = int(re.search(r"\(0(?:-\d+)?\):(\d+)", extents).group(1)) * 1024
    fs.run("debugfs", "-w", "-R", "rm /gone.jpg", image)
    free_block = (6 << 20) // 1024 - 64
    check(fs.unallocated_blocks(image, 0, free_block, 8), "ext4: the planted blocks are in use")
    free_at = free_block * 1024 + 300
    fs.plant(image, free_at, notepad[:6000])
    return image, gone_at + len(PICTURE), free_at


def fat_image(folder):
    """FAT12: a bound picture, and a bound program copied in and deleted (mdel)."""
    image = os.path.join(folder, "fat.img")
    with open(image, "wb") as f:
        f.truncate(4 << 20)
    fs.run("mkfs.fat", "-F", "12", "-S", "512", "-s", "4", image)
    photo, gone = os.path.join(folder, "photo.jpg"), os.path.join(folder, "gone.exe")
    notepad = fs.program("notepad.exe")
    open(photo, "wb").write(PICTURE + notepad)
    open(gone, "wb").write(notepad + fs.program("cmd.exe"))
    fs.run("mcopy", "-i", image, photo, "::PHOTO.JPG")
    fs.run("mcopy", "-i", image, gone, "::GONE.EXE")
    fs.run("mdel", "-i", image, "::GONE.EXE")
    return image, len(notepad)


def test_ext4(folder):
    image, gone_header, free_at = ext4_image(folder)
    status, found, out = records("--file-systems", "-j", "1", "ext.img", cwd=folder)
    check(status == 1, f"ext4: exit status {status}, not 1")
    photo = bound_in(found, "file", "/docs/photo.jpg")
    if check(len(photo) == 1, f"ext4: /docs/photo.jpg listed {len(photo)} times"):
        record = photo[0]
        check(record["path"] == "ext.img", f"ext4: the record's path {record['path']}")
        check(record["within"] == {"volume": 0, "filesystem": "ext4", "path": "/docs/photo.jpg",
                                   "meta": meta_of(image, 0, "/docs/photo.jpg"),
                                   "allocated": True, "area": "file"},
              f"ext4: photo's within {record['within']}")
        check(record["offsets"] == [len(PICTURE)] and
              record["size"] == len(PICTURE) + len(fs.program("notepad.exe")),
              f"ext4: photo's offsets {record['offsets']}, size {record['size']}")
    # A deleted file TSK still finds the blocks of: its own record, and its blocks as free space.
    gone = bound_in(found, "file", "/gone.jpg")
    check(len(gone) == 1 and gone[0]["within"]["allocated"] is False and
          gone[0]["within"]["meta"] == meta_of(image, 0, "/gone.jpg", False) and
          gone[0]["offsets"] == [len(PICTURE)], f"ext4: the deleted /gone.jpg: {gone}")
    # A name of no UTF-8: U+FFFD in path, its bytes in path_base64.
    odd = [r for r in bound_in(found, "file") if r["within"].get("path_base64")]
    check(len(odd) == 1 and odd[0]["within"]["path"] == "/\ufffd-odd.jpg" and
          base64.b64decode(odd[0]["within"]["path_base64"]) == b"/\xff-odd.jpg",
          f"ext4: the name of no UTF-8: {[r['within'] for r in odd]}")
    # An ordinary program is no bound file, inside an image as on disk.
    check(not bound_in(found, "file", "/plain.exe"), "ext4: /plain.exe listed")
    # TSK's ifind names the same owners: photo's, the odd name's and the deleted file's headers
    # by their metas, the free blocks' by none or the deleted file.
    asked = compare_with_ifind(image, found, "ext4")
    check(asked["file"] == 3 and asked["unallocated"] >= 2, f"ext4: ifind asked of {asked}")
    unallocated = [o for r in bound_in(found, "unallocated") for o in r["offsets"]]
    check(gone_header in unallocated and free_at in unallocated,
          f"ext4: unallocated headers {unallocated}, not {gone_header} and {free_at}")
    for record in bound_in(found, "unallocated"):
        check(record["within"] == {"volume": 0, "filesystem": "ext4", "path": None, "meta": None,
                                   "allocated": None, "area": "unallocated"},
              f"ext4: an unallocated stretch's within {record['within']}")
        check(all(i["offset"] in record["offsets"] for i in record["images"]),
              f"ext4: the images' offsets are not the disk's: {record['images']}")
    data = open(image, "rb").read()
    for offset in unallocated:
        check(data[offset:offset + 2] == b"MZ", f"ext4: no MZ at disk offset {offset}")
    # Read through the file systems or not, the same at any -j; without it, one file.
    _, _, out4 = records("--file-systems", "-j", "4", "ext.img", cwd=folder)
    check(out == out4, "ext4: -j 4 writes another report than -j 1")
    _, plain, _ = records("ext.img", cwd=folder)
    check(all("within" not in r for r in plain), "ext4: within given without --file-systems")
    # In the image's place among the paths: a folder before it and one after are walked as
    # ever, their files no images.
    for name in ("before", "after"):
        os.makedirs(os.path.join(folder, name))
        open(os.path.join(folder, name, "x.jpg"), "wb").write(PICTURE + fs.program("notepad.exe"))
    _, around, _ = records("--file-systems", "-j", "4", "before", "ext.img", "after", cwd=folder)
    paths = [written(r["path"]) for r in around if r["type"] == "bound"]
    check(paths == ["before/x.jpg"] + [r["path"] for r in found if r["type"] == "bound"] +
          ["after/x.jpg"] and all("within" not in r for r in around if r.get("path") != "ext.img"),
          f"ext4: the image's pieces out of their place: {paths}")
    # The text report: the image, " // ", the piece's place.
    _, text, _ = cli("--file-systems", "ext.img", cwd=folder)
    lines = text.decode("utf-8", "replace").splitlines()
    check("ext.img // volume at 0, ext4: /docs/photo.jpg" in lines,
          f"ext4: no text line for photo.jpg in {lines}")
    check(f"ext.img // volume at 0, ext4: unallocated at {free_at}" in lines or
          any(re.fullmatch(r"ext\.img // volume at 0, ext4: unallocated at \d+", l) for l in lines),
          "ext4: no text line for unallocated space")
    check(not any("\xff" in l or "\x1b" in l for l in lines), "ext4: a name not escaped")
    # --exclude and --limit judge the names inside as on disk.
    _, excluded, _ = records("--file-systems", "--exclude", "docs", "ext.img", cwd=folder)
    check(not bound_in(excluded, "file", "/docs/photo.jpg") and odd and
          bound_in(excluded, "file", odd[0]["within"]["path"]),
          "ext4: --exclude docs does not pass over /docs/photo.jpg alone")
    _, limited, _ = records("--file-systems", "--limit", "exe", "ext.img", cwd=folder)
    check(not bound_in(limited, "file") and bound_in(limited, "unallocated"),
          "ext4: --limit exe lists a .jpg, or no longer the unallocated space")
    # --split: the pieces from the file's own bytes, below the folder given.
    out_dir = os.path.join(folder, "split")
    os.makedirs(out_dir)
    _, split, _ = records("--file-systems", "--split", "split", "--hash", "ext.img", cwd=folder)
    photo = bound_in(split, "file", "/docs/photo.jpg")
    # Bytes before the first header go into no piece; the piece is named after both names.
    if check(len(photo) == 1 and len(photo[0].get("pieces", [])) == 1,
             f"ext4: photo's pieces {photo and photo[0].get('pieces')}"):
        piece = os.path.join(folder, written(photo[0]["pieces"][0]))
        check(os.path.realpath(piece).startswith(os.path.realpath(out_dir) + os.sep) and
              os.path.basename(piece) == "ext_img_photo_#1.exe",
              f"ext4: the piece {piece}")
        check(open(piece, "rb").read() == fs.program("notepad.exe"),
              "ext4: the piece is not the file's bytes")
        check(photo[0]["images"][0]["sha256"] ==
              hashlib.sha256(fs.program("notepad.exe")).hexdigest(),
              "ext4: the image's hash is not the program's")
    # --carve: the image at its extent, read from the file inside, not from the image.
    os.makedirs(os.path.join(folder, "carve"))
    _, carved, _ = records("--file-systems", "--carve", "carve", "-j", "4", "ext.img", cwd=folder)
    photo = bound_in(carved, "file", "/docs/photo.jpg")
    carves = [written(path) for path in photo[0].get("carved", [])] if len(photo) == 1 else []
    check(carves == ["carve/ext_img_photo/ext_img_photo_#1.exe"]
          and open(os.path.join(folder, carves[0]), "rb").read() ==
          fs.program("notepad.exe"), f"ext4: photo's carve {photo and photo[0].get('carved')}")
    for root, _, names in os.walk(folder):
        for name in names:
            check(not name.startswith("ext_img_") or
                  any(os.path.realpath(root).startswith(os.path.realpath(os.path.join(folder, d)))
                      for d in ("split", "carve")),
                  f"ext4: a piece written outside the output folders: {root}/{name}")


def test_fat(folder):
    image, first_size = fat_image(folder)
    free_sector = (4 << 20) // fs.SECTOR - 64
    check(fs.unallocated_blocks(image, 0, free_sector, 16), "FAT: the planted sectors are in use")
    free_at = free_sector * fs.SECTOR + 300
    fs.plant(image, free_at, fs.program("notepad.exe")[:6000])
    status, found, out = records("--file-systems", "-j", "1", "fat.img", cwd=folder)
    check(status == 1, f"FAT: exit status {status}")
    photo = bound_in(found, "file", "/PHOTO.JPG")
    check(len(photo) == 1 and photo[0]["offsets"] == [len(PICTURE)] and
          photo[0]["within"]["meta"] == meta_of(image, 0, "/PHOTO.JPG") and
          photo[0]["within"]["filesystem"].startswith("fat"),
          f"FAT: /PHOTO.JPG: {photo}")
    gone = [r for r in bound_in(found, "file") if r["within"]["allocated"] is False]
    if check(len(gone) == 1, f"FAT: the deleted file listed {len(gone)} times"):
        check(gone[0]["offsets"] == [0, first_size] and
              gone[0]["within"]["meta"] == meta_of(image, 0, gone[0]["within"]["path"], False),
              f"FAT: the deleted file: {gone[0]}")
        _, text, _ = cli("--file-systems", "fat.img", cwd=folder)
        check(re.search(r"^fat\.img // volume at 0, fat12: /\S+ \(deleted\)$", text.decode(),
                        re.M) is not None, f"FAT: no text line for the deleted file: {text}")
    # ifind: photo's and the deleted file's headers owned by their metas; the deleted file's
    # clusters and the planted free ones by none or the deleted file.
    asked = compare_with_ifind(image, found, "FAT")
    unallocated = [o for r in bound_in(found, "unallocated") for o in r["offsets"]]
    check(asked["file"] == 3 and free_at in unallocated and asked["unallocated"] >= 2,
          f"FAT: ifind asked of {asked}, unallocated headers {unallocated}")
    _, _, out4 = records("--file-systems", "-j", "4", "fat.img", cwd=folder)
    check(out == out4, "FAT: -j 4 writes another report than -j 1")
    _, limited, _ = records("--file-systems", "--limit", "exe", "fat.img", cwd=folder)
    check(not bound_in(limited, "file", "/PHOTO.JPG") and
          [r["within"]["allocated"] for r in bound_in(limited, "file")] == [False],
          "FAT: --limit exe passes over the wrong names")


def test_partitioned(folder):
    disk, fat_planted, _, raw_at = fs.partitioned(folder, "dos")
    name = os.path.basename(disk)
    status, found, out = records("--file-systems", "-j", "1", name, cwd=folder)
    check(status == 1, f"disk: exit status {status}")
    raw_volume = 26624 * fs.SECTOR
    errors = [r for r in found if r["type"] == "error"]
    check(len(errors) == 1 and errors[0]["path"] == name and
          errors[0]["message"].startswith(f"cannot read the file system at {raw_volume}: "),
          f"disk: the errors {errors}")
    raw = bound_in(found, "volume")
    check(len(raw) == 1 and raw[0]["offsets"] == [raw_at] and
          raw[0]["within"] == {"volume": raw_volume, "filesystem": None, "path": None,
                               "meta": None, "allocated": None, "area": "volume"},
          f"disk: the raw volume {raw}")
    # The error comes before the volume's pieces.
    kinds = [r["type"] if r["type"] == "error" else r.get("within", {}).get("area")
             for r in found]
    check("error" in kinds and kinds.index("error") < kinds.index("volume"),
          f"disk: the error after the volume's records: {kinds}")
    fat = bound_in(found, "file", fat_planted["bound"][0])
    check(len(fat) == 1 and fat[0]["within"]["volume"] == 2048 * fs.SECTOR and
          fat[0]["offsets"] == fat_planted["bound"][1] and
          fat[0]["within"]["meta"] == meta_of(disk, 2048 * fs.SECTOR, fat_planted["bound"][0]),
          f"disk: the FAT volume's bound file {fat}")
    # ifind on each volume, at its sector in the disk: the fragmented FAT file's two headers,
    # NTFS's file's and its stream's.
    asked = compare_with_ifind(disk, found, "disk")
    check(asked["file"] == 6, f"disk: ifind asked of {asked}")
    _, _, out4 = records("--file-systems", "-j", "4", name, cwd=folder)
    check(out == out4, "disk: -j 4 writes another report than -j 1")
    # The same disk in an E01 container, read through the serving lister: the same records.
    fs.run("ewfacquire", "-q", "-u", "-t", os.path.join(folder, "disk"), "-c", "none", "-S",
           "1GiB", disk)
    _, served, _ = records("--file-systems", "-j", "4", "disk.E01", cwd=folder)
    check([dict(r, path=name) if r.get("path") == "disk.E01" else r for r in served] == found,
          "disk: the E01 container gives other records than the raw disk")
    _, text, err = cli("--file-systems", name, cwd=folder)
    check(f"{name} // volume at {raw_volume}: raw at {raw_at}" in text.decode().splitlines(),
          f"disk: no text line for the raw volume: {text}")
    check(f"cannot read the file system at {raw_volume}: " in err.decode(),
          f"disk: no error on stderr: {err}")


def test_chinese_name_and_split(folder):
    """A FAT image under a Chinese name (on Windows its UTF-16 reaches libtsk unconverted), whole
    and split in two (磁盘.001, 磁盘.002, the cut inside the unallocated space): the same
    records, under the name given."""
    image, _ = fat_image(folder)
    data = open(image, "rb").read()
    open(os.path.join(folder, "磁盘.img"), "wb").write(data)
    open(os.path.join(folder, "磁盘.001"), "wb").write(data[:3 << 20])
    open(os.path.join(folder, "磁盘.002"), "wb").write(data[3 << 20:])
    _, plain, _ = records("--file-systems", "fat.img", cwd=folder)
    for name in ("磁盘.img", "磁盘.001"):
        _, found, _ = records("--file-systems", name, cwd=folder)
        check(len(bound_in(found, "file")) == 2 and
              [dict(r, path="fat.img") if r.get("path") == name else r for r in found] == plain,
              f"{name}: other records than fat.img's: {found}")


def test_no_file_system(folder):
    """Neither a partition table nor a file system: the error, then the whole read raw."""
    data = bytes(range(256)) * 400 + fs.program("notepad.exe")
    open(os.path.join(folder, "blank.img"), "wb").write(data)
    status, found, _ = records("--file-systems", "blank.img", cwd=folder)
    check(status == 1 and [r["type"] for r in found] == ["error", "bound", "summary"] and
          found[0]["message"].startswith("cannot read the file system at 0: ") and
          found[1]["within"]["area"] == "volume" and found[1]["offsets"] == [256 * 400] and
          found[1]["size"] == len(data), f"no file system: {found}")


def main():
    global CLI, EMULATOR
    CLI = os.path.abspath(sys.argv[1])
    EMULATOR = sys.argv[2:3] if len(sys.argv) > 2 and sys.argv[2] else []
    for tool in ("fls", "debugfs", "mke2fs", "mkfs.fat", "mcopy", "mkntfs", "sfdisk", "ewfacquire"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is missing (scripts/install-deps.sh)")
            return 77
    with tempfile.TemporaryDirectory() as folder:
        for test in (test_ext4, test_fat, test_partitioned, test_chinese_name_and_split,
                     test_no_file_system):
            os.makedirs(os.path.join(folder, test.__name__))
            test(os.path.join(folder, test.__name__))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
