#!/usr/bin/env python3
"""Expected tables and pixels of Auto Levels and Color Curves, worked out from
their formulas on their own (no code of the program), written as the C++
header ANToneExpected.h:  python3 tone_reference.py > ANToneExpected.h"""
import math
import struct

WIDTH, HEIGHT = 20, 10  # 200 pixels: the 1/99 share is 2 pixels


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def round_float(x):
    """Half away from zero, in single precision."""
    x = f32(x)
    return math.floor(f32(x + 0.5)) if x >= 0 else math.ceil(f32(x - 0.5))


def clamp_byte(v):
    return max(0, min(255, v))


def image_random(seed):
    """Pixels (B, G, R, A) from a plain linear congruential sequence."""
    state = seed
    out = []
    for _ in range(WIDTH * HEIGHT):
        px = []
        for _ in range(4):
            state = (state * 1103515245 + 12345) % (1 << 31)
            px.append((state >> 16) & 255)
        out.append(tuple(px))
    return out


def image_range():
    """Channel values 100..150 only; value 100 and 150 each on many pixels."""
    out = []
    for i in range(WIDTH * HEIGHT):
        v = 100 + (i * 7) % 51
        out.append((v, 150 - (i * 3) % 51, 100 + (i * 11) % 51, i % 256))
    return out


def image_flat():
    return [(60, 60, 60, 255)] * (WIDTH * HEIGHT)


# --- Auto Levels -------------------------------------------------------------

def auto_levels(pixels):
    n = len(pixels) // 99
    out = [list(p) for p in pixels]
    for byte in (2, 1, 0):  # R, G, B
        hist = [0] * 256
        for p in pixels:
            hist[p[byte]] += 1
        low, s = 255, 0
        for i in range(255):
            s += hist[i]
            if s >= n:
                low = i
                break
        high, s = 0, 0
        for i in range(255, 0, -1):
            s += hist[i]
            if s >= n:
                high = i
                break
        for p in out:
            c = p[byte]
            if high > low:
                p[byte] = 0 if c <= low else 255 if c >= high else ((c - low) << 8) // (high - low + 1)
            else:
                p[byte] = 128 if c == low else 255 if c > low else 0
    return [tuple(p) for p in out]


# --- curves ------------------------------------------------------------------

def lerp(a, b, ta, tb, t):
    return (tb - t) / (tb - ta) * a + (t - ta) / (tb - ta) * b


def knot(a, b):
    dx, dy = float(b[0] - a[0]), float(b[1] - a[1])
    d = math.sqrt(math.sqrt(dx * dx + dy * dy))
    return d if d > 0 else 1.0  # coinciding points: the parameter still moves


def draw_segment(p0, p1, table, p2, p3):
    """Centripetal Catmull-Rom from p1 to p2, x2 - x1 + 1 samples."""
    if p2[0] < p1[0]:
        return
    t0 = 0.0
    t1 = t0 + knot(p0, p1)
    t2 = t1 + knot(p1, p2)
    t3 = t2 + knot(p2, p3)
    samples = p2[0] - p1[0] + 1
    prev = -1
    for i in range(samples):
        t = t1 if samples == 1 else t1 + (t2 - t1) * i / (samples - 1)
        xy = []
        for k in range(2):
            v0, v1, v2, v3 = float(p0[k]), float(p1[k]), float(p2[k]), float(p3[k])
            a1, a2, a3 = lerp(v0, v1, t0, t1, t), lerp(v1, v2, t1, t2, t), lerp(v2, v3, t2, t3, t)
            b1, b2 = lerp(a1, a2, t0, t2, t), lerp(a2, a3, t1, t3, t)
            xy.append(lerp(b1, b2, t1, t2, t))
        x, y = clamp_byte(round_float(xy[0])), clamp_byte(round_float(xy[1]))
        if x == prev:
            table[x] = (y + table[x]) // 2
        else:
            table[x] = y
            if prev >= 0:
                fill = (table[prev] + table[x]) >> 1
                for j in range(min(prev, x) + 1, max(prev, x)):
                    table[j] = fill
        prev = x


