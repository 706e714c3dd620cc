#!/usr/bin/env python3
"""Writes files that hide real programs as droppers store them, for bench/compare-decode.sh:
each payload (Wine's, whose DOS stub lacks the usual text; mingw-w64's and NSIS's, which have
it) encoded in every way --decode knows, behind a Debian picture. The encodings are written
here from their definitions, not by the program measured. Prints one line a file, tab
separated: file name, method, key (hex, "-" for none), whether the payload holds the DOS
stub's text.

usage: encoded_cases.py OUT_DIR
"""
import base64
import pathlib
import sys

PAYLOADS = [
    ("wine", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/hostname.exe"),
    ("mingw", "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll"),
    ("nsis", "/usr/share/nsis/Stubs/zlib-x86-unicode"),
]
CARRIER = "/usr/share/pixmaps/debian-logo.png"
DOS_TEXT = b"This program cannot be run in DOS mode"


def xor(data, key):
    return bytes(b ^ key[i % len(key)] for i, b in enumerate(data))


def rol(data, n):
    return bytes(((b << n) | (b >> (8 - n))) & 0xFF for b in data)


def lines(text, width, end):
    return end.join(text[i:i + width] for i in range(0, len(text), width))


# name, method, key, encoder
ENCODINGS = [
    ("xor1", "xor", b"\x41", lambda d: xor(d, b"\x41")),
    ("xor1-a5", "xor", b"\xa5", lambda d: xor(d, b"\xa5")),
    ("xor2", "xor", b"\x3c\x11", lambda d: xor(d, b"\x3c\x11")),
    ("xor4", "xor", bytes.fromhex("de ad be ef"), lambda d: xor(d, bytes.fromhex("deadbeef"))),
    ("xor8", "xor", bytes(range(0x61, 0x69)), lambda d: xor(d, bytes(range(0x61, 0x69)))),
    ("xor10", "xor", bytes(range(0x10, 0x1A)), lambda d: xor(d, bytes(range(0x10, 0x1A)))),
    ("xor19", "xor", bytes(range(0x80, 0x93)), lambda d: xor(d, bytes(range(0x80, 0x93)))),
    ("xor32", "xor", bytes((i * 37 + 11) & 0xFF for i in range(32)),
     lambda d: xor(d, bytes((i * 37 + 11) & 0xFF for i in range(32)))),
    ("add", "add", b"\x07", lambda d: bytes((b + 7) & 0xFF for b in d)),
    ("rol", "rol", b"\x03", lambda d: rol(d, 3)),
    ("xor-index", "xor-index", b"\x41",
     lambda d: bytes(b ^ ((0x41 + i) & 0xFF) for i, b in enumerate(d))),
    ("reversed", "reversed", b"", lambda d: d[::-1]),
    ("reversed-xor", "reversed-xor", b"\x5c", lambda d: xor(d[::-1], b"\x5c")),
    ("base64", "base64", b"",
     lambda d: lines(base64.b64encode(d).decode(), 76, "\r\n").encode()),
    ("base64-utf16", "base64-utf16", b"", lambda d: base64.b64encode(d).decode().encode("utf-16-le")),
    ("hex", "hex", b"", lambda d: d.hex().encode()),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    carrier = pathlib.Path(CARRIER).read_bytes()
    for label, path in PAYLOADS:
        try:
            payload = pathlib.Path(path).read_bytes()
        except OSError:
            print(f"encoded_cases: no {path}: scripts/install-deps.sh", file=sys.stderr)
            continue
        has_text = DOS_TEXT in payload
        for name, method, key, encode in ENCODINGS:
            file_name = f"{label}-{name}.png"
            (out / file_name).write_bytes(carrier + encode(payload))
            print(f"{file_name}\t{method}\t{key.hex() or '-'}\t{'yes' if has_text else 'no'}")


if __name__ == "__main__":
    main()
