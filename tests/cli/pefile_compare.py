#!/usr/bin/env python3
"""Compares the image facts of veridune with python3-pefile, an independent PE reader.

usage: pefile_compare.py DUMP_PROGRAM GROUP [FOLDER...]

Every PE file of one group is read by both: Wine's Windows libraries (GROUP Wine), NSIS's
stubs and plugins (GROUP NSIS; Debian's nsis-common: 32-bit images from another project's
build, where Wine's i386 libraries need the i386 architecture), or those in the folders given
(any other GROUP: mingw-w64's runtime, our own builds). Format, machine, kind (a driver
imports ntoskrnl.exe; else the DLL flag), subsystem, .NET, certificate table and time stamp
must agree. The extent is compared with pefile's own idea of where the overlay begins, and where
the two differ the difference must be exactly what this program counts as part of the image on
purpose: the COFF symbol table with its string table (GNU linkers leave it) and the certificate
table, which pefile both count as overlay.

A group with no PE file to compare is skipped (exit status 77, which ctest shows), or fails
when VERIDUNE_PEFILE_REQUIRED is set: never a pass that compared nothing.
"""
import glob
import json
import os
import struct
import subprocess
import sys

try:
    import pefile
except ImportError:
    print("python3-pefile is not installed: %s (scripts/install-deps.sh installs it)" %
          ("FAILED" if os.environ.get("VERIDUNE_PEFILE_REQUIRED") else "SKIPPED"))
    sys.exit(1 if os.environ.get("VERIDUNE_PEFILE_REQUIRED") else 77)

WINE_FOLDERS = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
    "/usr/lib/i386-linux-gnu/wine/i386-windows",
]
NSIS_FOLDERS = ["/usr/share/nsis"]
MACHINES = {
    "IMAGE_FILE_MACHINE_I386": "x86",
    "IMAGE_FILE_MACHINE_AMD64": "x86-64",
    "IMAGE_FILE_MACHINE_ARM64": "arm64",
    "IMAGE_FILE_MACHINE_ARM": "arm",
    "IMAGE_FILE_MACHINE_ARMNT": "arm-thumb2",
    "IMAGE_FILE_MACHINE_IA64": "ia64",
}
SUBSYSTEMS = {
    "IMAGE_SUBSYSTEM_NATIVE": "native",
    "IMAGE_SUBSYSTEM_WINDOWS_GUI": "gui",
    "IMAGE_SUBSYSTEM_WINDOWS_CUI": "console",
    "IMAGE_SUBSYSTEM_EFI_APPLICATION": "efi-application",
    "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER": "efi-boot-service-driver",
    "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER": "efi-runtime-driver",
}


def pe_files(folders):
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "**", "*"), recursive=True)):
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                head = f.read(64)
            if len(head) == 64 and head[:2] == b"MZ":
                yield path


def symbol_table_end(pe, data):
    """Where the COFF symbol table and its string table end, or 0."""
    pointer = pe.FILE_HEADER.PointerToSymbolTable
    if pointer == 0:
        return 0
    strings = pointer + 18 * pe.FILE_HEADER.NumberOfSymbols
    (length,) = struct.unpack_from("<I", data, strings) if strings + 4 <= len(data) else (4,)
    return strings + max(length, 4)


