#!/usr/bin/env python3
"""Whether an image is truncated, asked of a real loader: Wine's.

usage: loader_wine_test.py EMULATOR CLI   (the Windows build's CLI under Wine; EMULATOR empty:
                                           skipped, there is no loader to ask)

Wine's hostname.exe, cut or with its section fields made maximal or unaligned as droppers make
them, is started under Wine, and each one joined after winver.exe is read by veridune-cli:
"truncated" must be exactly when Wine refuses to start it ("file probably truncated"), and an
image that starts keeps the size the loader reads, no more than the file holds.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def section_entry(data, index):
    """The file offset of section index's entry."""
    pe = struct.unpack_from("<I", data, 60)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    return pe + 24 + optional_size + 40 * index


def main():
    emulator, cli = sys.argv[1], sys.argv[2]
    if not emulator:
        print("no emulator: the loader to ask is Wine's, for the Windows build: skipped")
        return 77
    program = open(os.path.join(WINE, "hostname.exe"), "rb").read()
    stub = open(os.path.join(WINE, "winver.exe"), "rb").read()
    count = struct.unpack_from("<H", program, struct.unpack_from("<I", program, 60)[0] + 6)[0]
    last = section_entry(program, count - 1)
    last_pointer, = struct.unpack_from("<I", program, last + 20)
    last_raw, = struct.unpack_from("<I", program, last + 16)
    sections_end = last_pointer + last_raw

    def patched(at, value):
        data = bytearray(program[:sections_end])
        struct.pack_into("<I", data, at, value)
        return bytes(data)

    rdata = section_entry(program, 2)
    # name, bytes, the size when it starts
    variants = [
        ("its sections whole, its symbols cut off", program[:sections_end], sections_end),
        ("cut 255 bytes into its last sector", program[:sections_end - 255], sections_end - 255),
        ("cut 512 bytes short", program[:sections_end - 512], None),
        ("the last section's SizeOfRawData 0xFFFFFFFF", patched(last + 16, 0xFFFFFFFF),
         sections_end),
        ("a section's PointerToRawData not aligned",
         patched(rdata + 20, struct.unpack_from("<I", program, rdata + 20)[0] + 0x11),
         sections_end),
        ("the last section's raw data past the end of the file",
         patched(last + 20, sections_end + 0x1000), None),
    ]
    work = tempfile.mkdtemp()
    problems = []
    try:
        environment = dict(os.environ, WINEDEBUG="-all")
        for k, (name, data, size) in enumerate(variants):
            alone = os.path.join(work, "variant%d.exe" % k)
            joined = os.path.join(work, "joined%d.exe" % k)
            open(alone, "wb").write(data)
            open(joined, "wb").write(stub + data)
            started = subprocess.run([emulator, alone], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=environment,
                                     timeout=60).returncode == 0
            wine_path = subprocess.run(["winepath", "-w", joined], stdout=subprocess.PIPE,
                                       check=True).stdout.decode().strip()
            run = subprocess.run([emulator, cli, "--json", wine_path], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=environment, timeout=60)
            records = [json.loads(line) for line in run.stdout.decode().splitlines() if line.strip()]
            bound = [r for r in records if r["type"] == "bound"]
            image = bound[0]["images"][1] if bound and len(bound[0]["images"]) == 2 else None
            print("%-55s Wine %s, facts %s" % (name, "starts it" if started else "refuses it",
                                              image and (image["size"], image["truncated"])))
            if image is None:
                problems.append("%s: not read as the second of two images: %s" % (name, records))
                continue
            if started != (size is not None):
                problems.append("%s: Wine %s it" % (name, "starts" if started else "refuses"))
            if image["truncated"] == started:
                problems.append("%s: truncated is %s, yet Wine %s it" % (
                    name, image["truncated"], "starts" if started else "refuses"))
            if started and image["size"] != size:
                problems.append("%s: size %s, not %d" % (name, image["size"], size))
    finally:
        shutil.rmtree(work)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
