#!/usr/bin/env python3
"""Draws the program's 1024 x 1024 icon: a dark rounded tile with four bass strings in the
accent colour and a round sound hole. Writes an 8-bit RGBA PNG; the same input always gives
the same bytes."""

import math
import struct
import sys
import zlib

SIZE = 1024
TILE = (0x15, 0x17, 0x1E)
ACCENT = (0x48, 0xD7, 0xBC)
RIM = (0x2D, 0x31, 0x3F)


def coverage(distance):
    """How much of a pixel lies inside a shape whose edge is `distance` points away (negative
    inside)."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square(x, y, inset, radius):
    lo, hi = inset + radius, SIZE - inset - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    if dx > 0.0 or dy > 0.0:
        return math.hypot(dx, dy) - radius
    return max(inset - x, x - (SIZE - inset), inset - y, y - (SIZE - inset))


def over(dst, colour, alpha):
    a = dst[3] + alpha * (1.0 - dst[3])
    if a <= 0.0:
        return [0.0, 0.0, 0.0, 0.0]
    mix = [(colour[i] * alpha + dst[i] * dst[3] * (1.0 - alpha)) / a for i in range(3)]
    return mix + [a]


def pixel(x, y):
    px = x + 0.5
    py = y + 0.5
    out = [0.0, 0.0, 0.0, 0.0]
    tile = coverage(rounded_square(px, py, 64.0, 200.0))
    if tile <= 0.0:
        return out
    out = over(out, RIM, tile)
    out = over(out, TILE, coverage(rounded_square(px, py, 76.0, 188.0)))
    ring = abs(math.hypot(px - 512.0, py - 512.0) - 236.0) - 22.0
    out = over(out, ACCENT, coverage(ring) * 0.35)
    for i, (centre, half) in enumerate(((356.0, 9.0), (460.0, 11.0), (564.0, 13.0), (668.0, 15.0))):
        d = max(abs(py - centre) - half, abs(px - 512.0) - 340.0)
        out = over(out, ACCENT, coverage(d))
    out[3] *= tile
    return out


def png(rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw.extend(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            row.extend((round(r), round(g), round(b), round(a * 255.0)))
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
