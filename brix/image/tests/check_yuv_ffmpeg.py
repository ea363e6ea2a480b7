#!/usr/bin/env python3
"""Converts raw frames with the image library (image_convert under Wine) and
with ffmpeg, and compares the two.

The library's BT.601 coefficients are the standard ones times 1024, rounded,
so every sample may differ from ffmpeg's by one level. Luma is per pixel and
is compared everywhere. Chroma depends on how each converter filters when it
subsamples or upsamples; it is compared where that cannot matter: in frames
of uniform tiles, at samples whose neighbourhood lies inside one tile. On the
way back to RGB ffmpeg's own fixed-point rounding adds up to one more level,
and the library's BGRA32 output from planar YUV uses coarser 1/32
coefficients that may differ by a few levels."""
import os
import random
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

TILE = 12
# name: (library format, ffmpeg pixel format, bytes per pixel)
RGB = {
    "bgra": (0, "bgra", 4),
    "bgr24": (1, "bgr24", 3),
    "rgba": (5, "rgba", 4),
    "rgb24": (6, "rgb24", 3),
}
YUV = {
    "i420": (8, "yuv420p"),
    "i420full": (9, "yuvj420p"),
    "yuy2": (7, "yuyv422"),
}
failures = []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


jobs = []  # (arguments, output path, label, ffmpeg's frame, planes, tolerance)


def library(data, width, height, source, target):
    """Queues a conversion for the one run of the tool; its output path."""
    n = len(jobs)
    src = os.path.join(workdir, "ffmpeg-in-%d.raw" % n)
    dst = os.path.join(workdir, "ffmpeg-out-%d.raw" % n)
    with open(src, "wb") as f:
        f.write(data)
    if os.path.exists(dst):
        os.remove(dst)
    return [windows_path(src), str(width), str(height), str(source), str(target),
            windows_path(dst)], dst


def ffmpeg(data, width, height, source, target, flags=None):
    command = ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", source, "-s",
               "%dx%d" % (width, height), "-i", "-"]
    if flags:
        command += ["-sws_flags", flags]
    result = subprocess.run(command + ["-pix_fmt", target, "-f", "rawvideo", "-"],
                            input=data, capture_output=True, check=True)
    return result.stdout


def check(label, data, width, height, source, target, theirs, planes, tolerance):
    arguments, output = library(data, width, height, source, target)
    jobs.append((arguments, output, label, theirs, planes, tolerance))


