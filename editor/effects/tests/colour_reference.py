#!/usr/bin/env python3
"""Expected pixels of the colour and tone effects, worked out from their
formulas on their own (no code of the program), written as the C++ table
ANColourExpected.h:  python3 colour_reference.py > ANColourExpected.h"""
import math
import struct


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', x))[0]

# Input pixels as (B, G, R, A).
PIXELS = [(0, 0, 255, 255), (255, 255, 255, 255), (10, 200, 90, 128), (37, 142, 251, 0),
          (128, 128, 128, 77), (255, 0, 0, 255), (63, 127, 191, 200), (64, 128, 192, 10)]


def trunc(x):
    return int(math.trunc(x))


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def grey_blend(p, intensity):
    amount = intensity * 0.01
    g = (25 * p[0] + 155 * p[1] + 76 * p[2]) >> 8
    return tuple(trunc(c + (g - c) * amount) for c in p[:3]) + (p[3],)


def sepia(p, intensity):
    amount = intensity * 0.01
    b, g, r = p[:3]
    target = [min(0.079 * b + 0.394 * g + 0.237 * r, 255), min(0.16 * b + 0.56 * g + 0.24 * r, 255),
              min(0.156 * b + 0.623 * g + 0.311 * r, 255)]
    return tuple(trunc(c + (t - c) * amount) for c, t in zip(p[:3], target)) + (p[3],)


def negative(p, intensity):
    amount = intensity * 0.01
    return tuple(trunc(c + round_half_away((255 - 2 * c) * amount)) for c in p[:3]) + (p[3],)


def saturation_factor(s):
    if s > 0:
        return 3.0 ** (s / 100)
    if s == 0:
        return 1.0
    e = s if s >= -89 else (s + 90) ** 3 - 90
    return 10.0 ** (e / 100)


def saturation(p, s):
    f = saturation_factor(s)
    chans = list(p[:3])
    order = sorted(range(3), key=lambda i: -chans[i])
    hi, mid, lo = (chans[i] for i in order)
    if hi == lo:
        return p
    m = (hi + mid + lo) // 3
    spread = lambda c: trunc(m + (c - m) * f + 0.5)
    out = chans[:]
    out[order[0]] = min(spread(hi), 255)
    out[order[1]] = max(0, min(spread(mid), 255))
    out[order[2]] = max(spread(lo), 0)
    return tuple(out) + (p[3],)


def temperature(p, t):
    if t == 0:
        return p
    byte = lambda v: v & 0xFF
    b = (t * 155) >> 7
    wrr = byte(b - 1) if t <= 0 else 255
    c = (t * -77) >> 7 if t <= 0 else 0
    d = 0 if t < 0 else (t * 77) >> 7
    wbb = 255 if t < 0 else byte(255 - b)
    e = (t * 50) >> 7
    if t <= 0:
        wgr, wgg, wgb = 0, byte(e - 1), (t * -50) >> 7
    else:
        wgr, wgg, wgb = e, 255 - e, 0
    B, G, R = p[:3]
    r2 = min((wrr * R + wgr * G + d * B) >> 8, 255)
    g2 = min((c * R + wgg * G + d * B) >> 8, 255)
    b2 = min((c * R + wgb * G + wbb * B) >> 8, 255)
    return (b2, g2, r2, p[3])


def tint(p, args):
    r, g, b, intensity = args
    h = intensity * 0.01
    col = (b, g, r)
    return tuple(trunc(c * (1 - h)) + trunc(k * h) for c, k in zip(p[:3], col)) + (p[3],)


def posterize_channel(c):
    if c < 64:
        return 0
    if c >= 192:
        return 255
    level = 128
    while level <= c:
        level += 64
    return level - 32


def posterize(p, intensity):
    amount = f32(intensity * 0.01)
    post = tuple(posterize_channel(c) for c in p[:3]) + (p[3],)
    if not (0 <= amount <= 1):
        return post
    keep = f32(1 - amount)
    return tuple(int(f32(f32(a * keep) + f32(b * amount))) for a, b in zip(p, post))


