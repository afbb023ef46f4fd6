#!/usr/bin/python3
"""Draws the player's badge picture, "Player print": 768 x 512 RGBA PNG.

usage: make_player_print.py <output.png>

A bass neck across a warm stage light: four strings over a dark fretboard with inlays, the
tuning pegs at the left; the right edge darkens to meet the panel face it fades into.
"""
import math
import struct
import sys
import zlib

W, H = 768, 512


def clamp(v):
    return max(0, min(255, int(v + 0.5)))


def pixel(x, y):
    # Stage light: a warm glow left of centre over a deep blue ground.
    dx, dy = (x - 250) / 420.0, (y - 190) / 330.0
    glow = max(0.0, 1.0 - (dx * dx + dy * dy))
    r = 24 + 190 * glow ** 1.6
    g = 40 + 110 * glow ** 1.8
    b = 66 + 40 * glow
    # The neck: a band tilted slightly upwards to the right.
    centre = 300 - 0.12 * x
    half = 78
    d = y - centre
    if abs(d) < half:
        wood = 0.55 + 0.08 * math.sin(x * 0.045 + d * 0.3) + 0.05 * math.sin(x * 0.31)
        r, g, b = 58 * wood + 20, 34 * wood + 12, 22 * wood + 8
        # Frets every 62 pixels, inlay dots on every second space.
        if x > 120 and (x - 120) % 62 < 3:
            r, g, b = 196, 192, 182
        if x > 120 and (x - 120) // 62 % 2 == 1 and (x - 151) ** 2 + d * d < 81:
            r, g, b = 232, 226, 210
        # Four strings, brighter where the light falls.
        for k in range(4):
            sy = (k - 1.5) * 34
            if abs(d - sy) < 1.6 + 0.25 * k:
                shine = 120 + 120 * glow
                r, g, b = shine + 20, shine + 10, shine
    elif abs(d) < half + 4:
        r, g, b = 12, 10, 9
    # Tuning pegs on the headstock at the left.
    for k in range(4):
        px, py = 58, centre + (k - 1.5) * 34
        if (x - px) ** 2 + (y - py) ** 2 < 196:
            r, g, b = 170 + 60 * glow, 160 + 50 * glow, 140 + 40 * glow
    # Fade to the panel face on the right.
    fade = min(1.0, max(0.0, (x - 420) / 348.0))
    r = r * (1 - fade) + 24 * fade
    g = g * (1 - fade) + 63 * fade
    b = b * (1 - fade) + 89 * fade
    return clamp(r), clamp(g), clamp(b), 255


def chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
