#!/usr/bin/env python3
"""The crafted-header table: PE images made with the tricks the Windows loader accepts, read
alone and joined after a Wine program.

usage: crafted_headers_test.py DUMP_PROGRAM VERIDUNE_CLI

Each row is a few lines of Python. Alone, its facts (the image_facts_dump program) must be
those the row expects, and python3-pefile, an independent reader, must agree where it reads the
same bytes: the format, subsystem, .NET, certificate table, and the kind from its imports and
flags, always; the extent where the row says "pefile". Where pefile reads other bytes than the
loader, the row gives the loader's rule instead. Joined after Wine's winver.exe (veridune-cli
--json), winver.exe keeps its extent and the crafted image is "appended" at its end, with the
size it has alone.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import pefile
except ImportError:
    print("python3-pefile is not installed: skipped (scripts/install-deps.sh installs it)")
    sys.exit(77)

STUB = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/winver.exe"
TIMESTAMP = 0x5F5E1000
PEFILE = "pefile"  # the extent agrees with pefile's start of the overlay
# What a row may say besides: pefile refuses the bytes (why), or the scanner finds no header
# when it is joined (why).
REFUSED_BY_PEFILE = "refused by pefile"
NOT_FOUND = "not found joined"


def put(data, at, value, size):
    """value little-endian at, as far as it fits."""
    for k in range(size):
        if at + k < len(data):
            data[at + k] = (value >> (8 * k)) & 0xFF


def pe(size, sections=(), count=None, optional_size=None, pe32_plus=True, e_lfanew=0x80,
       section_alignment=0x1000, file_alignment=0x200, headers_size=0x400, image_base=0x140000000,
       subsystem=2, characteristics=0x22, dll_characteristics=0x160, directories=None,
       symbols=(0, 0)):
    """A PE image of size bytes. sections: (VirtualSize, VirtualAddress, SizeOfRawData,
    PointerToRawData[, name bytes]). Every optional header field is written at its fixed place;
    the section table, SizeOfOptionalHeader bytes after the magic, is written over them."""
    data = bytearray(size)
    data[0:2] = b"MZ"
    put(data, 0x3C, e_lfanew, 4)
    data[e_lfanew:e_lfanew + 4] = b"PE\0\0"
    coff = e_lfanew + 4
    optional = coff + 20
    first_directory = 112 if pe32_plus else 96
    if optional_size is None:
        optional_size = first_directory + 16 * 8
    put(data, coff, 0x8664 if pe32_plus else 0x14C, 2)
    put(data, coff + 2, len(sections) if count is None else count, 2)
    put(data, coff + 4, TIMESTAMP, 4)
    put(data, coff + 8, symbols[0], 4)
    put(data, coff + 12, symbols[1], 4)
    put(data, coff + 16, optional_size, 2)
    put(data, coff + 18, characteristics, 2)
    put(data, optional, 0x20B if pe32_plus else 0x10B, 2)
    if pe32_plus:
        put(data, optional + 24, image_base, 8)
    else:
        put(data, optional + 28, image_base, 4)
    put(data, optional + 32, section_alignment, 4)
    put(data, optional + 36, file_alignment, 4)
    put(data, optional + 56, 0x10000, 4)
    put(data, optional + 60, headers_size, 4)
    put(data, optional + 68, subsystem, 2)
    put(data, optional + 70, dll_characteristics, 2)
    put(data, optional + first_directory - 4, 16, 4)
    for index, (address, length) in (directories or {}).items():
        put(data, optional + first_directory + 8 * index, address, 4)
        put(data, optional + first_directory + 8 * index + 4, length, 4)
    table = optional + optional_size
    for k, section in enumerate(sections):
        entry = table + 40 * k
        name = section[4] if len(section) > 4 else b".sec\0\0\0\0"
        for i, byte in enumerate(name):
            put(data, entry + i, byte, 1)
        for i, value in enumerate(section[:4]):
            put(data, entry + 8 + 4 * i, value, 4)
    return data


def importing(dll, **fields):
    """An image whose one section (RVA 0x1000, at 0x400) holds an import descriptor naming dll,
    with one function imported by name."""
    data = pe(0x600, sections=[(0x1000, 0x1000, 0x200, 0x400)], directories={1: (0x1000, 40)},
              **fields)
    put(data, 0x400, 0x1080, 4)       # OriginalFirstThunk
    put(data, 0x400 + 12, 0x1040, 4)  # Name
    put(data, 0x400 + 16, 0x1080, 4)  # FirstThunk
    name = dll.encode() + b"\0"
    data[0x440:0x440 + len(name)] = name
    put(data, 0x480, 0x10A0, 8)       # one thunk, by name, then zeros
    data[0x4A2:0x4A2 + 11] = b"KeBugCheck\0"
    return data


# name, image, expected facts, either PEFILE or the loader's rule where pefile reads other bytes
# for the extent, and notes.
ROWS = [
    ("SizeOfOptionalHeader 0, no sections",
     pe(0x300, optional_size=0, headers_size=0x200),
     {"format": "PE32+", "subsystem": "gui", "size": 0x200, "truncated": False},
     "the loader maps SizeOfHeaders bytes of headers, no more than the file holds (Wine: "
     "header_size = min(header_size, st_size)); pefile stops at SizeOfOptionalHeader"),
    ("SizeOfOptionalHeader 0, the section table over the optional header, its name the magic",
     pe(0x400, optional_size=0,
        sections=[(0x1000, 0x1000, 0x200, 0x200, b"\x0b\x02text\0\0")]),
     {"format": "PE32+", "subsystem": "gui", "size": 0x400, "truncated": False},
     PEFILE),
    ("PE32+ with SizeOfOptionalHeader 0xE0: the CLR entry is the first section's name",
     pe(0x600, optional_size=0xE0,
        sections=[(0x1000, 0x1000, 0x200, 0x400, struct.pack("<II", 0x2008, 0x48))]),
     {"format": "PE32+", "dotnet": True, "size": 0x600, "truncated": False},
     PEFILE),
    ("PE header inside the DOS header (e_lfanew 4, also SectionAlignment), alignments of 4",
     pe(0x180, e_lfanew=4, section_alignment=4, file_alignment=4, headers_size=0x200),
     {"format": "PE32+", "size": 0x180, "truncated": False},
     "with alignments below a page the loader maps the file as it lies (Wine: "
     "IMAGE_FLAGS_ImageMappedFlat), no more than it holds; pefile stops at "
     "SizeOfOptionalHeader",
     {NOT_FOUND: "the scanner takes header offsets greater than 60 and less than 10,240 only"}),
    ("PE header near the end of a small file: the directories lie past it",
     pe(0x200, e_lfanew=0x1A0),
     {"format": "PE32+", "subsystem": "gui", "size": 0x200, "truncated": False,
      "signed": None, "dotnet": None},
     "the headers are mapped from the file as far as it holds them (the loader reads zeros "
     "beyond)",
     {REFUSED_BY_PEFILE: "its optional header is cut short"}),
    ("SizeOfHeaders of 1, smaller than the headers",
     pe(0x600, headers_size=1, sections=[(0x1000, 0x1000, 0x200, 0x400)]),
     {"format": "PE32+", "size": 0x600, "truncated": False},
     PEFILE),
    ("SizeOfRawData 0xFFFFFFFF, virtual size 0x800",
     pe(0x1800, sections=[(0x800, 0x1000, 0xFFFFFFFF, 0x400)]),
     {"format": "PE32+", "size": 0x1400, "truncated": False, "overlay": 0x400},
     "no more raw data is read than the virtual size rounded to SectionAlignment (corkami, "
     "bigSoRD: \"if bigger than virtual size, then virtual size is taken\"); pefile drops a "
     "section that runs past the file"),
    ("PointerToRawData 0x5FF: rounded down to 0x400, the same end",
     pe(0x1000, sections=[(0x100, 0x1000, 0x201, 0x5FF)]),
     {"format": "PE32+", "size": 0x800, "truncated": False},
     PEFILE),
    ("PointerToRawData 0x401 and SizeOfRawData of the whole virtual size",
     pe(0x1600, sections=[(0x1000, 0x1000, 0x1000, 0x401)]),
     {"format": "PE32+", "size": 0x1400, "truncated": False, "overlay": 0x200},
     "raw data is read from PointerToRawData rounded down to 512 bytes, \"regardless of "
     "OptionalHeader.FileAlignment\" (Wine, map_image_into_view), no more than the virtual size: "
     "to 0x1400; pefile adds the fields as they stand"),
    ("raw data larger than the virtual size",
     pe(0x3400, sections=[(0x100, 0x1000, 0x3000, 0x400)]),
     {"format": "PE32+", "size": 0x1400, "truncated": False, "overlay": 0x2000},
     "\"if a section is physically bigger than virtually, then its physical size is replaced by "
     "its virtual size\" (corkami): 0x100 rounded to SectionAlignment; pefile takes all 0x3000"),
    ("the last section cut within the sector the file ends in",
     pe(0x700, sections=[(0x1000, 0x1000, 0x400, 0x400)]),
     {"format": "PE32+", "size": 0x700, "truncated": False},
     "the loader reads whole sectors and fails only past the sector the file ends in (Wine: "
     "end > ((st_size + sector_align) & ~sector_align)); pefile drops the section"),
    ("a section that ends past that sector: the loader fails, truncated",
     pe(0x500, sections=[(0x1000, 0x1000, 0x400, 0x400)]),
     {"format": "PE32+", "size": 0x800, "truncated": True},
     "\"Could not map section, file probably truncated\" (Wine); pefile drops the section"),
    ("sections without raw data: a virtual-only table",
     pe(0x500, sections=[(0x1000, 0x1000, 0, 0x400), (0x1000, 0x2000, 0x200, 0)]),
     {"format": "PE32+", "size": 0x400, "truncated": False, "overlay": 0x100},
     PEFILE),
    ("an image base in the kernel's space, relocated by the loader",
     pe(0x600, image_base=0xFFFF800000000000, sections=[(0x1000, 0x1000, 0x200, 0x400)]),
     {"format": "PE32+", "size": 0x600, "truncated": False},
     PEFILE),
    ("65,535 sections, a table of 2.6 MB",
     pe(0x290000, count=65535),
     {"format": "PE32+", "size": 0x188 + 65535 * 40, "truncated": False},
     "Windows loads up to 65,535 sections (corkami, 65535sects.exe) and reads the whole table; "
     "pefile reads at most 2,048 of them"),
    ("PointerToSymbolTable 0x7FFFFFF0: garbage the loader ignores",
     pe(0x600, symbols=(0x7FFFFFF0, 2), sections=[(0x1000, 0x1000, 0x200, 0x400)]),
     {"format": "PE32+", "size": 0x600, "truncated": False},
     PEFILE),
    ("a PE32 DLL that imports ntoskrnl.exe: a driver",
     importing("ntoskrnl.exe", pe32_plus=False, characteristics=0x2102, subsystem=1),
     {"format": "PE32", "kind": "driver", "subsystem": "native", "size": 0x600},
     PEFILE),
    ("a native program with the WDM flag: a driver",
     pe(0x600, subsystem=1, dll_characteristics=0x2000, sections=[(0x1000, 0x1000, 0x200, 0x400)]),
     {"format": "PE32+", "kind": "driver", "subsystem": "native", "size": 0x600},
     PEFILE),
    ("a native program that imports ntdll.dll: no driver",
     importing("ntdll.dll", subsystem=1),
     {"format": "PE32+", "kind": "exe", "subsystem": "native", "size": 0x600},
     PEFILE),
]


def pefile_facts(data):
    """What pefile says of the same bytes, or None where it refuses them."""
    try:
        image = pefile.PE(data=bytes(data), fast_load=True)
    except pefile.PEFormatError:
        return None
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    directories = image.OPTIONAL_HEADER.DATA_DIRECTORY
    facts = {"format": {0x10B: "PE32", 0x20B: "PE32+"}.get(image.OPTIONAL_HEADER.Magic, "other")}
    if len(directories) > 14:
        facts["dotnet"] = directories[14].VirtualAddress != 0 and directories[14].Size != 0
    if len(directories) > 4:
        facts["signed"] = directories[4].VirtualAddress != 0 and directories[4].Size != 0
    imports = [entry.dll.lower() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    native = image.OPTIONAL_HEADER.Subsystem == 1
    if b"ntoskrnl.exe" in imports or (native and image.OPTIONAL_HEADER.DllCharacteristics & 0x2000):
        facts["kind"] = "driver"
    else:
        facts["kind"] = "dll" if image.FILE_HEADER.IMAGE_FILE_DLL else "exe"
    start = image.get_overlay_data_start_offset()
    facts["extent"] = len(data) if start is None else start
    return facts


def main():
    dump, cli = sys.argv[1], sys.argv[2]
    if not os.path.exists(STUB):
        print("Wine's winver.exe is not installed: skipped")
        return 77
    stub = open(STUB, "rb").read()
    problems = []
    work = tempfile.mkdtemp()
    try:
        alone_paths, joined_paths = [], []
        for k, (name, data, *_) in enumerate(ROWS):
            alone_paths.append(os.path.join(work, "alone-%02d.exe" % k))
            joined_paths.append(os.path.join(work, "joined", "joined-%02d.exe" % k))
            os.makedirs(os.path.dirname(joined_paths[-1]), exist_ok=True)
            open(alone_paths[-1], "wb").write(data)
            open(joined_paths[-1], "wb").write(stub + data)
        output = subprocess.run([dump] + alone_paths, stdout=subprocess.PIPE, check=False).stdout
        alone = {r["path"]: r for r in map(json.loads, output.decode().splitlines())}
        run = subprocess.run([cli, "--json", os.path.join(work, "joined")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if run.returncode != 1:
            problems.append("veridune-cli exit status %d: %s" % (run.returncode, run.stderr))
        joined = {os.path.basename(r["path"]): r for r in map(json.loads, run.stdout.decode().splitlines())
                  if r["type"] == "bound"}
        for k, (name, data, expected, extent_rule, *more) in enumerate(ROWS):
            notes = more[0] if more else {}
            image = alone[alone_paths[k]]["image"]
            for field, value in expected.items():
                if image[field] != value:
                    problems.append("%s: %s is %r, not %r" % (name, field, image[field], value))
            theirs = pefile_facts(data)
            if (theirs is None) != (REFUSED_BY_PEFILE in notes):
                problems.append("%s: pefile %s it" % (name, "refuses" if theirs is None else "reads"))
            elif theirs is not None:
                for field in ("format", "dotnet", "signed", "kind"):
                    if field in theirs and image[field] is not None and image[field] != theirs[field]:
                        problems.append("%s: %s is %r, pefile says %r" % (
                            name, field, image[field], theirs[field]))
                if extent_rule == PEFILE and image["size"] != theirs["extent"]:
                    problems.append("%s: size %r, pefile's overlay starts at %r" % (
                        name, image["size"], theirs["extent"]))
                if extent_rule != PEFILE and image["size"] == theirs["extent"]:
                    problems.append("%s: agrees with pefile, though the row says it does not" % name)
            print("%-88s %s" % (name, "pefile agrees" if extent_rule == PEFILE else "loader's rule"))
            record = joined.get("joined-%02d.exe" % k)
            if NOT_FOUND in notes:
                if record is not None:
                    problems.append("%s: joined, its header was found after all" % name)
                continue
            if record is None or len(record["images"]) != 2:
                problems.append("%s: joined after winver.exe, not two images: %s" % (name, record))
                continue
            first, second = record["images"]
            if (first["size"], first["overlay"], first["placement"]) != (len(stub), 0, "start"):
                problems.append("%s: winver.exe before it is %r" % (name, first))
            if (second["offset"], second["placement"], second["size"], second["truncated"]) != (
                    len(stub), "appended", image["size"], image["truncated"]):
                problems.append("%s: joined, it is %r" % (name, second))
    finally:
        shutil.rmtree(work)
    for problem in problems:
        print("FAIL " + problem)
    print("%d rows, %d problems" % (len(ROWS), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