def tile_frame(width, height, seed, noise=0):
    """BGRA pixels of uniform random tiles (with optional per-pixel noise) and
    the tile of each pixel."""
    rnd = random.Random(seed)
    colours = {}
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            key = (x // TILE, y // TILE)
            if key not in colours:
                colours[key] = [rnd.randrange(256) for _ in range(3)]
            b, g, r = (min(255, max(0, c + rnd.randint(-noise, noise))) for c in colours[key])
            pixels += bytes((b, g, r, 255))
    return pixels


def repack(bgra, name):
    """The BGRA frame in another RGB byte order."""
    out = bytearray()
    for i in range(0, len(bgra), 4):
        b, g, r, a = bgra[i:i + 4]
        out += bytes({"bgra": (b, g, r, a), "bgr24": (b, g, r), "rgba": (r, g, b, a),
                      "rgb24": (r, g, b)}[name])
    return bytes(out)


def inside_tile(x0, y0, x1, y1, width, height):
    """True when the pixels x0..x1, y0..y1 (clipped to the frame) share a tile."""
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(width - 1, x1), min(height - 1, y1)
    return x0 // TILE == x1 // TILE and y0 // TILE == y1 // TILE


def compare(label, ours, theirs, planes, tolerance, chroma_tolerance=None):
    """planes: (name, offset, samples per row, rows, step, sample -> pixel
    rectangle or None for every sample)."""
    if len(ours) != len(theirs):
        failures.append("%s: %d bytes, ffmpeg %d" % (label, len(ours), len(theirs)))
        return
    worst = {}
    for name, offset, per_row, rows, region, limit in planes:
        limit = tolerance if limit is None else limit
        for row in range(rows):
            for col in range(per_row):
                if region and not region(col, row):
                    continue
                i = offset + row * per_row + col
                diff = abs(ours[i] - theirs[i])
                worst[name] = max(worst.get(name, 0), diff)
                if diff > limit:
                    failures.append("%s: %s sample (%d, %d) is %d, ffmpeg %d" %
                                    (label, name, col, row, ours[i], theirs[i]))
                    return
    print("%-28s largest differences %s" % (label, worst))


def planar_layout(width, height, chroma_limit, full_check):
    cw, ch = (width + 1) // 2, (height + 1) // 2

    def region(cx, cy):
        # ffmpeg pairs the last pixel of an odd row with one past the edge,
        # where the library uses the pixel alone: that column is skipped.
        if width % 2 and cx == cw - 1:
            return False
        return inside_tile(2 * cx - 4, 2 * cy - 4, 2 * cx + 5, 2 * cy + 5, width, height)

    luma = width * height
    return [("Y", 0, width, height, None, None),
            ("U", luma, cw, ch, None if full_check else region, chroma_limit),
            ("V", luma + cw * ch, cw, ch, None if full_check else region, chroma_limit)]


def yuy2_layout(width, height):
    pairs = (width + 1) // 2

    def chroma(col, row):
        # Bytes 1 and 3 of each pair carry chroma; luma is compared everywhere.
        if col % 2 == 0:
            return True
        if width % 2 and col // 4 == pairs - 1:
            return False  # the odd last pixel: see planar_layout
        x = (col // 4) * 2
        return inside_tile(x - 4, row, x + 5, row, width, height)

    if width % 2:
        # The unowned luma of the last pair is not part of the picture.
        def visible(col, row):
            return not (col == pairs * 4 - 2) and chroma(col, row)
        return [("YUYV", 0, pairs * 4, height, visible, None)]
    return [("YUYV", 0, pairs * 4, height, chroma, None)]


for width, height in ((48, 36), (45, 33)):
    size = "%dx%d" % (width, height)
    tiles = tile_frame(width, height, seed=width)
    noisy = tile_frame(width, height, seed=width + 1, noise=60)

    # RGB to YUV from every 24-bit and 32-bit byte order.
    for rgb_name, (rgb_format, rgb_pix, _) in RGB.items():
        for yuv_name, (yuv_format, yuv_pix) in YUV.items():
            if rgb_name != "bgra" and yuv_name == "yuy2":
                continue
            data = repack(tiles, rgb_name)
            layout = (yuy2_layout(width, height) if yuv_name == "yuy2"
                      else planar_layout(width, height, None, False))
            check("%s %s -> %s" % (size, rgb_name, yuv_name), data, width, height, rgb_format,
                  yuv_format, ffmpeg(data, width, height, rgb_pix, yuv_pix), layout, 1)

    # Noisy pictures: luma of every pixel.
    for yuv_name in ("i420", "i420full"):
        yuv_format, yuv_pix = YUV[yuv_name]
        luma = width * height
        check("%s noisy bgra -> %s" % (size, yuv_name), noisy, width, height, 0, yuv_format,
              ffmpeg(noisy, width, height, "bgra", yuv_pix)[:luma],
              [("Y", 0, width, height, None, None)], 1)

# YUV back to RGB: the exact path (BGR24) and the 1/32 path (BGRA32). ffmpeg
# converts with its accurate rounding and full chroma interpolation.
width, height = 48, 36
tiles = tile_frame(width, height, seed=7)
for yuv_name in ("i420", "i420full"):
    yuv_format, yuv_pix = YUV[yuv_name]
    frame = ffmpeg(tiles, width, height, "bgra", yuv_pix)
    for rgb_name, limit in (("bgr24", 2), ("bgra", 4)):
        rgb_format, rgb_pix, step = RGB[rgb_name]

        def region(col, row, step=step):
            x = col // step
            return inside_tile(x - 4, row - 4, x + 4, row + 4, width, height)

        check("%dx%d %s -> %s" % (width, height, yuv_name, rgb_name), frame, width, height,
              yuv_format, rgb_format,
              ffmpeg(frame, width, height, yuv_pix, rgb_pix, "bicubic+accurate_rnd+full_chroma_int"),
              [("RGB", 0, width * step, height, region, None)], limit)

subprocess.run([wine_run, tool] + [a for job in jobs for a in job[0]], check=True)
for arguments, output, label, theirs, planes, tolerance in jobs:
    with open(output, "rb") as f:
        ours = f.read()
    if label.startswith(("48x36 noisy", "45x33 noisy")):
        ours = ours[:len(theirs)]
    compare(label, ours, theirs, planes, tolerance)

if failures:
    for failure in failures:
        print("FAIL", failure)
    sys.exit(1)
print("all conversions agree with ffmpeg")
