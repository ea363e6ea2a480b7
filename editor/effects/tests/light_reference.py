#!/usr/bin/env python3
"""Expected pixels of the keying and light effects whose result is plain
arithmetic, worked out from their formulas on their own (no code of the
program), written as the C++ table ANLightExpected.h:
    python3 light_reference.py > ANLightExpected.h"""
import math
import struct

W, H = 8, 6


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def cdiv(a, b):
    """Integer division toward zero, as C divides."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def make_input():
    """A W x H frame of (B, G, R, A): keying colours on the first row, the
    rest from a small linear congruential sequence."""
    first = [(0, 255, 0, 255), (0, 250, 3, 255), (10, 240, 20, 200), (0, 204, 0, 128),
             (128, 128, 128, 255), (30, 255, 40, 0), (255, 0, 0, 255), (60, 180, 50, 90)]
    pixels = list(first)
    state = 12345
    while len(pixels) < W * H:
        px = []
        for _ in range(4):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            px.append((state >> 16) & 0xFF)
        if len(pixels) % 5 == 0:
            px[3] = 255
        if len(pixels) % 7 == 0:
            px[3] = 0
        pixels.append(tuple(px))
    return pixels


def chroma_b(b, g, r):
    return cdiv(5000000 * b - 1687359 * r - 3312641 * g - 5000000, 10000000) + 128


def chroma_r(b, g, r):
    return cdiv(5000000 * r - 4186876 * g - 813124 * b - 5000000, 10000000) + 128


def green_screen(pixels, r, g, b, bg, fg, mode):
    key = (b, g, r)
    if mode == 0:
        rgb = True
    elif mode == 1:
        rgb = False
    else:
        rgb = max(key) - min(key) < 5
    lo, hi = trunc(bg), trunc(fg)
    if not lo < hi:
        lo, hi = min(hi, 254), min(lo, 254) + 1
    if rgb:
        lo, hi = lo * 1152, hi * 1152
    else:
        lo, hi = lo * lo, hi * hi
        kcb, kcr = chroma_b(*key), chroma_r(*key)
    out = []
    for p in pixels:
        if rgb:
            d = 2 * (p[2] - r) ** 2 + 4 * (p[1] - g) ** 2 + 3 * (p[0] - b) ** 2
        else:
            d = (kcb - chroma_b(p[0], p[1], p[2])) ** 2 + (kcr - chroma_r(p[0], p[1], p[2])) ** 2
        if d < lo:
            out.append((0, 0, 0, 0))
        elif d >= hi:
            out.append(p)
        else:
            a = 255 - (d + 2294) * 255 // 585225 if rgb else (d - lo) * 255 // (hi - lo)
            out.append(tuple(max(0, a * p[3] * c // 65025) for c in p[:3]) + (min(a, p[3]),))
    return out


def vignette(pixels, w, s, r, g, b):
    w = min(max(w, 0.0), 0.5)
    s = abs(s)
    col = (b, g, r)
    f = trunc(H * 0.8)
    r2 = f * f
    cx, cy = trunc(W * 0.5), trunc(H * 0.5)
    aspect = W / H
    h2 = trunc(H * (0.5 - w)) ** 2
    out = []
    for y in range(H):
        for x in range(W):
            p = pixels[y * W + x]
            m = trunc((x - cx) / aspect) ** 2 + (y - cy) ** 2 - h2
            q = m / (r2 - h2)
            if q >= 1:
                out.append(col + (255,))
            elif q > 0:
                k = min(255, trunc(q * s * 255))
                out.append(tuple((c0 * k + c * (255 - k)) // 255 for c0, c in zip(col, p[:3])) +
                           ((255 * k + p[3] * (255 - k)) // 255,))
            else:
                out.append(p)
    return out


def spotlight(pixels, x0, y0, ra, s, r, g, b, rx, ry, o):
    rx, ry, o = min(max(rx, 1), 100), min(max(ry, 1), 100), min(max(o, 0), 1)
    if abs(o) < 2 ** -52:
        return list(pixels)
    col = (b, g, r)
    cx, cy = trunc(W * 0.01 * x0 + W * 0.5), trunc(H * 0.01 * y0 + H * 0.5)
    F = max(H, W) * ra * 0.01
    inner, outer = trunc((0.7 * F) ** 2), trunc(F * F)
    sx, sy = 100 / rx, 100 / ry
    out = []
    for y in range(H):
        for x in range(W):
            p = pixels[y * W + x]
            u, v = trunc((x - cx) * sx), trunc((y - cy) * sy)
            q = (u * u + v * v - inner) / (outer - inner)
            if q <= 0:
                out.append(p)
                continue
            if q >= 1 and o >= 1:
                out.append(col + (255,))
                continue
            k = min(255, trunc(q * 255 * s))
            c1 = [(c0 * k + (255 - k) * c) // 255 for c0, c in zip(col, p[:3])]
            if o < 1:
                c2 = [trunc((c * (255 - 255 * o) + a * 255 * o) / 255) for c, a in zip(p[:3], c1)]
            else:
                c2 = c1
            out.append(tuple(c2) + (p[3],))
    return out


def shadow_unblurred(pixels, angle, r, g, b, opacity, distance):
    a = angle * math.pi / 180
    M = max(W, H)
    dx, dy = trunc(distance * M * math.cos(a)), trunc(distance * M * math.sin(a))
    if abs(dx) >= W or abs(dy) >= H:
        return list(pixels)
    op = f32(opacity)
    out = []
    for y in range(H):
        for x in range(W):
            sx, sy = x - dx, y - dy
            shade = (0, 0, 0, 0)
            if 0 <= sx < W and 0 <= sy < H:
                shade = pixels[sy * W + sx]  # a transparent pixel keeps its copied colour
                if shade[3] > 0:
                    shade = (b, g, r, trunc(f32(shade[3] * op)))
            p = pixels[y * W + x]
            sa = p[3]
            out.append(tuple((c * sa + d * (255 - sa)) // 255 for c, d in zip(p[:3], shade[:3])) +
                       (min(255, sa + shade[3]),))
    return out


CASES = [
    ('GreenScreen', (0, 255, 0, 9, 10, 0), green_screen, (0, 255, 0, 9, 10, 0)),
    ('GreenScreen', (0, 255, 0, 9, 10, 2), green_screen, (0, 255, 0, 9, 10, 2)),
    ('GreenScreen', (0, 255, 0, 40, 90, 1), green_screen, (0, 255, 0, 40, 90, 1)),
    ('GreenScreen', (128, 128, 128, 20, 60, 2), green_screen, (128, 128, 128, 20, 60, 2)),
    ('GreenScreen', (0, 255, 0, 10, 10, 0), green_screen, (0, 255, 0, 10, 10, 0)),
    ('GreenScreen', (0, 255, 0, 200, 100, 0), green_screen, (0, 255, 0, 200, 100, 0)),
    ('Vignette', (0.2, 0.5, 0, 0, 0), vignette, (0.2, 0.5, 0, 0, 0)),
    ('Vignette', (0.5, 3, 255, 0, 0), vignette, (0.5, 3, 255, 0, 0)),
    ('Vignette', (0, 1, 10, 20, 30), vignette, (0, 1, 10, 20, 30)),
    ('Spotlight', (0, 0, 50, 1, 0, 0, 0, 100, 100, 1), spotlight, (0, 0, 50, 1, 0, 0, 0, 100, 100, 1)),
    ('Spotlight', (20, -10, 30, 4, 200, 100, 50, 50, 80, 0.5), spotlight,
     (20, -10, 30, 4, 200, 100, 50, 50, 80, 0.5)),
    ('Spotlight', (0, 0, 40, 10, 255, 255, 255, 100, 30, 1), spotlight, (0, 0, 40, 10, 255, 255, 255, 100, 30, 1)),
    ('Spotlight', (0, 0, 50, 1, 0, 0, 0, 100, 100, 0), spotlight, (0, 0, 50, 1, 0, 0, 0, 100, 100, 0)),
    ('Shadow', (45, 0, 0, 0, 0.5, 0, 0), shadow_unblurred, (45, 0, 0, 0, 0.5, 0)),
    ('Shadow', (0, 255, 0, 0, 1, 0.25, 0), shadow_unblurred, (0, 255, 0, 0, 1, 0.25)),
    ('Shadow', (200, 10, 20, 30, 0.3, 0.3, 0), shadow_unblurred, (200, 10, 20, 30, 0.3, 0.3)),
    ('Shadow', (90, 10, 20, 30, 0.3, 1, 0), shadow_unblurred, (90, 10, 20, 30, 0.3, 1)),
]


def row(p):
    return '{%d, %d, %d, %d}' % p


def main():
    pixels = make_input()
    print('// Generated by light_reference.py from the effects\' formulas; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\nnamespace light_reference {\n')
    print('constexpr int kWidth = %d, kHeight = %d;' % (W, H))
    print('constexpr uint8_t kInput[%d][4] = {' % (W * H))
    for i in range(0, W * H, 4):
        print('    ' + ', '.join(row(p) for p in pixels[i:i + 4]) + ',')
    print('};\n')
    print('struct Case {\n  const char* effect;\n  double args[10];\n  uint8_t expected[%d][4];\n};\n' % (W * H))
    print('constexpr Case kCases[] = {')
    for name, args, fn, fargs in CASES:
        out = fn(pixels, *fargs)
        print('    {"%s", {%s}, {' % (name, ', '.join(repr(float(a)) for a in args)))
        for i in range(0, W * H, 4):
            print('        ' + ', '.join(row(p) for p in out[i:i + 4]) + ',')
        print('    }},')
    print('};\n\n}  // namespace light_reference')


if __name__ == '__main__':
    main()
