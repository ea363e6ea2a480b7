#!/usr/bin/env python3
"""Scales raw frames with the line-stepping frame scalers (frame_scale under
Wine) and with ffmpeg's bilinear scale filter, and compares the two.

The two are different filters, so they agree only up to a bound that depends
on how steep the picture is. The frames are smooth (sums of slow waves and
ramps), at most G levels per source pixel steep, and the bound follows from
where each filter takes its samples:
- ffmpeg maps pixel centres ((d + 0.5) * sw / dw - 0.5) and widens its
  triangle when shrinking; the line-stepping scalers map the first and last
  pixels onto each other (d * (sw - 1) / (dw - 1)) and blend only the two
  source pixels around the landing point. The positions differ by up to
  |r - 1| / 2 source pixels at the edges, r = sw / dw.
- Enlarging, a source pixel lands on the nearest destination pixel and the
  ones between are blended linearly, which moves a sample by up to half a
  destination pixel (r / 2 source pixels); the step table's weights are
  floor(255 / n) steps, so a ramp falls short by up to n - 1 levels of 256
  between two pixels that differ by D: at most D * n * (255 mod n) / 65280.
- Shrinking by q, a kept pixel is blended with its neighbour by T[q] rather
  than averaged over q pixels: up to q / 2 source pixels of offset.
- Rounding: the blends round toward minus infinity and the BGRA32 rows are
  blended at half precision (even results), up to 2 levels; ffmpeg rounds its
  own way, up to 1 level.
So every sample must lie within ceil(G * (|r - 1| / 2 + max(r, 1 / r) / 2 +
1)) + 3 levels per axis (the larger of the two axes), plus 16 for the
five-bit channels of RGB565 and RGB555: both sides quantise again after
scaling, the library by dropping the low bits and ffmpeg by dithering, and
each can land one five-bit step (8 levels) away. The mean difference must
stay below a quarter of that."""
import math
import os
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

# name: (library format, ffmpeg pixel format, bytes per pixel, five-bit channels)
PACKED = {
    "bgra": (0, "bgra", 4, False),
    "bgr24": (1, "bgr24", 3, False),
    "rgb565": (2, "rgb565le", 2, True),
    "rgb555": (4, "rgb555le", 2, True),
    "rgba": (5, "rgba", 4, False),
    "rgb24": (6, "rgb24", 3, False),
}
PLANAR = {
    "i420": (8, "yuv420p"),
    "i420full": (9, "yuvj420p"),
}
SIZES = [  # (source, destination): enlargements by 1.5, 2, 4.5 and odd sizes, shrinks by 1.5 and 2
    ((160, 90), (240, 136)),
    ((160, 90), (320, 180)),
    ((160, 90), (720, 405)),
    ((160, 90), (106, 60)),
    ((160, 90), (80, 46)),
    ((97, 61), (203, 133)),
]
AMPLITUDE = 90.0


def wave(x, y, w, h, k):
    """A smooth value in 0..255: slow waves and a ramp, different per channel k."""
    fx, fy = 2 * math.pi * (1.0 + 0.5 * k) / w, 2 * math.pi * (1.0 + 0.25 * k) / h
    v = 128 + AMPLITUDE * 0.5 * (math.sin(fx * x + k) + math.cos(fy * y + 2 * k))
    v += 30 * (x / w - 0.5) * (1 if k % 2 else -1)
    return max(0, min(255, int(v)))


def steepness(w, h):
    """Levels per source pixel, at most."""
    return max(AMPLITUDE * 0.5 * 2 * math.pi * 2.5 / w + 30.0 / w, AMPLITUDE * 0.5 * 2 * math.pi * 1.75 / h)


def tolerance(sw, sh, dw, dh, five_bit):
    g = steepness(sw, sh)
    worst = 0
    for s, d in ((sw, dw), (sh, dh)):
        r = s / d
        worst = max(worst, math.ceil(g * (abs(r - 1) / 2 + max(r, 1 / r) / 2 + 1)) + 3)
    return worst + (16 if five_bit else 0)


def bgra_frame(w, h):
    out = bytearray(4 * w * h)
    i = 0
    for y in range(h):
        for x in range(w):
            out[i:i + 4] = bytes((wave(x, y, w, h, 0), wave(x, y, w, h, 1), wave(x, y, w, h, 2), wave(x, y, w, h, 3)))
            i += 4
    return bytes(out)


