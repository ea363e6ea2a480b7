#!/usr/bin/env python3
"""Expected frames of the software crop and the border, worked out from their
formulas on their own (no code of the program), written as the C++ table
ANGeometryExpected.h:  python3 geometry_reference.py > ANGeometryExpected.h"""
import math

W, H = 20, 10


def pattern(x, y):
    """The input pixel (B, G, R, A) at (x, y); the tests make the same frame."""
    return ((x * 37 + y * 11) & 255, (x * 5 + y * 73 + 40) & 255, (x * 101 + y * 3 + 7) & 255,
            255 - ((x + y) & 7) * 10)


def trunc(x):
    return int(math.trunc(x))


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def linear(keys, t):
    """Value of linear keys [(time, value), ...] at t."""
    if t <= keys[0][0]:
        return keys[0][1]
    for (t0, v0), (t1, v1) in zip(keys, keys[1:]):
        if t <= t1:
            return v0 + (v1 - v0) * (t - t0) / (t1 - t0)
    return keys[-1][1]


def crop(edges):
    """The kept rectangle stays, the rest becomes (0, 0, 0, 0)."""
    x1, y1, x2, y2 = (clamp(e, 0, 100) * 0.01 for e in edges)
    x1, x2 = min(x1, x2), max(x1, x2)
    y1, y2 = min(y1, y2), max(y1, y2)
    out = []
    empty = abs(x2 - x1) <= 2 ** -52 or abs(y2 - y1) <= 2 ** -52
    X1, Y1, X2, Y2 = trunc(W * x1), trunc(H * y1), trunc(W * x2), trunc(H * y2)
    for y in range(H):
        for x in range(W):
            keep = not empty and X1 <= x < X2 and Y1 <= y < Y2
            out.append(pattern(x, y) if keep else (0, 0, 0, 0))
    return out


def border(w, r, g, b):
    """Every pixel outside (c, c)..(W - c - 1, H - c - 1) becomes (b, g, r, 255)."""
    w = clamp(w, 0, 0.5)
    c = min(trunc(H * w), trunc(W * w))
    colour = (trunc(b), trunc(g), trunc(r), 255)
    out = []
    for y in range(H):
        for x in range(W):
            inside = c <= x <= W - c - 1 and c <= y <= H - c - 1
            out.append(pattern(x, y) if inside else colour)
    return out


# (name, x1, y1, x2, y2) in per cent; a list of (time, value) is a keyed edge
# read at frame time 500.
CROPS = [
    ("kept rectangle", 10, 20, 60, 80),
    ("whole frame", 0, 0, 100, 100),
    ("edges given the wrong way round", 60, 80, 10, 20),
    ("fractions truncate", 33.3, 12.5, 66.7, 87.5),
    ("edges clamped to the range", -20, 0, 150, 50),
    ("no width", 25, 0, 25, 100),
    ("keyed left edge", [(0, 0), (1000, 40)], 0, 100, 100),
]

# (name, w, r, g, b); the border is active unless all four are 0.
BORDERS = [
    ("defaults", 0.1, 50, 100, 255),
    ("wider", 0.2, 10, 20, 30),
    ("width clamped to a half", 0.7, 1, 2, 3),
    ("colours truncate", 0.15, 200.7, 99.9, 0.5),
    ("no width paints nothing", 0, 10, 20, 30),
]


def edge_text(e):
    if isinstance(e, list):
        return "{%s}" % ", ".join("{%r, %r}" % (float(t), float(v)) for t, v in e)
    return "{{-1, %r}}" % float(e)


def pixels(px):
    return "{%s}" % ", ".join("{%d, %d, %d, %d}" % p for p in px)


def main():
    print("// Made by geometry_reference.py from the effects' formulas; do not edit.")
    print("#pragma once\n")
    print("#include <cstdint>\n")
    print("namespace geometry_reference {\n")
    print("constexpr int kWidth = %d, kHeight = %d;\n" % (W, H))
    print("// A key list; a single key at time -1 is a constant.")
    print("struct Key {\n  double time, value;\n};\n")
    print("struct CropCase {\n  const char* name;\n  Key edges[4][2];\n  uint8_t expected[%d][4];\n};\n" % (W * H))
    print("const CropCase kCrops[] = {")
    for name, *edges in CROPS:
        values = [linear(e, 500) if isinstance(e, list) else e for e in edges]
        print('    {"%s", {%s}, %s},' % (name, ", ".join(edge_text(e) for e in edges), pixels(crop(values))))
    print("};\n")
    print("struct BorderCase {\n  const char* name;\n  double w, r, g, b;\n  uint8_t expected[%d][4];\n};\n" % (W * H))
    print("const BorderCase kBorders[] = {")
    for name, w, r, g, b in BORDERS:
        active = any(v != 0 for v in (w, r, g, b))
        px = border(w, r, g, b) if active else [pattern(x, y) for y in range(H) for x in range(W)]
        print('    {"%s", %r, %r, %r, %r, %s},' % (name, float(w), float(r), float(g), float(b), pixels(px)))
    print("};\n")
    print("}  // namespace geometry_reference")


if __name__ == "__main__":
    main()
