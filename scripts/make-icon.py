#!/usr/bin/env python3
"""Draws the application's icon: a film frame with a landscape, as an SVG and
as PNGs of the sizes the desktop's icon theme looks for.
  scripts/make-icon.py [OUTDIR]      (default: src/project/desktop)
The shapes are listed once and both drawings are made from them."""
import os
import struct
import sys
import zlib

# (kind, colour, geometry) on a 128 x 128 canvas, drawn in order.
SHAPES = [
    ("rect", "#2a6496", (8, 8, 112, 112, 22)),
    ("rect", "#15202b", (18, 28, 92, 72, 6)),
    ("rect", "#f2a541", (26, 44, 76, 40, 2)),
    ("circle", "#fff3c4", (84, 56, 7)),
    ("polygon", "#3c8d5a", ((26, 84), (50, 61), (66, 74), (82, 64), (102, 80), (102, 84))),
] + [("rect", "#e8eef3", (24 + 12 * i, 33, 7, 6, 1)) for i in range(7)] \
  + [("rect", "#e8eef3", (24 + 12 * i, 89, 7, 6, 1)) for i in range(7)]


def svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">']
    for kind, colour, g in SHAPES:
        if kind == "rect":
            x, y, w, h, r = g
            out.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{colour}"/>')
        elif kind == "circle":
            out.append(f'  <circle cx="{g[0]}" cy="{g[1]}" r="{g[2]}" fill="{colour}"/>')
        else:
            points = " ".join(f"{x},{y}" for x, y in g)
            out.append(f'  <polygon points="{points}" fill="{colour}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def inside(kind, g, x, y):
    if kind == "rect":
        rx, ry, w, h, r = g
        if not (rx <= x < rx + w and ry <= y < ry + h):
            return False
        cx = min(max(x, rx + r), rx + w - r)
        cy = min(max(y, ry + r), ry + h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "circle":
        return (x - g[0]) ** 2 + (y - g[1]) ** 2 <= g[2] ** 2
    hit = False
    for (x1, y1), (x2, y2) in zip(g, g[1:] + g[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def png(size, samples=4):
    scale = 128.0 / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for kind, c, g in SHAPES:
                        if inside(kind, g, x, y):
                            colour = c
                    if colour:
                        for i in range(3):
                            acc[i] += int(colour[1 + 2 * i:3 + 2 * i], 16)
                        acc[3] += 1
            n = samples * samples
            a = acc[3]
            row += bytes([round(acc[0] / a) if a else 0, round(acc[1] / a) if a else 0,
                          round(acc[2] / a) if a else 0, round(255 * a / n)])
        rows.append(bytes(row))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src/project/desktop")
    with open(os.path.join(out, "kestrani.svg"), "w") as f:
        f.write(svg())
    for size in (48, 128):
        with open(os.path.join(out, f"kestrani-{size}.png"), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
