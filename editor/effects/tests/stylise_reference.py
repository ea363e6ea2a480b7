#!/usr/bin/env python3
"""Expected frames of the stylise effects, worked out from their formulas on
their own (no code of the program), written as the C++ table
ANStyliseExpected.h:  python3 stylise_reference.py > ANStyliseExpected.h"""
import math
import struct


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


W, H = 9, 8


def make_frame():
    """Blocks of colour so that intensities repeat, with varied alpha."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            row.append([((x // 2) * 60) % 256, ((y // 2) * 70) % 256, (((x + y) // 3) * 50) % 256,
                        (x * y * 17 + 100) % 256])
        rows.append(row)
    return rows


def copy(img):
    return [[list(p) for p in row] for row in img]


# --- Edge Detection ----------------------------------------------------------

def sobel(img):
    h, w = len(img), len(img[0])
    out = copy(img)
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            c = lambda yy, xx, k: img[yy][xx][k]
            for k in range(3):
                gx = 2 * (c(y, x + 1, k) - c(y, x - 1, k)) + c(y + 1, x + 1, k) + c(y - 1, x + 1, k) \
                    - c(y - 1, x - 1, k) - c(y + 1, x - 1, k)
                gy = 2 * (c(y + 1, x, k) - c(y - 1, x, k)) + c(y + 1, x + 1, k) + c(y + 1, x - 1, k) \
                    - c(y - 1, x + 1, k) - c(y - 1, x - 1, k)
                out[y][x][k] = min(abs(gx) + abs(gy), 255)
            out[y][x][3] = img[y][x][3]
        out[y][0] = list(out[y][1])
        out[y][w - 1] = list(out[y][w - 2])
    out[h - 1] = [list(p) for p in out[h - 2]]
    out[0] = [list(p) for p in out[1]]
    return out


def edge_detection(img, intensity):
    a = intensity * 0.01
    if abs(a) <= 2.0 ** -52:
        return copy(img)
    e = sobel(img)
    x = f32(a)
    keep = f32(1.0 - x)
    return [[[trunc(f32(f32(p[k] * keep) + f32(q[k] * x))) for k in range(4)] for p, q in zip(rp, rq)]
            for rp, rq in zip(img, e)]


# --- Oil Painting --------------------------------------------------------------

def oil_painting(img, radius):
    r = min(max(trunc(radius), 3), 21)
    h, w = len(img), len(img[0])
    inten = [[(155 * p[1] + 25 * p[0] + 76 * p[2]) >> 8 for p in row] for row in img]
    out = copy(img)
    for y in range(h):
        for x in range(w):
            count = [0] * 256
            sums = [[0, 0, 0] for _ in range(256)]
            for yy in range(max(0, y - r), min(h - 1, y + r) + 1):
                for xx in range(max(0, x - r), min(w - 1, x + r) + 1):
                    i = inten[yy][xx]
                    count[i] += 1
                    for k in range(3):
                        sums[i][k] += img[yy][xx][k]
            best = 0
            for i in range(1, 256):
                if count[i] > count[best]:
                    best = i
            out[y][x] = [sums[best][k] // count[best] for k in range(3)] + [img[y][x][3]]
    return out


# --- Noise ---------------------------------------------------------------------

class XorShift:
    def __init__(self, a, b, c, d):
        self.s = [a if (a | b | c | d) else 1, b, c, d]

    def next(self):
        x, y, z, w = self.s
        t = (x ^ (x << 11)) & 0xFFFFFFFF
        w2 = (w ^ (w >> 19) ^ t ^ (t >> 8)) & 0xFFFFFFFF
        self.s = [y, z, w, w2]
        return w2


def noise(img, seed, intensity, saturation, coverage):
    a = trunc(intensity * 0.01 * 255) & 255
    s = trunc(saturation * 0.01 * 127) & 255
    c = trunc(coverage)
    if a == 0 or c <= 0:
        return copy(img)
    k = 10000 // c
    rnd = XorShift(*seed)
    out = copy(img)
    colour = [0, 0, 0]
    for row in out:
        for p in row:
            if rnd.next() % k < 100:
                n = rnd.next() % 255
                for ch in range(3):
                    colour[ch] = n
                    if s:
                        colour[ch] = min(colour[ch] + rnd.next() % s, 255)
            for ch in range(3):
                p[ch] = (colour[ch] * a + p[ch] * (255 - a)) // 255
    return out


# --- Blur / Sharpen (smoothing plan, mode 0) --------------------------------------

def gauss(t, s):
    return math.exp(-t * t / (2 * s * s)) / (s * math.sqrt(2 * 3.141592653589793))


def plan(strength):
    r = abs(strength)
    if 0 < r < 1:
        r = 1
    n = max(4, int(math.ceil(r ** 0.4)))
    while True:
        radii = [0] * n
        radii[n - 1] = int(math.ceil(r))
        ratio = r ** (1.0 / n)
        v = r
        distinct = True
        k = n - 2
        while k >= 0 and distinct:
            v *= 1 / ratio
            radii[k] = int(math.ceil(abs(v)))
            distinct = radii[k] != radii[k + 1]
            k -= 1
        if distinct or n == 1:
            break
        n -= 1
    s = r * 0.3333333333333333
    means = []
    total = gauss(0, s) / 2
    for t in range(1, radii[0] + 1):
        total += gauss(t, s)
    means.append(total / (radii[0] + 0.5))
    for k in range(1, n):
        total = 0
        for t in range(radii[k - 1] + 1, radii[k] + 1):
            total += gauss(t, s)
        means.append(total / (radii[k] - radii[k - 1]))
    weights = []
    for k in range(n):
        d = means[k] - means[k + 1] if k + 1 < n else means[k]
        weights.append(trunc(d / means[0] * 65535 + 0.5))
    largest = 0
    for k in range(n):
        if weights[k] >= weights[largest]:
            largest = k
    if sum(weights) > 65535:
        weights[largest] -= sum(weights) - 65535
    weights = [wt // (2 * rd + 1) for wt, rd in zip(weights, radii)]
    return radii, weights


def filter_line(radii, weights, line, sharpen):
    """Each byte the weighted sum of its nested box means along the line."""
    count = len(line)
    out = []
    for j in range(count):
        px = []
        for c in range(4):
            v = 0
            for rd, wt in zip(radii, weights):
                lo, hi = max(0, j - rd), min(count - 1, j + rd)
                inside = hi - lo + 1
                width = 2 * rd + 1
                factor = wt if inside == width else width * wt // inside
                v += factor * sum(line[i][c] for i in range(lo, hi + 1))
            f = v >> 16
            if sharpen:
                f = min(max(2 * line[j][c] - f, 0), 255)
            px.append(f)
        out.append(px)
    return out


def blur_sharpen(img, intensity):
    strength = -intensity
    if strength == 0:
        return copy(img)
    radii, weights = plan(strength)
    mag = abs(strength)
    k = 257 if mag >= 6 else int(mag * 42.666666666666664 + 0.5)
    sharpen = strength > 0

    def mix(plain, f):
        return [f[i] if k > 256 else plain[i] + ((f[i] - plain[i]) * k >> 8) for i in range(4)]
    out = []
    for row in img:
        f = filter_line(radii, weights, row, sharpen)
        out.append([mix(p, q) for p, q in zip(row, f)])
    for x in range(len(img[0])):
        col = [out[y][x] for y in range(len(img))]
        f = filter_line(radii, weights, col, sharpen)
        for y in range(len(img)):
            out[y][x] = mix(col[y], f[y])
    return out


# --- output --------------------------------------------------------------------------

def pixels(img):
    return '{' + ', '.join('{' + ', '.join(str(v) for v in p) + '}' for row in img for p in row) + '}'


def main():
    frame = make_frame()
    print('// Made by stylise_reference.py from the effects\' formulas; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\nnamespace stylise_reference {\n')
    print(f'constexpr int kWidth = {W}, kHeight = {H};')
    print(f'constexpr uint8_t kFrame[{W * H}][4] = {pixels(frame)};\n')
    print('struct OneParamCase {\n  double value;\n  uint8_t expected[%d][4];\n};\n' % (W * H))
    print('const OneParamCase kEdgeDetection[] = {')
    for a in (100.0, 40.0, 0.0):
        print(f'    {{{a}, {pixels(edge_detection(frame, a))}}},')
    print('};\n\nconst OneParamCase kOilPainting[] = {')
    for r in (3.0, 4.7):
        print(f'    {{{r}, {pixels(oil_painting(frame, r))}}},')
    print('};\n\nconst OneParamCase kBlurSharpen[] = {')
    for a in (12.5, 3.0, 1.5, -4.0, -20.0, 0.0):
        print(f'    {{{a}, {pixels(blur_sharpen(frame, a))}}},')
    print('};\n')
    print('struct NoiseCase {\n  uint32_t seed[4];\n  double intensity, saturation, coverage;\n'
          '  uint8_t expected[%d][4];\n};\n' % (W * H))
    print('const NoiseCase kNoise[] = {')
    for seed, i, s, c in (((1, 2, 3, 4), 25, 0, 100), ((7, 77, 777, 7777), 100, 0, 100),
                          ((99, 5, 123456, 42), 60, 80, 100), ((3, 1, 4, 1), 40, 30, 37), ((5, 6, 7, 8), 100, 100, 1)):
        print(f'    {{{{{", ".join(str(v) for v in seed)}}}, {i}, {s}, {c}, {pixels(noise(frame, seed, i, s, c))}}},')
    print('};\n')
    print('}  // namespace stylise_reference')


main()
