#!/usr/bin/env python3
"""Expected results of the smoothing plans, the plan-driven line filters and
the alpha-weighted box blur, worked from their formulas with plain window
sums (no running sums). Prints the tables of LSmoothingPlanTest.cpp and
LImageFiltersTest.cpp; the test images are made here and there by the same
small formula (TestByte).
"""
import math


def test_byte(x, y, c, seed):
    """Byte c of pixel (x, y) of test image `seed` (as TestByte in the tests)."""
    return (x * 37 + y * 91 + c * 53 + seed * 29 + (x * y) % 7 * 40) % 256


def image(w, h, seed, clear_every=0):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            p = [test_byte(x, y, c, seed) for c in range(4)]
            if clear_every and (x + y) % clear_every == 0:
                p[3] = 0
            row.append(p)
        rows.append(row)
    return rows


def gauss(t, s):
    return math.exp(-t * t / (2 * s * s)) / (s * math.sqrt(2 * math.pi))


def plan(first_count, r):
    n = first_count
    while True:
        radii = [0] * n
        radii[n - 1] = math.ceil(r)
        ratio = r ** (1 / n)
        v = r
        ok = True
        for k in range(n - 2, -1, -1):
            v = v * (1 / ratio)
            radii[k] = math.ceil(abs(v))
            if radii[k] == radii[k + 1]:
                ok = False
                break
        if ok or n == 1:
            break
        n -= 1
    s = r * 0.3333333333333333
    means = [(gauss(0, s) / 2 + sum(gauss(t, s) for t in range(1, radii[0] + 1))) / (radii[0] + 0.5)]
    for k in range(1, n):
        means.append(sum(gauss(t, s) for t in range(radii[k - 1] + 1, radii[k] + 1)) / (radii[k] - radii[k - 1]))
    w = [int((means[k] - (means[k + 1] if k + 1 < n else 0)) / means[0] * 65535 + 0.5) for k in range(n)]
    if sum(w) > 65535:
        big = max(range(n), key=lambda k: (w[k], k))
        w[big] -= sum(w) - 65535
    return radii, [w[k] // (2 * radii[k] + 1) for k in range(n)]


def first_count(r, all_boxes):
    return 50 if all_boxes else max(4, math.ceil(r ** 0.4))


def smooth_line(radii, weights, values):
    """The smoothed value at every position, from direct window sums."""
    n = len(values)
    out = []
    for j in range(n):
        total = 0
        for R, W in zip(radii, weights):
            lo, hi = max(0, j - R), min(n - 1, j + R)
            total += ((2 * R + 1) * W // (hi - lo + 1)) * sum(values[lo:hi + 1])
        out.append((total >> 16) & 0xFF)
    return out


def smooth_alpha(radius, img):
    radii, weights = plan(first_count(radius, False), radius)
    h, w = len(img), len(img[0])
    rows = []
    for row in img:
        a = [p[3] for p in row]
        s = smooth_line(radii, weights, a)
        rows.append([0 if a[x] == 0 else s[x] for x in range(w)])
    out = [[0] * w for _ in range(h)]
    for x in range(w):
        a = [rows[y][x] for y in range(h)]
        s = smooth_line(radii, weights, a)
        for y in range(h):
            out[y][x] = 0 if a[y] == 0 else s[y]
    return out


def smooth_image(strength, img):
    radii, weights = plan(50, abs(strength))
    m = abs(strength)
    k = 257 if m >= 6 else int(m * 42.666666666666664 + 0.5)

    def filt(line):
        result = [[0] * 4 for _ in line]
        for c in range(4):
            v = smooth_line(radii, weights, [p[c] for p in line])
            for j, p in enumerate(line):
                result[j][c] = min(255, max(0, 2 * p[c] - v[j])) if strength > 0 else v[j]
        return result

    def mix(plain, f):
        return [[f[j][c] if k > 256 else (plain[j][c] + ((f[j][c] - plain[j][c]) * k >> 8)) & 0xFF
                 for c in range(4)] for j in range(len(plain))]

    rows = [mix(row, filt(row)) for row in img]
    h, w = len(rows), len(rows[0])
    out = [[None] * w for _ in range(h)]
    for x in range(w):
        col = [rows[y][x] for y in range(h)]
        mixed = mix(col, filt(col))
        for y in range(h):
            out[y][x] = mixed[y]
    return out


def box_pass(img, r):
    """One alpha-weighted box pass in exact arithmetic, edges repeated, each
    window divided by the pixels it holds."""
    h, w = len(img), len(img[0])
    rh, rv = min(r, w - 1), min(r, h - 1)
    clamp = lambda i, n: min(max(i, 0), n - 1)
    pre = [[[p[c] * p[3] / 255 for c in range(3)] + [p[3]] for p in row] for row in img]
    horiz = [[[sum(pre[y][clamp(i, w)][c] for i in range(x - rh, x + rh + 1)) / (2 * rh + 1) for c in range(4)]
              for x in range(w)] for y in range(h)]
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            s = [sum(horiz[clamp(i, h)][x][c] for i in range(y - rv, y + rv + 1)) for c in range(4)]
            a = s[3]
            half_up = lambda v: int(math.floor(v + 0.5))
            row.append([0 if a == 0 else min(255, half_up(s[c] * 255 / a)) for c in range(3)] +
                       [half_up(a / (2 * rv + 1))])
        out.append(row)
    return out


def box_sizes(s):
    w = int(math.floor(math.sqrt(12 * s * s / 3 + 1)))
    if w % 2 == 0:
        w -= 1
    q = (12 * s * s - 3 * w * w - 12 * w - 9) / (-4 * w - 4)
    m = math.floor(abs(q) + 0.5) * (1 if q >= 0 else -1)
    return [w if i < m else w + 2 for i in range(3)]


def words(img):
    return ", ".join("0x%08X" % (p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0]) for row in img for p in row)


def main():
    print("// Plans: all boxes, radius, count, radii..., weights...")
    for all_boxes, r in ((False, 1), (False, 2.5), (False, 10), (True, 10), (True, 3), (False, 300), (True, 40)):
        radii, weights = plan(first_count(r, all_boxes), r)
        print("    {%s, %s, %d, {%s}, {%s}}," % ("true" if all_boxes else "false", r, len(radii),
                                             ", ".join(map(str, radii)), ", ".join(map(str, weights))))
    print("// SmoothAlpha of the 11 x 7 image 1 (every fifth pixel transparent), radii 2 and 6: alphas")
    img = image(11, 7, 1, 5)
    for r in (2, 6):
        print("    {%s}," % ", ".join(str(a) for row in smooth_alpha(r, img) for a in row))
    print("// SmoothImage of the 9 x 6 image 2, strengths -3, -8, 2, 7")
    img = image(9, 6, 2)
    for st in (-3, -8, 2, 7):
        print("    {%s}," % words(smooth_image(st, img)))
    print("// GaussianBlurBoxes of the 10 x 6 image 3 (every fourth pixel transparent), deviations 1.5, 4")
    img = image(10, 6, 3, 4)
    for s in (1.5, 4):
        out = img
        for size in box_sizes(s):
            out = box_pass(out, (size - 1) // 2)
        print("    // sizes %s\n    {%s}," % (box_sizes(s), words(out)))


if __name__ == "__main__":
    main()
