#!/usr/bin/env python3
"""Draws every SVG file of the drawing corpus with svg_raster (our reader and
drawing, GDI+ under Wine, over white) and with rsvg-convert (over white), and
compares the two pictures feature by feature.

The two renderers differ at edges by design: Wine's GDI+ fills whole pixels
by their centres with no smoothing while rsvg-convert smooths every edge, so
an edge pixel may differ by up to the full contrast of the edge. Each file is
therefore judged by three numbers over its RGB channels (0..255):
- interior max: the largest difference over the pixels that lie two pixels or
  more from any edge of rsvg's picture (an edge is a step of more than 24
  levels between neighbours, which no gradient of the corpus takes in one
  pixel). This catches a wrong colour, gradient ramp, opacity or tiling.
- mean: the mean difference over every pixel. Antialiasing alone costs about
  half the contrast on one pixel per edge pixel, so the allowance grows with
  the amount of edge in the file; a shape one pixel too large or moved, or a
  missing or extra shape, costs far more.
- far: the fraction of pixels that differ by more than 96 levels: a pixel
  that one renderer leaves out and the other covers by more than 3/8. A
  whole-pixel fill that samples at whole coordinates gives up to one such
  pixel per pixel of edge length; a shape moved or sized wrongly by a pixel
  gives a whole row of them along every edge.
The tolerances per feature, and why each is wider than the solid ones,
are in TOLERANCES below."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "support"))
from png_rows import read_png as read_png_rows  # noqa: E402

# file: (interior max, mean, far fraction). Measured on Wine's GDI+ the means
# were 0 to 5.7 (text 13) and the far fractions 0 to 0.022 (text 0.056); each
# allowance is about one and a half times that, and each file states why its
# feature costs what it does.
TOLERANCES = {
    # Solid fills: colours exact up to rounding; the cost is all edge, about
    # one far pixel per pixel of edge length where Wine's whole-pixel fill and
    # rsvg's smoothing disagree by more than 3/8 of the contrast.
    "shapes.svg": (2, 5.5, 0.03),
    # Wide black strokes: caps and joins add edge of full contrast; a wrong
    # cap or join moves a block of 4 x 8 pixels, well past the far allowance.
    "strokes.svg": (2, 6.5, 0.03),
    # Dash ends are all edge: a pattern that is off by the stroke width moves
    # every dash end by several pixels and fails the far fraction.
    "dashes.svg": (2, 4.0, 0.03),
    # Rotated and skewed edges are all partial pixels.
    "transforms.svg": (2, 3.5, 0.02),
    # GDI+'s line gradient and rsvg's agree up to the half pixel where each
    # samples the ramp: a 50-pixel ramp over 255 levels moves 5 levels a pixel.
    "linear.svg": (6, 3.0, 0.01),
    # The radial ramp is shaded into a 256 x 256 picture and sampled back; it
    # moves up to 13 levels a pixel between the stops at 0.6 and 1 of a
    # 30-pixel radius, so half a pixel of sampling costs up to that.
    "radial.svg": (16, 5.0, 0.015),
    # The tile is painted with its outline stroked at width 1 as well as
    # filled, so each square grows by half a pixel on every side.
    "pattern.svg": (2, 8.5, 0.035),
    "clip.svg": (2, 3.5, 0.016),
    # A mask that keeps everything; other masks are not drawn.
    "mask.svg": (2, 1.0, 0.005),
    # Alpha is 8 bits on either side: rounding of 0.5 x 255 and of the blend.
    "opacity.svg": (3, 2.0, 0.005),
    # The pictures are drawn at their size and at twice it: blocks inside
    # match; their borders are interpolated differently by the two.
    "image.svg": (3, 3.5, 0.005),
    # Glyphs are hinted and smoothed differently by the two font engines;
    # only the ink's amount and place are compared (below), not its shapes.
    "text.svg": (None, 16.0, 0.085),
}
EDGE_STEP = 24
FAR = 96


def read_png(path):
    width, height, bpp, rows = read_png_rows(open(path, "rb").read())
    assert bpp in (3, 4), (path, bpp)
    # RGB over white.
    out = []
    for row in rows:
        line = []
        for x in range(width):
            px = row[x * bpp:x * bpp + bpp]
            alpha = px[3] if bpp == 4 else 255
            line.append(tuple((v * alpha + 255 * (255 - alpha) + 127) // 255 for v in px[:3]))
        out.append(line)
    return width, height, out


def read_ours(path, width, height):
    data = open(path, "rb").read()
    assert len(data) == width * height * 4, (len(data), width, height)
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            b, g, r, a = data[(y * width + x) * 4:(y * width + x) * 4 + 4]
            line.append((r, g, b))
        out.append(line)
    return out


def diff(p, q):
    return max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2]))


def edge_mask(img, width, height):
    edge = [[False] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            for dx, dy in ((1, 0), (0, 1)):
                if x + dx < width and y + dy < height and diff(img[y][x], img[y + dy][x + dx]) > EDGE_STEP:
                    edge[y][x] = edge[y + dy][x + dx] = True
    near = [[False] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if edge[y][x]:
                for yy in range(max(0, y - 2), min(height, y + 3)):
                    for xx in range(max(0, x - 2), min(width, x + 3)):
                        near[yy][xx] = True
    return near


def ink(img):
    """Amount of darkness and its centroid."""
    total = sx = sy = 0.0
    for y, line in enumerate(img):
        for x, p in enumerate(line):
            v = 255 * 3 - sum(p)
            total += v
            sx += v * x
            sy += v * y
    return total, (sx / total if total else 0), (sy / total if total else 0)


def main():
    wine_run, tool, workdir, corpus = sys.argv[1:5]
    failures = []
    with tempfile.TemporaryDirectory(dir=workdir) as tmp:
        jobs = []
        for name in sorted(TOLERANCES):
            svg = os.path.join(corpus, name)
            text = open(svg, encoding="utf-8").read()
            width = int(re.search(r'<svg[^>]*\swidth="(\d+)"', text).group(1))
            height = int(re.search(r'<svg[^>]*\sheight="(\d+)"', text).group(1))
            jobs.append((name, svg, width, height, os.path.join(tmp, name + ".bgra"), os.path.join(tmp, name + ".png")))
        # One run of the program draws every file: Wine starts once.
        arguments = []
        for name, svg, width, height, ours_path, _ in jobs:
            arguments += [svg, ours_path, str(width), str(height)]
        run = subprocess.run([wine_run, tool] + arguments, capture_output=True, text=True)
        if run.returncode != 0:
            print("svg_raster answered %d: %s" % (run.returncode, run.stderr.strip()[-300:]))
            return 1
        for name, svg, width, height, ours_path, theirs_path in jobs:
            subprocess.run(["rsvg-convert", "-b", "white", "-w", str(width), "-h", str(height), "-o", theirs_path, svg],
                           check=True)
            w, h, theirs = read_png(theirs_path)
            assert (w, h) == (width, height)
            ours = read_ours(ours_path, width, height)
            near = edge_mask(theirs, width, height)
            interior, total, far = 0, 0, 0
            for y in range(height):
                for x in range(width):
                    d = diff(ours[y][x], theirs[y][x])
                    total += d
                    far += d > FAR
                    if not near[y][x]:
                        interior = max(interior, d)
            mean = total / (width * height)
            far_fraction = far / (width * height)
            limit_interior, limit_mean, limit_far = TOLERANCES[name]
            line = "%-15s interior max %3d (<= %s)  mean %5.2f (<= %.1f)  far %.4f (<= %.3f)" % (
                name, interior, limit_interior, mean, limit_mean, far_fraction, limit_far)
            bad = mean > limit_mean or far_fraction > limit_far
            if limit_interior is not None:
                bad = bad or interior > limit_interior
            else:
                # Text: the ink's amount within 25 % and its centroid within 2 pixels.
                a, b = ink(ours), ink(theirs)
                ratio = a[0] / b[0] if b[0] else 0
                shift = max(abs(a[1] - b[1]), abs(a[2] - b[2]))
                line += "  ink ratio %.3f (0.75..1.25)  centroid shift %.2f (<= 2)" % (ratio, shift)
                bad = bad or not (0.75 <= ratio <= 1.25) or shift > 2
            print(("FAIL " if bad else "ok   ") + line)
            if bad:
                failures.append(line)
    if failures:
        print("\n".join(["failures:"] + failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
