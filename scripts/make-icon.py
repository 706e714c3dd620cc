#!/usr/bin/env python3
"""Draws the program's icon: a page holding two joined programs, under a magnifying glass.

Writes an .ico with 16 x 16 and 32 x 32 images in the 16 standard colours, and 48 x 48 and
256 x 256 images in true colour with alpha (the 256 one as PNG), as shells ask for them.
Usage: make-icon.py OUT.ico
"""
import struct
import sys
import zlib

VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def shade(x, y):
    """The colour at (x, y) in [0, 1) squared, or None where the icon is transparent."""
    # Magnifying glass: handle, ring, lens.
    cx, cy, r = 0.64, 0.60, 0.23
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    hx, hy = x - 0.80, y - 0.77
    along = (hx + hy) / 2 ** 0.5
    across = abs(hx - hy) / 2 ** 0.5
    if 0 <= along <= 0.24 and across <= 0.055:
        return (128, 64, 0) if across < 0.035 else (0, 0, 0)
    if (r - 0.055) ** 2 <= d2 <= r ** 2:
        return (0, 0, 0)
    in_lens = d2 < (r - 0.055) ** 2
    # The page with its folded corner.
    left, top, right, bottom, fold = 0.10, 0.04, 0.66, 0.92, 0.16
    on_page = left <= x <= right and top <= y <= bottom and not (x - (right - fold) > y - top)
    if on_page:
        edge = (x - left < 0.035 or right - x < 0.035 or bottom - y < 0.035 or y - top < 0.035
                or abs((x - (right - fold)) - (y - top)) < 0.035)
        if edge:
            colour = (0, 0, 0)
        elif right - fold <= x and y - top <= fold:
            colour = (192, 192, 192)
        elif 0.20 <= x <= 0.56 and 0.16 <= y <= 0.34:
            colour = (0, 0, 255)  # the first program
        elif 0.20 <= x <= 0.56 and 0.44 <= y <= 0.62:
            colour = (255, 0, 0)  # the one joined to it
        elif 0.20 <= x <= 0.50 and 0.72 <= y <= 0.78:
            colour = (128, 128, 128)
        else:
            colour = (255, 255, 255)
        if in_lens:  # seen through the glass: a cyan tint
            colour = tuple((c + t) // 2 for c, t in zip(colour, (0, 255, 255)))
        return colour
    if in_lens:
        return (0, 255, 255)
    return None


def sample(size, supersample):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(supersample):
                for sx in range(supersample):
                    c = shade((px + (sx + 0.5) / supersample) / size,
                              (py + (sy + 0.5) / supersample) / size)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = supersample * supersample
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3],
                            255 * acc[3] // n))
        rows.append(row)
    return rows


def nearest_vga(c):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(VGA[i], c[:3])))


def mask_rows(rows):
    out = b""
    stride = ((len(rows) + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, c in enumerate(row):
            if c[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def bmp_4bpp(size):
    rows = sample(size, 1)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in VGA)
    stride = ((size * 4 + 31) // 32) * 4
    pixels = b""
    for row in reversed(rows):
        line = bytearray(stride)
        for x, c in enumerate(row):
            index = nearest_vga(c) if c[3] >= 128 else 0
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += bytes(line)
    return header + palette + pixels + mask_rows(rows)


def bmp_32bpp(size):
    rows = sample(size, 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(struct.pack("BBBB", c[2], c[1], c[0], c[3]) for row in reversed(rows)
                      for c in row)
    return header + pixels + mask_rows(rows)


def png(size):
    rows = sample(size, 3)
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *c) for c in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [(16, 16, bmp_4bpp(16), 4), (32, 16, bmp_4bpp(32), 4), (48, 0, bmp_32bpp(48), 32),
              (256, 0, png(256), 32)]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for size, colours, blob, bits in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits,
                                 len(blob), offset + len(data))
        data += blob
    with open(sys.argv[1], "wb") as out:
        out.write(header + directory + data)


if __name__ == "__main__":
    main()