def compare(path, ours, problems, reasons):
    data = open(path, "rb").read()
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        reasons["not a PE file for pefile"] = reasons.get("not a PE file for pefile", 0) + 1
        return False
    image = ours["image"]
    want = {
        "format": {0x10B: "PE32", 0x20B: "PE32+"}.get(pe.OPTIONAL_HEADER.Magic, "other"),
        "machine": MACHINES.get(pefile.MACHINE_TYPE.get(pe.FILE_HEADER.Machine),
                                "0x%x" % pe.FILE_HEADER.Machine),
        "subsystem": SUBSYSTEMS.get(pefile.SUBSYSTEM_TYPE.get(pe.OPTIONAL_HEADER.Subsystem)),
        "timestamp": pe.FILE_HEADER.TimeDateStamp,
    }
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    clr = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR"]]
    security = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    want["dotnet"] = clr.VirtualAddress != 0 and clr.Size != 0
    want["signed"] = security.VirtualAddress != 0 and security.Size != 0
    for field, value in want.items():
        if value is not None and image[field] != value:
            problems.append("%s: %s is %r, pefile says %r" % (path, field, image[field], value))
    # The kind: a driver imports from the kernel (or is native with the WDM flag), else the
    # DLL flag decides, but for EFI images.
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    imports = [entry.dll.lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    wdm = pe.OPTIONAL_HEADER.Subsystem == 1 and pe.OPTIONAL_HEADER.DllCharacteristics & 0x2000
    if 10 <= pe.OPTIONAL_HEADER.Subsystem <= 13:
        kind = "efi"
    elif b"ntoskrnl.exe" in imports or wdm:
        kind = "driver"
    else:
        kind = "dll" if pe.FILE_HEADER.IMAGE_FILE_DLL else "exe"
    if image["kind"] != kind:
        problems.append("%s: kind %s, pefile's imports and flags say %s" % (path, image["kind"], kind))
    if kind == "driver":
        reasons["drivers (import ntoskrnl.exe)"] = reasons.get("drivers (import ntoskrnl.exe)", 0) + 1

    # The extent. pefile's overlay starts after the furthest of the optional header, the
    # sections' raw data and the data directories but the certificate table.
    overlay_start = pe.get_overlay_data_start_offset()
    theirs = overlay_start if overlay_start is not None else len(data)
    size = image["size"]
    if size == theirs or (overlay_start is None and size is not None and size >= len(data)):
        reasons["same extent as pefile"] = reasons.get("same extent as pefile", 0) + 1
        return True
    symbols = symbol_table_end(pe, data)
    certificate = security.VirtualAddress + security.Size if want["signed"] else 0
    if size is not None and size > theirs and size in (symbols, certificate):
        why = ("COFF symbol and string tables" if size == symbols else "certificate table")
        key = "ends at its %s, where pefile sees overlay" % why
        reasons[key] = reasons.get(key, 0) + 1
        return True
    problems.append("%s: size %r, pefile's overlay starts at %r (symbol table ends at %d)" %
                    (path, size, overlay_start, symbols))
    return True


def main():
    dump, name = sys.argv[1], sys.argv[2]
    builtin = {"Wine": WINE_FOLDERS, "NSIS": NSIS_FOLDERS}.get(name, [])
    folders = [f for f in (sys.argv[3:] or builtin) if os.path.isdir(f)]
    paths = list(pe_files(folders))
    if not paths:
        required = os.environ.get("VERIDUNE_PEFILE_REQUIRED")
        print("%s: %s: no PE file in %s" % ("FAILED" if required else "SKIPPED", name,
                                           ", ".join(sys.argv[3:] or builtin) or "no folder"))
        return 1 if required else 77
    output = subprocess.run([dump] + paths, stdout=subprocess.PIPE, check=False).stdout
    records = {r["path"]: r for r in map(json.loads, output.decode().splitlines())}
    problems = []
    reasons = {}
    compared = 0
    whole = 0
    formats = {}
    for path in paths:
        record = records.get(path)
        if record is None or "error" in record:
            problems.append("%s: %s" % (path, record and record["error"]))
            continue
        if compare(path, record, problems, reasons):
            compared += 1
            whole += record["image"]["size"] == record["length"]
            format_name = record["image"]["format"]
            formats[format_name] = formats.get(format_name, 0) + 1
    print("%s: %d PE files compared with pefile (%s), %d of them end exactly at the end of "
          "their file" % (name, compared,
                          ", ".join("%s %d" % f for f in sorted(formats.items())), whole))
    for reason, count in sorted(reasons.items()):
        print("  %5d %s" % (count, reason))
    if name == "Wine" and whole != compared:
        problems.append("Wine: %d images do not end at the end of their file" %
                        (compared - whole))
    if compared == 0:
        problems.append("%s: none of its %d files is a PE file to pefile" % (name, len(paths)))
    for problem in problems:
        print("MISMATCH " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
