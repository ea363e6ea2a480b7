#!/usr/bin/env python3
"""Expected results of the blending kernels, written from the formulas alone.

Prints the C++ table of ANBlendModesTest.cpp: each pixel pair (destination,
layer; premultiplied B, G, R, A) and the destination after every mode. The
pairs are applied in one row, in order, so the dissolve rows follow one
random sequence seeded with 0.
"""
import random


def div255(x):
    return (x + (x >> 8) + 1) >> 8


def byte(x):
    return x & 0xFF


def straight(c, a):
    return c * 255 // a


def channel_kernel(value):
    def kernel(d, s):
        sA, dA = s[3], d[3]
        if dA == 0:
            return list(s)
        if sA == 0:
            return list(d)
        out = []
        for c in range(3):
            m = value(straight(s[c], sA), straight(d[c], dA), d[c], dA)
            out.append(byte(div255((255 - sA) * d[c] + m * sA)))
        out.append(byte(sA + div255((255 - sA) * dA)))
        return out
    return kernel


def darken(su, du, dc, dA):
    return min(su, du - dA + 255)


def lighten(su, du, dc, dA):
    return max(su, du + dA - 255)


def multiply(su, du, dc, dA):
    return byte(div255(byte(su) * (dc + 255 - dA)))


def screen(su, du, dc, dA):
    g = 255 - byte(su)
    h = dA * (255 - byte(du)) * g // 255 + (255 - dA) * g
    return 255 - byte(div255(h))


def overlay(su, du, dc, dA):
    b, a, o = byte(su), byte(du), 255 - dA
    if a >= 128:
        e = (255 - a) * (255 - b) * dA * 2 // 255 + (255 - b) * o
        return 255 - byte(div255(e))
    e = a * b * dA * 2 // 255 + b * o
    return byte(div255(e))


def normal(d, s):
    return [byte(div255((255 - s[3]) * d[c]) + s[c]) for c in range(3)] + \
        [byte(s[3] + div255((255 - s[3]) * d[3]))]


def luma(s):
    return int(0.2126 * s[2] + 0.7152 * s[1] + 0.0722 * s[0] + 0.5)


def stencil(k):
    return [0, 0, 0, 0] if k == 0 else None


def stencil_alpha(d, s):
    return [0] * 4 if s[3] == 0 else [div255(v * s[3]) for v in d]


def stencil_luma(d, s):
    L = luma(s)
    return [0] * 4 if L == 0 else [div255(v * L) for v in d]


def silhouette_alpha(d, s):
    return list(d) if s[3] == 0 else [div255(v * (255 - s[3])) for v in d]


def silhouette_luma(d, s):
    L = luma(s)
    return list(d) if L == 0 else [div255(v * (255 - L)) for v in d]


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 32767


def dissolve_row(pairs):
    rng = Lcg(0)
    out = []
    for d, s in pairs:
        r = rng.next()
        if r % 255 < s[3]:
            out.append([byte(straight(s[c], s[3])) for c in range(3)] + [255])
        else:
            out.append(list(d))
    return out


def premultiplied(rng, alpha=None):
    a = rng.randrange(256) if alpha is None else alpha
    return [rng.randrange(a + 1) for _ in range(3)] + [a]


def pairs():
    fixed = [
        ([0, 0, 0, 0], [10, 20, 30, 40]),          # empty destination
        ([50, 60, 70, 200], [0, 0, 0, 0]),         # transparent layer
        ([50, 60, 70, 200], [9, 8, 7, 255]),       # opaque layer
        ([255, 255, 255, 255], [128, 64, 0, 128]),
        ([0, 0, 0, 255], [128, 64, 0, 128]),
        ([200, 100, 30, 255], [100, 128, 200, 255]),
        ([127, 128, 129, 255], [127, 128, 129, 255]),  # overlay threshold
        ([1, 2, 3, 3], [1, 1, 1, 1]),
        ([0, 0, 0, 0], [0, 0, 0, 0]),
        ([90, 90, 90, 90], [255, 255, 255, 255]),
        ([30, 60, 90, 120], [120, 90, 60, 120]),
    ]
    rng = random.Random(7)
    more = [(premultiplied(rng), premultiplied(rng)) for _ in range(20)]
    more += [(premultiplied(rng, 255), premultiplied(rng)) for _ in range(9)]
    return fixed + more


KERNELS = [
    ("Normal", normal), ("Darken", channel_kernel(darken)), ("Multiply", channel_kernel(multiply)),
    ("Lighten", channel_kernel(lighten)), ("Screen", channel_kernel(screen)),
    ("Overlay", channel_kernel(overlay)), ("StencilAlpha", stencil_alpha),
    ("StencilLuma", stencil_luma), ("SilhouetteAlpha", silhouette_alpha),
    ("SilhouetteLuma", silhouette_luma),
]


def main():
    ps = pairs()
    columns = [[k(d, s) for d, s in ps] for _, k in KERNELS] + [dissolve_row(ps)]
    names = [n for n, _ in KERNELS] + ["Dissolve"]
    print("// columns: destination, layer, then " + ", ".join(names))
    hexed = lambda p: "0x%08X" % (p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0])
    for i, (d, s) in enumerate(ps):
        cells = [hexed(d), hexed(s)] + [hexed(col[i]) for col in columns]
        print("    {" + ", ".join(cells) + "},")


if __name__ == "__main__":
    main()