def ffmpeg(data, w, h, pix_fmt, dw, dh, in_fmt=None, out_fmt=None):
    command = ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", in_fmt or pix_fmt, "-s", "%dx%d" % (w, h),
               "-i", "-", "-vf", "scale=%d:%d:flags=bilinear" % (dw, dh), "-pix_fmt", out_fmt or pix_fmt,
               "-f", "rawvideo", "-"]
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def convert(data, w, h, source, target):
    command = ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", source, "-s", "%dx%d" % (w, h), "-i", "-",
               "-sws_flags", "neighbor+full_chroma_int+accurate_rnd", "-pix_fmt", target, "-f", "rawvideo", "-"]
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def samples(data, pix_fmt):
    """8-bit samples; 16-bit pixels widened by bit replication."""
    if pix_fmt in ("rgb565le", "rgb555le"):
        out = []
        for i in range(0, len(data), 2):
            v = data[i] | (data[i + 1] << 8)
            if pix_fmt == "rgb565le":
                fields = ((v >> 11) & 31, 5), ((v >> 5) & 63, 6), (v & 31, 5)
            else:
                fields = ((v >> 10) & 31, 5), ((v >> 5) & 31, 5), (v & 31, 5)
            for f, bits in fields:
                out.append((f << (8 - bits)) | (f >> (2 * bits - 8)))
        return out
    return list(data)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


jobs, checks = [], []
for (sw, sh), (dw, dh) in SIZES:
    frame = bgra_frame(sw, sh)
    for name, (fmt, pix, _, five) in PACKED.items():
        data = frame if pix == "bgra" else convert(frame, sw, sh, "bgra", pix)
        checks.append(("%s %dx%d->%dx%d" % (name, sw, sh, dw, dh), fmt, sw, sh, dw, dh, data,
                       ffmpeg(data, sw, sh, pix, dw, dh), pix, tolerance(sw, sh, dw, dh, five)))
    if sw % 2 == 0 and sh % 2 == 0 and dw % 2 == 0 and dh % 2 == 0:
        for name, (fmt, pix) in PLANAR.items():
            data = convert(frame, sw, sh, "bgra", pix)
            tol = tolerance(sw, sh, dw, dh, False)
            checks.append(("%s %dx%d->%dx%d" % (name, sw, sh, dw, dh), fmt, sw, sh, dw, dh, data,
                           ffmpeg(data, sw, sh, pix, dw, dh), pix, tol))

arguments = []
for n, (label, fmt, sw, sh, dw, dh, data, theirs, pix, tol) in enumerate(checks):
    src = os.path.join(workdir, "frame-scale-in-%d.raw" % n)
    dst = os.path.join(workdir, "frame-scale-out-%d.raw" % n)
    with open(src, "wb") as f:
        f.write(data)
    if os.path.exists(dst):
        os.remove(dst)
    arguments += [windows_path(src), str(sw), str(sh), str(fmt), str(dw), str(dh), windows_path(dst)]
run = subprocess.run([wine_run, tool] + arguments, capture_output=True, text=True)
if run.returncode != 0:
    print("frame_scale failed:", run.stderr[-2000:])
    sys.exit(1)

failures = []
for n, (label, fmt, sw, sh, dw, dh, data, theirs, pix, tol) in enumerate(checks):
    with open(os.path.join(workdir, "frame-scale-out-%d.raw" % n), "rb") as f:
        ours = f.read()
    if len(ours) != len(theirs):
        failures.append("%s: %d bytes, ffmpeg %d" % (label, len(ours), len(theirs)))
        continue
    a, b = samples(ours, pix), samples(theirs, pix)
    diffs = [abs(x - y) for x, y in zip(a, b)]
    worst, mean = max(diffs), sum(diffs) / len(diffs)
    status = "ok" if worst <= tol and mean <= tol / 4 else "FAIL"
    print("%-34s max %3d mean %5.2f (bound %d, mean bound %.1f) %s" % (label, worst, mean, tol, tol / 4, status))
    if status != "ok":
        failures.append(label)
if failures:
    print("failed:", ", ".join(failures))
    sys.exit(1)
print("all %d scales within bounds" % len(checks))
