#!/usr/bin/env python3
"""Draws the expected coverage images of mask_cases.py into data/masks/,
independently of the program's code: every pixel is decided by testing its
centre (at half coordinates: pixel i spans i to i + 1) against the shape's exact geometry (rectangles,
ellipses, circles grown or shrunk by half the expansion band, segments);
feathered masks are blurred by ImageMagick's Gaussian blur with the sigma the
feather stands for. Run it by hand after changing a case:

    python3 editor/render/tests/make_mask_images.py
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mask_cases import CASES, SIZE  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "masks")


def write_pgm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (SIZE, SIZE))
        f.write(bytes(int(v) for row in pixels for v in row))


def read_pgm(path):
    data = open(path, "rb").read()
    fields, rest = data.split(b"\n", 3)[:3], data.split(b"\n", 3)[3]
    assert fields[0] == b"P5" and fields[1] == b"%d %d" % (SIZE, SIZE), path
    return [list(rest[y * SIZE:(y + 1) * SIZE]) for y in range(SIZE)]


def distance_to_rect(x, y, left, top, right, bottom):
    """0 inside, else the distance to the rectangle (which may be a segment)."""
    dx = max(left - x, 0, x - right)
    dy = max(top - y, 0, y - bottom)
    return math.hypot(dx, dy)


def inside_depth_rect(x, y, left, top, right, bottom):
    """For a point inside: the distance to the nearest edge."""
    return min(x - left, right - x, y - top, bottom - y)


def hard_mask(kind, box, opacity, expansion, matrix):
    """The mask before feathering: level inside, 0 outside."""
    level = int(math.floor(min(max(opacity, 0), 1) * 255 + 0.5))
    m0, m1, m4, m5, m12, m13 = matrix
    det = m0 * m5 - m1 * m4
    scale = math.sqrt(abs(det))      # pixels per object unit (no shear in the cases)
    half_band = abs(expansion) / 100.0 * scale / 2
    pixels = [[0] * SIZE for _ in range(SIZE)]
    if kind == "empty":
        return pixels
    for j in range(SIZE):
        for i in range(SIZE):
            # The pixel centre back in object units, then in pixels at that scale.
            x, y = i + 0.5, j + 0.5
            ox = (m5 * (x - m12) - m4 * (y - m13)) / det * scale
            oy = (-m1 * (x - m12) + m0 * (y - m13)) / det * scale
            if kind == "rect":
                left, top = box[0] * scale, box[1] * scale
                right, bottom = left + box[2] * scale, top + box[3] * scale
                outside = distance_to_rect(ox, oy, left, top, right, bottom)
                inside = outside == 0 and left < right and top < bottom
                depth = inside_depth_rect(ox, oy, left, top, right, bottom) if inside else 0
            else:
                cx, cy, rx, ry = (v * scale for v in box)
                if expansion:
                    assert rx == ry, "expanded ellipses in the cases are circles"
                    r = math.hypot(ox - cx, oy - cy)
                    inside, outside, depth = r < rx, max(r - rx, 0), max(rx - r, 0)
                else:
                    inside = ((ox - cx) / rx) ** 2 + ((oy - cy) / ry) ** 2 < 1
                    outside = depth = 0
            if expansion > 0:
                covered = inside or outside <= half_band
            elif expansion < 0:
                covered = inside and depth > half_band
            else:
                covered = inside
            pixels[j][i] = level if covered else 0
    return pixels


def blurred(pixels, sigma, work):
    src, dst = os.path.join(work, "hard.pgm"), os.path.join(work, "soft.pgm")
    write_pgm(src, pixels)
    subprocess.run(["convert", src, "-virtual-pixel", "edge", "-blur", "0x%.6f" % sigma,
                    "-depth", "8", dst], check=True)
    return read_pgm(dst)


def mask_scale(matrix, bounds):
    m0, m1, m4, m5, m12, m13 = matrix
    left, top, right, bottom = bounds
    w = math.hypot(m0 * (right - left), m1 * (right - left))
    h = math.hypot(m4 * (bottom - top), m5 * (bottom - top))
    return (w + h) * 0.00005


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (masks, matrix, bounds, outcome, _, _) in CASES.items():
            if outcome != "ready":
                continue
            layers = []
            for kind, box, feather, opacity, expansion, enabled in masks:
                if not enabled:
                    continue
                layer = hard_mask(kind, box, opacity, expansion, matrix)
                if feather > 0:
                    sigma = feather / 100.0 * mask_scale(matrix, bounds) * 2048
                    layer = blurred(layer, sigma, work)
                layers.append(layer)
            total = [[min(255, sum(l[j][i] for l in layers)) for i in range(SIZE)]
                     for j in range(SIZE)]
            write_pgm(os.path.join(OUT, name + ".pgm"), total)
            print(name)


if __name__ == "__main__":
    main()
