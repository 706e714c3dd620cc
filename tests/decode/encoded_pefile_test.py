#!/usr/bin/env python3
"""Real programs stored encoded inside Debian's own files: the facts of each decoded image
agree with python3-pefile's reading of the program itself, and its decoded bytes are the
program's (SHA-256).

usage: encoded_pefile_test.py DUMP_PROGRAM

A sample of Wine's programs, NSIS's stubs and mingw-w64's DLLs, each stored by one of the byte
transforms in turn (XOR keys of every length from 1 to 34 at shifting phases, ADD, ROL, the
growing key, reversed, reversed XOR), appended to, inside or before a picture, a page or a
script. No program to compare is a skip (77), or a failure with VERIDUNE_PEFILE_REQUIRED set.
"""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import pefile_compare  # noqa: E402  (skips itself when pefile is missing)

# Every fifth of Wine's programs and libraries, NSIS's stubs, mingw-w64's DLLs.
PAYLOAD_GROUPS = [(pefile_compare.WINE_FOLDERS[:1], 5), (pefile_compare.NSIS_FOLDERS, 2),
                  (["/usr/x86_64-w64-mingw32/lib"], 1)]
CARRIERS = ["/usr/share/pixmaps/debian-logo.png", "/usr/share/doc/bc/bc.html",
            "/usr/bin/lsb_release", "/usr/share/pixmaps/python3.11.xpm"]


def encodings(rng):
    """Every transform in turn, forever: (method, key as the dropper runs it, phase)."""
    while True:
        for length in range(1, 35):
            yield "xor", bytes(rng.randrange(1, 256) for _ in range(length)), rng.randrange(length)
        for k in (0x01, 0x37, 0xFE):
            yield "add", bytes([k]), 0
        for bits in range(1, 8):
            yield "rol", bytes([bits]), 0
        for k in (0x00, 0x9C):
            yield "xor-index", bytes([k]), 0
        yield "reversed", b"", 0
        yield "reversed-xor", bytes([rng.randrange(1, 256)]), 0


def encode(data, method, key, phase):
    if method == "xor":
        return bytes(b ^ key[(i + phase) % len(key)] for i, b in enumerate(data))
    if method == "add":
        return bytes((b + key[0]) & 0xFF for b in data)
    if method == "rol":
        return bytes(((b << key[0]) | (b >> (8 - key[0]))) & 0xFF for b in data)
    if method == "xor-index":
        return bytes(b ^ ((key[0] + i) & 0xFF) for i, b in enumerate(data))
    return bytes(b ^ (key[0] if key else 0) for b in reversed(data))


def shortest(key):
    for period in range(1, len(key)):
        if len(key) % period == 0 and key == key[:period] * (len(key) // period):
            return key[:period]
    return key


def main():
    dump = sys.argv[1]
    payloads = []
    for folders, step in PAYLOAD_GROUPS:
        payloads += list(pefile_compare.pe_files([f for f in folders if os.path.isdir(f)]))[::step]
    carriers = [open(c, "rb").read() for c in CARRIERS if os.path.isfile(c)]
    if not payloads or not carriers:
        print("%s: no program or carrier installed" %
              ("FAILED" if os.environ.get("VERIDUNE_PEFILE_REQUIRED") else "SKIPPED"))
        return 1 if os.environ.get("VERIDUNE_PEFILE_REQUIRED") else 77
    rng = random.Random(7)
    stored = encodings(rng)
    cases = {}
    problems = []
    reasons = {}
    with tempfile.TemporaryDirectory() as folder:
        for n, payload_path in enumerate(payloads):
            payload = open(payload_path, "rb").read()
            method, key, phase = next(stored)
            carrier = carriers[n % len(carriers)]
            where = n % 3
            encoded = encode(payload, method, key, phase)
            if where == 0:
                data, at = encoded + carrier, 0
            elif where == 1:
                data, at = carrier + encoded, len(carrier)
            else:
                half = len(carrier) // 2
                data, at = carrier[:half] + encoded + carrier[half:], half
            reported = key
            if method == "xor":
                reported = shortest(bytes(key[(i + phase) % len(key)] for i in range(len(key))))
            if method == "reversed":
                reported = b""
            if method == "add" and key == b"\x80":
                method = "xor"
            path = os.path.join(folder, "case%03d" % n)
            with open(path, "wb") as f:
                f.write(data)
            cases[path] = (payload_path, payload, method, reported.hex(), at)
        output = subprocess.run([dump] + list(cases), stdout=subprocess.PIPE, check=False).stdout
    records = {r["path"]: r for r in map(json.loads, output.decode().splitlines())}
    longest = 0
    for path, (payload_path, payload, method, key, at) in cases.items():
        record = records.get(path, {})
        found = record.get("encoded", [])
        what = "%s stored %s %s at %d" % (payload_path, method, key, at)
        if len(found) != 1:
            problems.append("%s: %d encoded images found" % (what, len(found)))
            continue
        image = found[0]
        want = {"offset": at, "method": method, "key": key, "encoded_size": len(payload),
                "sha256": hashlib.sha256(payload).hexdigest()}
        for field, value in want.items():
            if image[field] != value:
                problems.append("%s: %s is %r, not %r" % (what, field, image[field], value))
        if method == "xor":
            longest = max(longest, len(key) // 2)
        pefile_compare.compare(payload_path, {"image": image["image"]}, problems, reasons)
    print("%d programs stored encoded and compared with pefile; longest XOR key %d bytes" %
          (len(cases), longest))
    for reason, count in sorted(reasons.items()):
        print("  %5d %s" % (count, reason))
    for problem in problems:
        print("MISMATCH " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
