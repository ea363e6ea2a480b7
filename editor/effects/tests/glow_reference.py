#!/usr/bin/env python3
"""Expected frame of the additive glow drawing, worked out from its formulas
on their own (no code of the program), written as the C++ table
ANGlowExpected.h:  python3 glow_reference.py > ANGlowExpected.h"""
import struct

W, H = 12, 8


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def m(x, y):
    return ((x * y + 1) * 257) >> 16


def frame_pixel(x, y):
    return [(x * 21) % 256, (y * 31) % 256, (x * y * 5) % 256, 255 if (x + y) % 3 else 128]


def sprite_pixel(index, i, j):
    if index == 0:
        return [(37 * i + 11 * j) % 256, (53 * j + 7 * i) % 256, (200 - 13 * i - 17 * j) % 256,
                max(0, 255 - 40 * j - 9 * i)]
    return [(90 + 30 * i) % 256, (250 - 20 * j) % 256, (60 * i + 45 * j) % 256, 255 if (i + j) % 2 else 170]


SPRITE_SIZES = [(5, 5), (4, 3)]
# (x, y, sprite, COLORREF colour, opacity), in drawing order.
PARTICLES = [(3, 3, 0, 0xFFFFFF, 1.0), (5, 4, 0, 0x3366CC, 0.6), (10, 6, 1, 0xFFFFFF, 0.8), (-1, 0, 1, 0x80FF40, 0.9),
             (20, 20, 0, 0xFFFFFF, 1.0)]


def add(p, q, e):
    sums = [q[c] + m(p[c], e) for c in range(3)]
    top = max(sums)
    out = [s * 255 // top for s in sums] if top > 255 else sums
    qa = q[3]
    out.append((((255 - e) * qa + e * min(qa + e, 255) + 1) * 257) >> 16)
    return out


def blend(g, f):
    w = m(g[3], g[3])
    out = [(((g[c] - f[c]) * w + f[c] * 255 + 1) * 257) >> 16 for c in range(3)]
    out.append(max(f[3], g[3]))
    return out


def trunc_div2(v):
    return int(v / 2)


def main():
    glow = [[[0, 0, 0, 0] for _ in range(W)] for _ in range(H)]
    frame = [[frame_pixel(x, y) for x in range(W)] for y in range(H)]
    changed = None
    for (px, py, index, colour, opacity) in PARTICLES:
        w, h = SPRITE_SIZES[index]
        a = int(f32(f32(opacity) * 255.0) + 0.5)
        left, top = px - trunc_div2(w), py - trunc_div2(h)
        l, t, r, b = max(left, 0), max(top, 0), min(left + w, W), min(top + h, H)
        if l >= r or t >= b:
            continue
        changed = (l, t, r, b) if changed is None else (min(changed[0], l), min(changed[1], t), max(changed[2], r),
                                                        max(changed[3], b))
        cr, cg, cb = colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF
        for y in range(t, b):
            for x in range(l, r):
                p = sprite_pixel(index, x - left, y - top)
                if colour != 0xFFFFFF:
                    p = [m(p[0], cb), m(p[1], cg), m(p[2], cr), p[3]]
                e = m(p[3], a)
                if e:
                    glow[y][x] = add(p, glow[y][x], e)
    if changed:
        for y in range(changed[1], changed[3]):
            for x in range(changed[0], changed[2]):
                frame[y][x] = blend(glow[y][x], frame[y][x])
    print('// Made by glow_reference.py; do not edit.')
    print('#pragma once')
    print('#include <cstdint>')
    print('// The %d x %d BGRA frame after the glow of the particles of the script.' % (W, H))
    print('static const uint8_t kGlowExpected[%d][%d][4] = {' % (H, W))
    for y in range(H):
        print('    {' + ', '.join('{%d, %d, %d, %d}' % tuple(frame[y][x]) for x in range(W)) + '},')
    print('};')


if __name__ == '__main__':
    main()
