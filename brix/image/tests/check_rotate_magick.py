#!/usr/bin/env python3
"""Turns pictures by free angles with the image library (image_rotate under
Wine) and with ImageMagick's -rotate, and compares the two.

The two resample differently (GDI+ draws through a bilinear filter,
ImageMagick rotates by three shears), so single pixels may differ by a few
levels and the antialiased edges differ more. The check therefore wants:
- our box no larger than ImageMagick's and at most two pixels smaller
  (ImageMagick's shears pad the exact bounds we round up to);
- over the pixels that are opaque in both pictures and at least EDGE pixels
  from any transparent one, a mean colour difference of at most MEAN_LEVELS
  and at most MAX_LEVELS anywhere;
- the corners transparent in both.
The picture is smooth (gradients of at least five levels a pixel), so the
comparison measures where the pixels land, not how each filter treats hard
edges: a mean of four levels is less than one pixel's step, while a turn the
wrong way or about the wrong centre differs by tens of levels."""
import os
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

EDGE = 3
MEAN_LEVELS = 4.0
MAX_LEVELS = 12
failures = []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def picture(width, height):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data += bytes((x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2), 255))
    return bytes(data)


def check(width, height, turns):
    label = "%dx%d by %g turns" % (width, height, turns)
    src = os.path.join(workdir, "rotate-in.raw")
    ours = os.path.join(workdir, "rotate-ours.raw")
    theirs = os.path.join(workdir, "rotate-magick.rgba")
    with open(src, "wb") as f:
        f.write(picture(width, height))
    run = subprocess.run([wine_run, tool, windows_path(src), str(width), str(height), repr(turns),
                          windows_path(ours)], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("%s: image_rotate failed (%d): %s" % (label, run.returncode, run.stderr.strip()))
        return
    ow, oh = (int(v) for v in run.stdout.split()[-2:])
    degrees = (turns % 1.0) * 360.0
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:" + src,
                    "-background", "none", "-rotate", repr(degrees), "-depth", "8", "bgra:" + theirs], check=True)
    size = subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:" + src,
                           "-background", "none", "-rotate", repr(degrees), "-format", "%w %h", "info:"],
                          check=True, capture_output=True, text=True).stdout.split()
    mw, mh = int(size[0]), int(size[1])
    if not (0 <= mw - ow <= 2 and 0 <= mh - oh <= 2):
        failures.append("%s: box %dx%d, ImageMagick %dx%d" % (label, ow, oh, mw, mh))
        return
    a = open(ours, "rb").read()
    b = open(theirs, "rb").read()
    # Both pictures turn about their centres: line them up there.
    dx, dy = (mw - ow) / 2.0, (mh - oh) / 2.0

    def ours_at(x, y):
        return a[4 * (y * ow + x):4 * (y * ow + x) + 4]

    def theirs_at(x, y):
        mx, my = int(round(x + dx)), int(round(y + dy))
        if 0 <= mx < mw and 0 <= my < mh:
            return b[4 * (my * mw + mx):4 * (my * mw + mx) + 4]
        return bytes(4)

    def solid(x, y):
        for yy in range(y - EDGE, y + EDGE + 1):
            for xx in range(x - EDGE, x + EDGE + 1):
                if not (0 <= xx < ow and 0 <= yy < oh) or ours_at(xx, yy)[3] != 255 or theirs_at(xx, yy)[3] != 255:
                    return False
        return True

    for (x, y) in ((0, 0), (ow - 1, 0), (0, oh - 1), (ow - 1, oh - 1)):
        if ours_at(x, y)[3] != 0 or theirs_at(x, y)[3] != 0:
            failures.append("%s: corner (%d, %d) not transparent" % (label, x, y))
    total = count = worst = 0
    for y in range(oh):
        for x in range(ow):
            if ours_at(x, y)[3] != 255 or not solid(x, y):
                continue
            p, q = ours_at(x, y), theirs_at(x, y)
            for c in range(3):
                d = abs(p[c] - q[c])
                total += d
                worst = max(worst, d)
            count += 3
    if count < 3 * (width * height) // 2:
        failures.append("%s: only %d channels compared" % (label, count))
        return
    mean = total / count
    print("%s: box %dx%d (ImageMagick %dx%d), mean difference %.3f, largest %d" % (label, ow, oh, mw, mh, mean, worst))
    if mean > MEAN_LEVELS or worst > MAX_LEVELS:
        failures.append("%s: mean %.3f (at most %g), largest %d (at most %d)" % (label, mean, MEAN_LEVELS, worst,
                                                                                  MAX_LEVELS))


check(64, 48, 0.125)
check(64, 48, 1.1)
check(50, 50, 0.3)
check(40, 60, -0.05)

for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