def levels(v, brightness, contrast, gamma):
    k = ((contrast + 100) * 0.01) ** 2
    b = min(max(v + brightness, 0), 255)
    c = min(max(((b / 255 - 0.5) * k + 0.5) * 255, 0.0), 255.0)
    return min(round_half_away((c / 255) ** (1 / gamma) * 255), 255)


def adjustments(p, args):
    return tuple(levels(c, *args) for c in p[:3]) + (p[3],)


def transparency(p, opacity):
    k = int(round_half_away(f32(f32(min(max(opacity, 0), 100) * 0.01) * 255)))
    if k >= 255:
        return p
    return p[:3] + (0 if k <= 0 else (p[3] * k * 257 + 257) >> 16,)


def hue_weights(a):
    """What one source channel lends to (first, second, third) output."""
    if a < 120:
        b = (30600 - 255 * a) // 120
        return (b, 255 - b, 0)
    if a < 240:
        b = (61200 - 255 * a) // 120
        return (0, b, 255 - b)
    b = (91800 - 255 * a) // 120
    return (255 - b, 0, b)


def hue(p, value):
    a = int(round_half_away(value)) % 360
    wr, wg, wb = hue_weights(a), hue_weights((a + 120) % 360), hue_weights((a + 240) % 360)
    B, G, R = p[:3]
    out = [min((wr[i] * R + wg[i] * G + wb[i] * B) >> 8, 255) for i in range(3)]  # R', G', B'
    return (out[2], out[1], out[0], p[3])


def exposure(p, value):
    k = 10.0 ** min(max(value, -1.0), 1.0)
    table = [min(max(trunc((1 - (1 - i / 256) ** k) * 256 + 0.5), 0), 255) for i in range(256)]
    return tuple(table[c] for c in p[:3]) + (p[3],)


CASES = [
    ("BlackAndWhite", grey_blend, [100, 50, 0, 33]),
    ("Sepia", sepia, [100, 37, 0]),
    ("Negative", negative, [100, 50, 13, 0]),
    ("Saturation", saturation, [-100, -95, -89, -30, 40, 100]),
    ("Temperature", temperature, [64, -64, 128, -128, 1, -1]),
    ("Tint", tint, [(50, 100, 255, 50), (255, 0, 10, 100), (7, 77, 177, 23)]),
    ("Posterize", posterize, [100, 40, 0]),
    ("ColorAdjustments", adjustments, [(40, 0, 1.0), (-30, 25, 1.0), (0, -50, 2.2), (10, 10, 0.5)]),
    ("Transparency", transparency, [100, 0, 50, 33.3]),
    ("Hue", hue, [0, 90, 59.5, 120, 200.4, 300, 360]),
    ("Exposure", exposure, [0.25, 0, -0.6, 1, -1, 3, -7]),
]


def cpp_value(v):
    if isinstance(v, tuple):
        return ", ".join(cpp_value(x) for x in v)
    return repr(float(v))


def main():
    print("// Made by colour_reference.py from the effects' formulas; do not edit.")
    print("#pragma once\n")
    print("#include <cstdint>\n")
    print("namespace colour_reference {\n")
    print("constexpr uint8_t kInput[%d][4] = {" % len(PIXELS))
    for p in PIXELS:
        print("    {%d, %d, %d, %d}," % p)
    print("};\n")
    print("struct Case {\n  const char* effect;\n  double args[4];\n  uint8_t expected[%d][4];\n};\n" % len(PIXELS))
    print("const Case kCases[] = {")
    for name, fn, params in CASES:
        for a in params:
            out = [fn(p, a) for p in PIXELS]
            rows = ", ".join("{%d, %d, %d, %d}" % o for o in out)
            print('    {"%s", {%s}, {%s}},' % (name, cpp_value(a), rows))
    print("};\n")
    print("}  // namespace colour_reference")


if __name__ == "__main__":
    main()
