#!/usr/bin/env python3
"""Expected images of the non-local means noise reduction, worked out from
its formula on its own (no code of the program) in single precision, written
as the C++ table LNoiseReductionExpected.h:
  python3 noise_reduction_reference.py > LNoiseReductionExpected.h"""
import math
import struct


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def copy(img):
    return [[list(p) for p in row] for row in img]


def pixels(img):
    return '{' + ', '.join('{' + ', '.join(str(v) for v in p) + '}' for row in img for p in row) + '}'


NW, NH = 14, 12


def make_noisy():
    """Two flat areas split by a diagonal, with deterministic noise."""
    seed = 12345
    rows = []
    for y in range(NH):
        row = []
        for x in range(NW):
            base = (40, 90, 160) if x + y < 13 else (200, 150, 60)
            p = []
            for b in base:
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                p.append(min(max(b + (seed >> 16) % 41 - 20, 0), 255))
            p.append((x * 31 + y * 7) % 256)
            row.append(p)
        rows.append(row)
    return rows


def reduce_noise(img, s, k, v, b):
    h, w = len(img), len(img[0])
    if w < 12 or h < 12:
        return copy(img)
    unit = f32(0.003921569)
    sq = f32(0.0000153787)
    s, k = f32(s), f32(k)
    hn = f32(f32(2 * s) * s)
    ks = f32(k * s)
    g = f32(1 / max(f32(ks * ks), f32(0.0001)))
    sums = [[[0.0] * 3 for _ in range(w)] for _ in range(h)]
    wsum = [[0.0] * w for _ in range(h)]
    # Half the window: each offset also serves the pair's other pixel, at
    # -(dx, dy), so together they cover every neighbour within b.
    offsets = [(dx, dy) for dy in range(b + 1) for dx in range(-b, b + 1) if dy > 0 or dx > 0]
    for dx, dy in offsets:
        xs = range(max(0, -dx), min(w, w - dx))
        d = [[0.0] * w for _ in range(h)]
        for y in range(h - dy):
            for x in xs:
                p, q = img[y][x], img[y + dy][x + dx]
                d[y][x] = f32(sum((p[c] - q[c]) ** 2 for c in range(3)) * sq)
        t = [[0.0] * w for _ in range(h)]
        for y in range(h):
            row = 0.0
            for x in range(w):
                row = f32(row + d[y][x])
                t[y][x] = f32(row + (t[y - 1][x] if y > 0 else 0.0))

        def at(x, y):
            return 0.0 if x < 0 or y < 0 else t[y][x]
        for y in range(h - dy):
            y0, y1 = max(y - v, 0), min(y + v, h - 1)
            for x in xs:
                x0, x1 = max(x - v, 0), min(x + v, w - 1)
                patch = f32(f32(f32(at(x1, y1) - at(x0 - 1, y1)) - at(x1, y0 - 1)) + at(x0 - 1, y0 - 1))
                wt = f32(math.exp(f32(-f32(max(f32(patch - hn), 0.0)) * g)))
                p, q = img[y][x], img[y + dy][x + dx]
                for c in range(3):
                    sums[y + dy][x + dx][c] = f32(sums[y + dy][x + dx][c] + f32(wt * f32(p[2 - c] * unit)))
                    sums[y][x][c] = f32(sums[y][x][c] + f32(wt * f32(q[2 - c] * unit)))
                wsum[y + dy][x + dx] = f32(wsum[y + dy][x + dx] + wt)
                wsum[y][x] = f32(wsum[y][x] + wt)
    out = copy(img)
    for y in range(h):
        for x in range(w):
            f = f32(255 / f32(wsum[y][x] + 1))
            for c in range(3):
                value = f32(f * f32(sums[y][x][c] + f32(img[y][x][2 - c] * unit)))
                out[y][x][2 - c] = min(max(trunc(value), 0), 255)
    return out




def main():
    noisy = make_noisy()
    print('// Made by noise_reduction_reference.py from the filter\'s formula; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\nnamespace noise_reduction_reference {\n')
    print(f'constexpr int kWidth = {NW}, kHeight = {NH};')
    print(f'constexpr uint8_t kNoisy[{NW * NH}][4] = {pixels(noisy)};\n')
    print('struct Case {\n  float strength, smoothing;\n  int32_t patchRadius, searchExtent;\n'
          '  uint8_t expected[%d][4];\n};\n' % (NW * NH))
    print('const Case kCases[] = {')
    for s, k, v, b in ((0.5, 0.5, 3, 10), (0.2, 0.8, 3, 10), (0.0, 0.5, 3, 10), (1.0, 1.0, 1, 4)):
        print(f'    {{{s}f, {k}f, {v}, {b}, {pixels(reduce_noise(noisy, s, k, v, b))}}},')
    print('};\n\n}  // namespace noise_reduction_reference')


main()
