#!/usr/bin/env python3
"""--file-systems through the CLI where a disk is hardest to read right, on images made here:

- a file, a stretch of free space and a partition no file system holds, each longer than
  the size from which the CLI scans a file in parts, headers placed across the parts' edges:
  their offsets (the stretch's and the partition's as the disk's) at -j 4 are the planted
  ones and those of one thread, and the stretch is as long as dumpe2fs says;
- signed programs inside an image (--trust, a CA made here by make_signed_fixtures.sh), in a
  file and in free space: each signature's result is the one the same program gets on disk,
  where osslsigncode calls it valid;
- NTFS edited by hand: a file deleted as Windows deletes it (its MFT record's in-use flag
  cleared, its entry taken out of its folder's index), against fls -r -p; a file that
  mkntfs's metadata in the middle of the volume cuts into two runs, its second program across
  the cut, where a raw scan of the disk cannot see it.

usage: file_systems_edges_test.py VERIDUNE_CLI
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filesystems"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import filesystems_test as fs  # noqa: E402  the image makers, shared with the core's tests
import file_systems_test as cli_fs  # noqa: E402  the CLI's runs and records

SIGNED_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "image",
                               "make_signed_fixtures.sh")
check = fs.check
records, bound_in = cli_fs.records, cli_fs.bound_in
PART = 16 << 20  # the CLI's part, cli/ordered_scan.h: kPartSize
SPLIT_FROM = 64 << 20  # kSplitFrom: a file this long is scanned in parts at -j 2 and more


def place(data, at, m, e=64):
    """A header whose M lies at m of the file, in data that begins at file offset at."""
    m -= at
    data[m:m + 2] = b"MZ"
    struct.pack_into("<I", data, m + 60, e)
    data[m + e:m + e + 4] = b"PE\0\0"


def write_regions(path, length, headers, region=1 << 16):
    """A sparse file of length bytes: only the regions around each header hold bytes (no M in
    them but the headers'), the rest is holes. headers: (m, e) pairs."""
    with open(path, "wb") as out:
        out.truncate(length)
        for m, e in headers:
            at = max(0, m - region // 2) // 4096 * 4096
            data = bytearray(b"\x01" * region)
            place(data, at, m, e)
            out.seek(at)
            out.write(data)


def free_ranges(image):
    """dumpe2fs's free blocks, as (first byte, length) pairs."""
    out = fs.run("dumpe2fs", image).decode()
    block = int(re.search(r"^Block size:\s+(\d+)", out, re.M).group(1))
    ranges = []
    for line in re.findall(r"^\s+Free blocks: (.+)$", out, re.M):
        for part in line.split(", "):
            first, _, last = part.partition("-")
            ranges.append((int(first) * block, (int(last or first) - int(first) + 1) * block))
    return ranges


def test_in_parts(folder):
    # Each kind of edge the parts' scan must join: M the last byte of a part, the header
    # offset across an edge, PE\0\0 across one, an offset pointing into the next part.
    edges = [(0, 64), (PART - 1, 64), (2 * PART - 62, 64), (3 * PART - 300, 298),
             (4 * PART - 10, 9000)]
    source = os.path.join(folder, "source")
    os.makedirs(source)
    length = SPLIT_FROM + (6 << 20)
    write_regions(os.path.join(source, "large.bin"), length, edges)
    image = os.path.join(folder, "large.img")
    with open(image, "wb") as f:
        f.truncate(96 << 20)
    fs.run("mke2fs", "-q", "-t", "ext4", "-b", "4096", "-O", "^has_journal", "-d", source, image)
    # Free space as long: the same edges, from where the longest free stretch begins.
    free_at, free_length = max(free_ranges(image), key=lambda r: r[1])
    check(free_length > SPLIT_FROM, f"parts: the free stretch is {free_length} bytes")
    with open(image, "r+b") as f:
        for m, e in edges[1:]:
            data = bytearray(b"\x01" * 65536)
            at = free_at + m - 32768
            place(data, at, free_at + m, e)
            f.seek(at)
            f.write(data)
    name = os.path.basename(image)
    _, one, out1 = records("--file-systems", "-j", "1", name, cwd=folder)
    _, four, out4 = records("--file-systems", "-j", "4", name, cwd=folder)
    check(out1 == out4, "parts: -j 4 writes another report than -j 1")
    large = bound_in(four, "file", "/large.bin")
    check(len(large) == 1 and large[0]["offsets"] == [m for m, _ in edges] and
          large[0]["size"] == length, f"parts: /large.bin: {large}")
    free = bound_in(four, "unallocated")
    check(len(free) == 1 and free[0]["offsets"] == [free_at + m for m, _ in edges[1:]] and
          free[0]["size"] == free_length,
          f"parts: the free stretch at {free_at}, {free_length} bytes: {free}")
    # With --hash a file is never split: the same offsets, read in one pass.
    _, hashed, _ = records("--file-systems", "-j", "4", "--hash", name, cwd=folder)
    check([r.get("offsets") for r in hashed] == [r.get("offsets") for r in four],
          "parts: --hash finds other offsets")
    # A partition no file system holds, as long, read raw in parts: its offsets the disk's.
    disk = os.path.join(folder, "raw.img")
    with open(disk, "wb") as f:
        f.truncate(80 << 20)
    fs.run("sfdisk", "-q", disk, input=b"label: dos\nstart=2048, type=83\n")
    volume = 2048 * fs.SECTOR
    with open(disk, "r+b") as f:
        for m, e in edges:
            data = bytearray(b"\x01" * 65536)
            at = volume + max(0, m - 32768)
            place(data, at, volume + m, e)
            f.seek(at)
            f.write(data)
    _, one, out1 = records("--file-systems", "-j", "1", "raw.img", cwd=folder)
    _, four, out4 = records("--file-systems", "-j", "4", "raw.img", cwd=folder)
    check(out1 == out4, "parts: the raw volume at -j 4 gives another report than -j 1")
    raw = bound_in(four, "volume")
    check(len(raw) == 1 and raw[0]["offsets"] == [volume + m for m, _ in edges] and
          raw[0]["size"] == (80 << 20) - volume, f"parts: the raw volume: {raw}")


def signed_fixtures(folder):
    """make_signed_fixtures.sh's cases, {name: (file, image offset)}, or None."""
    fixtures = os.path.join(folder, "fixtures")
    made = subprocess.run(["bash", SIGNED_FIXTURES, fixtures], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    if made.returncode != 0:
        print("note: no signed fixtures:", made.stderr.decode("utf-8", "replace").strip())
        return None
    cases = {}
    for line in open(os.path.join(fixtures, "cases.txt"), encoding="utf-8"):
        case, file, offset, _ = line.split()
        cases[case] = (os.path.join(fixtures, file), int(offset))
    return fixtures, cases


def comparable(checked):
    """An authenticode result less the time its chain was checked, which two runs differ in."""
    if checked is None:
        return None
    signatures = [{k: v for k, v in s.items() if k != "chain_checked_at"}
                  for s in checked["signatures"]]
    return dict(checked, signatures=signatures)


def test_verify(folder):
    made = signed_fixtures(folder)
    if made is None:
        return
    fixtures, cases = made
    verdict = open(os.path.join(fixtures, "good.verify.txt")).read()
    check("exit code: 0" in verdict, f"verify: osslsigncode does not call good.exe valid: {verdict}")
    source = os.path.join(folder, "source")
    os.makedirs(source)
    for case in ("joined", "changed-byte"):
        shutil.copyfile(cases[case][0], os.path.join(source, case + ".exe"))
    # changed-byte.exe alone is one header at 0: no bound file. Joined after a program, it is.
    with open(os.path.join(source, "changed.exe"), "wb") as out:
        out.write(fs.program("notepad.exe") + open(cases["changed-byte"][0], "rb").read())
    os.remove(os.path.join(source, "changed-byte.exe"))
    image = os.path.join(folder, "signed.img")
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    fs.run("mke2fs", "-q", "-t", "ext4", "-b", "1024", "-d", source, image)
    good = open(cases["good"][0], "rb").read()
    free_at, free_length = max(free_ranges(image), key=lambda r: r[1])
    planted = free_at + 1000
    check(free_length > len(good) + 2000, "verify: no free stretch for good.exe")
    fs.plant(image, planted, good)
    trust = ("--trust", os.path.join(fixtures, "root.pem"))
    _, inside, _ = records("--file-systems", *trust, "signed.img", cwd=folder)
    _, on_disk, _ = records(*trust, "source", cwd=folder)
    for name in ("joined.exe", "changed.exe"):
        theirs = [r for r in on_disk if r.get("path") == "source/" + name]
        ours = bound_in(inside, "file", "/" + name)
        if check(len(ours) == 1 and len(theirs) == 1, f"verify: {name}: {ours}, {theirs}"):
            check([comparable(i["authenticode"]) for i in ours[0]["images"]] ==
                  [comparable(i["authenticode"]) for i in theirs[0]["images"]],
                  f"verify: {name} inside the image is checked otherwise than on disk")
    joined = [r for r in on_disk if r.get("path") == "source/joined.exe"]
    changed = [r for r in on_disk if r.get("path") == "source/changed.exe"]
    check(joined and joined[0]["images"][1]["authenticode"]["signatures"][0]["status"] == "valid"
          and changed and
          changed[0]["images"][1]["authenticode"]["signatures"][0]["status"] != "valid",
          "verify: the files on disk are not valid and changed")
    # In free space: the same signatures, its places the disk's.
    free = [r for r in bound_in(inside, "unallocated") if planted in r["offsets"]]
    if check(len(free) == 1, f"verify: good.exe in free space: {free}") and joined:
        image_facts = [i for i in free[0]["images"] if i["offset"] == planted][0]
        expected = comparable(joined[0]["images"][1]["authenticode"])
        shift = planted - joined[0]["images"][1]["offset"]
        for key in ("signed_from", "signed_to", "table_offset"):
            expected[key] += shift
        check(comparable(image_facts["authenticode"]) == expected,
              f"verify: good.exe in free space: {image_facts['authenticode']}, not {expected}")


def fixups(record, undo):
    """An NTFS multi-sector record's update sequence: undone (the sectors' last two bytes
    given back) or done again (moved into the array, the sequence number in their place)."""
    usa_at, count = struct.unpack_from("<HH", record, 4)
    usn = record[usa_at:usa_at + 2]
    for i in range(1, count):
        end = i * 512
        if undo:
            check(record[end - 2:end] == usn, "ntfs: a sector's update sequence is off")
            record[end - 2:end] = record[usa_at + 2 * i:usa_at + 2 * i + 2]
        else:
            record[usa_at + 2 * i:usa_at + 2 * i + 2] = record[end - 2:end]
            record[end - 2:end] = usn


def ntfs_layout(image):
    boot = open(image, "rb").read(512)
    sector, per_cluster = struct.unpack_from("<HB", boot, 11)
    mft = struct.unpack_from("<Q", boot, 0x30)[0]
    per_record = struct.unpack_from("<b", boot, 0x40)[0]
    cluster = sector * per_cluster
    return cluster, mft * cluster, per_record * cluster if per_record > 0 else 1 << -per_record


def edit_record(image, offset, size, edit):
    with open(image, "r+b") as f:
        f.seek(offset)
        record = bytearray(f.read(size))
        fixups(record, undo=True)
        edit(record)
        fixups(record, undo=False)
        f.seek(offset)
        f.write(record)


def delete_ntfs_file(image, meta):
    """Deletes MFT entry meta as Windows does, in the image's bytes: the record's in-use flag
    cleared, its name taken out of the root folder's index (its bytes left past the index's
    end). Its clusters stay marked in use: not what is tested here."""
    cluster, mft_at, record_size = ntfs_layout(image)

    def not_in_use(record):
        check(record[:4] == b"FILE" and struct.unpack_from("<I", record, 0x2C)[0] == meta,
              f"ntfs: no MFT record {meta} where the boot sector says")
        struct.pack_into("<H", record, 0x16, struct.unpack_from("<H", record, 0x16)[0] & ~1)

    edit_record(image, mft_at + meta * record_size, record_size, not_in_use)
    # The root's index, in its $INDEX_ALLOCATION (istat's cluster after that line).
    root = fs.run("istat", image, "5").decode()
    index_at = int(re.search(r"\$INDEX_ALLOCATION.*\n\s*(\d+)", root).group(1)) * cluster

    def take_out(record):
        check(record[:4] == b"INDX", "ntfs: no index record where istat says")
        first, used = struct.unpack_from("<II", record, 0x18)
        at, end = 0x18 + first, 0x18 + used
        while at < end:
            reference, length, _, flags = struct.unpack_from("<QHHH", record, at)
            if reference & (1 << 48) - 1 == meta and not flags & 2:
                entry = record[at:at + length]
                record[at:end - length] = record[at + length:end]
                record[end - length:end] = entry
                struct.pack_into("<I", record, 0x1C, used - length)
                return
            at += length
        check(False, f"ntfs: MFT entry {meta} is in no entry of the root's index")

    edit_record(image, index_at, 4096, take_out)


def ntfs_image(folder, name, fragmented):
    """16 MiB NTFS: fragmented.exe, 8,000,000 bytes, which mkntfs's metadata in the middle
    cuts in two, then gone.exe, a bound program. Answers fls's inode of each."""
    image = os.path.join(folder, name)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    fs.run("mkntfs", "-F", "-Q", "-q", image)
    for file, data in (("fragmented.exe", fragmented),
                       ("gone.exe", fs.program("notepad.exe") + fs.program("cmd.exe"))):
        open(os.path.join(folder, file), "wb").write(data)
        fs.run("ntfscp", "-q", image, os.path.join(folder, file), file)
    return image


def fls_files(image):
    """fls -r -p's files, {(path, allocated): meta}: those found by name in a folder's index
    (r/r) and a deleted one TSK puts back in its folder by its record's parent (-/r); TSK's own
    metadata files and $OrphanFiles left out."""
    files = {}
    out = fs.run("fls", "-r", "-p", image).decode("utf-8", "replace")
    for deleted, meta, path in re.findall(r"^[r-]/r (\* )?(\d+)-\S*:\t(.*)$", out, re.M):
        if not path.startswith("$"):
            files[("/" + path, not deleted)] = int(meta)
    return files


def runs_of(image, inode):
    """istat -r's runs of the $DATA attribute: (first byte in the volume, length) pairs."""
    cluster = ntfs_layout(image)[0]
    out = fs.run("istat", "-r", image, str(inode)).decode().split("Type: $DATA")[1]
    return [(int(a) * cluster, int(n) * cluster)
            for a, n in re.findall(r"Starting address: (\d+), length: (\d+)", out)]


def test_ntfs(folder):
    size = 8_000_000
    # Where the first run ends depends on the size alone: made once to be seen.
    probe = ntfs_image(folder, "probe.img", bytes(size))
    inode = fs.fls(probe, 0)[("/fragmented.exe", True)]
    cut = runs_of(probe, inode)[0][1]
    second = cut - 100  # its M before the cut, its PE\0\0 after
    notepad, cmd = fs.program("notepad.exe"), fs.program("cmd.exe")
    data = bytearray(b"\x01" * size)
    data[:len(notepad)] = notepad
    data[second:second + len(cmd)] = cmd
    image = ntfs_image(folder, "ntfs.img", bytes(data))
    runs_inode = fs.fls(image, 0)[("/fragmented.exe", True)]
    runs_meta = int(runs_inode.split("-")[0])
    runs = runs_of(image, runs_inode)
    check(len(runs) == 2 and runs[0][1] == cut, f"ntfs: fragmented.exe's runs {runs}")
    gone_meta = cli_fs.meta_of(image, 0, "/gone.exe")
    delete_ntfs_file(image, gone_meta)
    theirs = fls_files(image)
    check(theirs == {("/fragmented.exe", True): runs_meta, ("/gone.exe", False): gone_meta},
          f"ntfs: fls does not see gone.exe deleted: {theirs}")
    _, found, out = records("--file-systems", "-j", "1", "ntfs.img", cwd=folder)
    check({(r["within"]["path"], r["within"]["allocated"]): r["within"]["meta"]
           for r in bound_in(found, "file")} == theirs,
          f"ntfs: the files listed are not fls's {theirs}: {bound_in(found, 'file')}")
    gone = bound_in(found, "file", "/gone.exe")
    check(len(gone) == 1 and gone[0]["within"]["allocated"] is False and
          gone[0]["within"]["meta"] == gone_meta and gone[0]["offsets"] == [0, len(notepad)],
          f"ntfs: the deleted gone.exe: {gone}")
    fragmented = bound_in(found, "file", "/fragmented.exe")
    check(len(fragmented) == 1 and fragmented[0]["offsets"] == [0, second] and
          fragmented[0]["within"]["allocated"] is True,
          f"ntfs: fragmented.exe: {fragmented}")
    _, _, out4 = records("--file-systems", "-j", "4", "ntfs.img", cwd=folder)
    check(out == out4, "ntfs: -j 4 writes another report than -j 1")
    # The disk read raw finds the first program where the first run lies, not the second.
    _, raw, _ = records("ntfs.img", cwd=folder)
    raw_offsets = [o for r in raw if r["type"] == "bound" for o in r["offsets"]]
    check(runs[0][0] in raw_offsets and runs[0][0] + second not in raw_offsets,
          f"ntfs: the raw scan's offsets {raw_offsets}, the runs {runs}")


def main():
    cli_fs.CLI = os.path.abspath(sys.argv[1])
    for tool in ("fls", "istat", "mke2fs", "dumpe2fs", "mkntfs", "ntfscp", "sfdisk"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is missing (scripts/install-deps.sh)")
            return 77
    with tempfile.TemporaryDirectory() as folder:
        for test in (test_in_parts, test_verify, test_ntfs):
            os.makedirs(os.path.join(folder, test.__name__))
            test(os.path.join(folder, test.__name__))
    for problem in fs.problems:
        print("FAIL: " + problem)
    return 1 if fs.problems else 0


if __name__ == "__main__":
    sys.exit(main())
