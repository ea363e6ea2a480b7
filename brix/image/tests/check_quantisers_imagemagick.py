#!/usr/bin/env python3
"""Builds 256-colour palettes of a photograph-like frame with the image
library's two quantisers (quantiser_palette under Wine: the median cut and
the octree) and reduces the same frame with ImageMagick's -colors 256 (no
dithering), then compares their mean errors: each pixel maps to its nearest
palette colour and the error is the Euclidean RGB distance, averaged over
the frame. The methods differ (the median cut splits a 6-bit-per-channel
histogram, the octree merges the least-used branches of a colour tree,
ImageMagick clusters in its own tree), so each library palette's error may
be up to 1.5 times ImageMagick's plus one level, and no palette may exceed
256 entries."""
import math
import os
import random
import shutil
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
WIDTH, HEIGHT, COLOURS = 192, 128, 256


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def photo_like():
    """Smooth lit shapes over a gradient sky with sensor noise: many colours,
    clustered like a photograph's."""
    rnd = random.Random(11)
    blobs = [(rnd.uniform(0, WIDTH), rnd.uniform(0, HEIGHT), rnd.uniform(15, 50),
              [rnd.randint(0, 255) for _ in range(3)]) for _ in range(7)]
    data = bytearray()
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r, g, b = 90 + 100 * y / HEIGHT, 140 + 60 * y / HEIGHT, 230 - 40 * y / HEIGHT
            for cx, cy, radius, colour in blobs:
                d = math.hypot(x - cx, y - cy)
                if d < radius:
                    shade = 0.6 + 0.4 * (1 - d / radius)
                    r, g, b = (c * shade for c in colour)
            noise = rnd.gauss(0, 4)
            px = [max(0, min(255, int(v + noise))) for v in (r, g, b)]
            pixels.append(tuple(px))
            data += bytes((px[2], px[1], px[0], 255))
    return data, pixels


def nearest_error(pixels, palette):
    total = 0.0
    cache = {}
    for p in pixels:
        if p not in cache:
            cache[p] = min(math.sqrt((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2 + (p[2] - q[2]) ** 2) for q in palette)
        total += cache[p]
    return total / len(pixels)


data, pixels = photo_like()
source = os.path.join(workdir, "quantiser-in.raw")
theirs = os.path.join(workdir, "quantiser-imagemagick.raw")
with open(source, "wb") as f:
    f.write(data)

magick = shutil.which("magick") or shutil.which("convert")
if not magick:
    sys.exit("ImageMagick is not installed")
subprocess.run([magick, "-size", "%dx%d" % (WIDTH, HEIGHT), "-depth", "8", "bgra:" + source, "+dither",
                "-colors", str(COLOURS), "bgra:" + theirs], check=True)
with open(theirs, "rb") as f:
    reduced = f.read()
their_palette = sorted({(reduced[i + 2], reduced[i + 1], reduced[i]) for i in range(0, len(reduced), 4)})
their_error = nearest_error(pixels, their_palette)
print("ImageMagick -colors %d: %d colours, mean error %.3f" % (COLOURS, len(their_palette), their_error))

failures = []
for method in ("median", "octree"):
    ours = os.path.join(workdir, "quantiser-%s.raw" % method)
    run = subprocess.run([wine_run, tool, windows_path(source), str(WIDTH), str(HEIGHT), str(COLOURS), method,
                          windows_path(ours)], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("quantiser_palette %s failed (%d): %s" % (method, run.returncode, run.stderr))
    with open(ours, "rb") as f:
        words = f.read()
    palette = [(words[i + 2], words[i + 1], words[i]) for i in range(0, len(words), 4)]
    our_error = nearest_error(pixels, palette)
    print("library %s: %d colours, mean error %.3f" % (method, len(palette), our_error))
    if not 0 < len(palette) <= COLOURS:
        failures.append("%s: palette of %d entries" % (method, len(palette)))
    if our_error > 1.5 * their_error + 1.0:
        failures.append("%s: mean error %.3f is above 1.5 x %.3f + 1" % (method, our_error, their_error))
if failures:
    sys.exit("; ".join(failures))