def curve_table(points):
    """points as given (any order); sorted stably by x as the curve keeps them."""
    pts = sorted([(clamp_byte(x), clamp_byte(y)) for x, y in points], key=lambda p: p[0])
    table = list(range(256))
    if len(pts) < 2:
        return table
    n = len(pts)
    ext = [(2 * pts[0][0] - pts[1][0], 2 * pts[0][1] - pts[1][1])] + pts + \
          [(2 * pts[-1][0] - pts[-2][0], 2 * pts[-1][1] - pts[-2][1])]
    for i in range(n - 1):
        draw_segment(ext[i], ext[i + 1], table, ext[i + 2], ext[i + 3])
    for x in range(0, pts[0][0]):
        table[x] = clamp_byte(pts[0][1])
    for x in range(pts[-1][0], 256):
        table[x] = clamp_byte(pts[-1][1])
    return table


DEFAULT = [(0, 0), (255, 255)]


def apply_curves(pixels, curves):
    """curves: all, red, green, blue point lists."""
    tables = [curve_table(c) for c in curves]
    out = []
    for b, g, r, a in pixels:
        if curves[1] != DEFAULT:
            r = tables[1][r]
        if curves[2] != DEFAULT:
            g = tables[2][g]
        if curves[3] != DEFAULT:
            b = tables[3][b]
        if curves[0] != DEFAULT:
            r, g, b = tables[0][r], tables[0][g], tables[0][b]
        out.append((b, g, r, a))
    return out


CURVE_CASES = [
    ("identity", [(0, 0), (255, 255)]),
    ("falling", [(0, 255), (255, 0)]),
    ("s-curve", [(0, 0), (64, 40), (192, 215), (255, 255)]),
    ("late start", [(40, 90), (200, 150)]),
    ("steep and unsorted", [(180, 250), (20, 0), (90, 200), (120, 30)]),
    ("repeated x", [(0, 10), (100, 200), (100, 50), (255, 240)]),
    ("overshooting", [(0, 0), (10, 250), (20, 0), (30, 250), (255, 255)]),
]

CURVE_SETS = [
    ("all channels only", [CURVE_CASES[2][1], DEFAULT, DEFAULT, DEFAULT]),
    ("each channel its own", [DEFAULT, CURVE_CASES[1][1], CURVE_CASES[4][1], CURVE_CASES[3][1]]),
    ("channel then all", [CURVE_CASES[5][1], CURVE_CASES[2][1], DEFAULT, CURVE_CASES[6][1]]),
]


def c_pixels(pixels):
    return ", ".join("{%d, %d, %d, %d}" % p for p in pixels)


def c_points(points):
    return "{" + ", ".join("{%d, %d}" % p for p in points) + "}"


def main():
    images = [("random", image_random(7)), ("range100to150", image_range()), ("flat", image_flat())]
    print("// Made by tone_reference.py from the effects' formulas; do not edit.")
    print("#pragma once\n\n#include <cstdint>\n#include <vector>\n")
    print("namespace tone_reference {\n")
    print("constexpr int kWidth = %d, kHeight = %d;\n" % (WIDTH, HEIGHT))
    print("struct Image {\n  const char* name;\n  uint8_t input[%d][4];\n  uint8_t autoLevels[%d][4];\n};\n"
          % (WIDTH * HEIGHT, WIDTH * HEIGHT))
    print("const Image kImages[] = {")
    for name, px in images:
        print('    {"%s",\n     {%s},\n     {%s}},' % (name, c_pixels(px), c_pixels(auto_levels(px))))
    print("};\n")
    print("struct Point {\n  int x, y;\n};\n")
    print("struct CurveCase {\n  const char* name;\n  std::vector<Point> points;\n  uint8_t table[256];\n};\n")
    print("const CurveCase kCurves[] = {")
    for name, pts in CURVE_CASES:
        print('    {"%s", %s,\n     {%s}},' % (name, c_points(pts), ", ".join(map(str, curve_table(pts)))))
    print("};\n")
    print("// Curves in the order all channels, red, green, blue, over the random image.")
    print("struct CurveSet {\n  const char* name;\n  std::vector<Point> curves[4];\n  uint8_t output[%d][4];\n};\n"
          % (WIDTH * HEIGHT))
    print("const CurveSet kCurveSets[] = {")
    for name, curves in CURVE_SETS:
        print('    {"%s",\n     {%s},\n     {%s}},' % (name, ", ".join(c_points(c) for c in curves),
                                                   c_pixels(apply_curves(images[0][1], curves))))
    print("};\n")
    print("}  // namespace tone_reference")


if __name__ == "__main__":
    main()
