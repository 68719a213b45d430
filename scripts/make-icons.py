#!/usr/bin/env python3
"""Draws the application's logo mark (a gold M-shaped mark on a black ground)
and writes icons/32x32.png, 128x128.png, 128x128@2x.png and the raw RGBA
pixels of the 32 by 32 window icon (icons/32x32.rgba), which the build
compiles in. Run again only when the artwork changes."""
import os
import struct
import zlib

GOLD = (212, 175, 55)


def inside(x, y):
    # Unit square coordinates; the mark is an M of three strokes.
    if not (0.18 <= x <= 0.82 and 0.22 <= y <= 0.78):
        return False
    w = 0.12
    if x <= 0.18 + w or x >= 0.82 - w:
        return True
    # the two diagonals meeting at the centre, upper half
    for x0, x1 in ((0.18, 0.5), (0.82, 0.5)):
        t = (x - x0) / (x1 - x0)
        if 0 <= t <= 1:
            yc = 0.22 + t * 0.34
            if abs(y - yc) <= w * 0.75:
                return True
    return False


def render(n):
    px = bytearray()
    ss = 4
    for j in range(n):
        for i in range(n):
            hits = 0
            for sj in range(ss):
                for si in range(ss):
                    if inside((i + (si + 0.5) / ss) / n, (j + (sj + 0.5) / ss) / n):
                        hits += 1
            a = hits / (ss * ss)
            px += bytes(int(c * a) for c in GOLD) + b"\xff"
    return bytes(px)


def png(n, rgba):
    raw = b"".join(b"\x00" + rgba[r * n * 4:(r + 1) * n * 4] for r in range(n))
    def chunk(t, d):
        c = struct.pack(">I", len(d)) + t + d
        return c + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
for name, n in (("32x32", 32), ("128x128", 128), ("128x128@2x", 256)):
    rgba = render(n)
    with open(os.path.join(here, name + ".png"), "wb") as f:
        f.write(png(n, rgba))
    if n == 32:
        with open(os.path.join(here, "32x32.rgba"), "wb") as f:
            f.write(rgba)
