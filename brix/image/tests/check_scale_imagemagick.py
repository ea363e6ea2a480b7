#!/usr/bin/env python3
"""Scales raw frames with the image library (image_scale under Wine) and with
ImageMagick, and compares the two.

The filters are matched one for one:
- bicubic: ImageMagick's -resize with the Catrom filter, the Catmull-Rom
  cubic (B = 0, C = 0.5) whose support, like ours, widens by the shrink
  factor. ImageMagick drops the taps that fall outside the picture and
  renormalises, where the library mirrors the picture at its edges, so only
  output pixels whose taps all lie inside the source are compared.
- bilinear: -interpolative-resize with -interpolate Bilinear, the plain
  2 x 2 interpolation at each output pixel's centre without a prefilter; at
  the edges ImageMagick's default virtual pixels repeat the edge pixel,
  which for two taps is what mirroring gives, so every pixel is compared.
- nearest: -resize with the Point filter, which takes the source pixel whose
  centre is nearest to the output pixel's, (int)((i + 0.5) x scale) as the
  library does: no difference allowed. (This version's -sample takes
  (int)(i x scale), without the half pixel.)

Both weight colours by alpha. The library keeps its sums in floats and
rounds once; ImageMagick (Q16) rounds the intermediate pass to 16 bits and
the result to 8, so an opaque sample may differ by one level. Where the
library's result has low alpha the colour is a premultiplied sum divided by a
small alpha, which magnifies those roundings: colour is compared where alpha
is at least 64 (to two levels), alpha everywhere (one level). The test
pictures stay inside 40..215 so that no cubic overshoot reaches 0 or 255,
where ImageMagick would clip its intermediate pass and the library would not;
the picture with fully transparent holes is therefore only scaled with the
two methods that cannot overshoot.
"""
import math
import os
import random
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

# name: (library format, ImageMagick raw format, bytes per pixel)
FORMATS = {
    "bgra": (0, "bgra", 4),
    "bgr24": (1, "bgr", 3),
    "rgba": (5, "rgba", 4),
    "rgb24": (6, "rgb", 3),
}
METHODS = {
    "nearest": (0, ["-filter", "Point", "-resize"]),
    "bilinear": (1, ["-interpolate", "Bilinear", "-interpolative-resize"]),
    "bicubic": (2, ["-filter", "Catrom", "-resize"]),
}
SIZES = [((96, 72), (64, 48)), ((40, 30), (100, 75)), ((90, 40), (37, 55))]
failures = []
jobs = []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def picture(width, height, kind, seed):
    """BGRA bytes: a smooth picture, per-pixel noise, or smooth colours over
    an alpha that ramps and has faint ("alpha") or fully transparent
    ("holes") patches."""
    rnd = random.Random(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            if kind == "noisy":
                b, g, r = (rnd.randint(40, 215) for _ in range(3))
            else:
                b = 128 + 87 * math.sin(x * 0.21 + y * 0.05)
                g = 128 + 87 * math.cos(x * 0.07 - y * 0.17)
                r = 40 + 175 * (x + y) / (width + height)
                b, g, r = int(b), int(g), int(r)
            a = 255
            if kind in ("alpha", "holes"):
                a = 40 + 145 * x // width + 30 * (y % 3)
                if (x // 8 + y // 8) % 5 == 0:
                    a = 0 if kind == "holes" else 40
            out += bytes((b, g, r, a))
    return bytes(out)


def repack(bgra, name):
    out = bytearray()
    for i in range(0, len(bgra), 4):
        b, g, r, a = bgra[i:i + 4]
        out += bytes({"bgra": (b, g, r, a), "bgr24": (b, g, r), "rgba": (r, g, b, a),
                      "rgb24": (r, g, b)}[name])
    return bytes(out)


def imagemagick(data, width, height, raw, new_width, new_height, option):
    command = (["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "%s:-" % raw] + option +
               ["%dx%d!" % (new_width, new_height), "-depth", "8", "%s:-" % raw])
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def inside(i, source_size, new_size, method):
    """Whether output sample i reads only source samples inside the picture."""
    if method != "bicubic":
        return True
    scale = source_size / new_size
    radius = 2.0 * max(1.0, scale)
    centre = (i + 0.5) * scale
    return math.ceil(centre - radius - 0.5) >= 0 and math.floor(centre + radius - 0.5) <= source_size - 1


def queue(label, data, size, new_size, library_format, method, theirs, step, has_alpha):
    n = len(jobs)
    src = os.path.join(workdir, "scale-in-%d.raw" % n)
    dst = os.path.join(workdir, "scale-out-%d.raw" % n)
    with open(src, "wb") as f:
        f.write(data)
    if os.path.exists(dst):
        os.remove(dst)
    arguments = [windows_path(src), str(size[0]), str(size[1]), str(library_format), str(new_size[0]),
                 str(new_size[1]), str(METHODS[method][0]), windows_path(dst)]
    jobs.append((arguments, dst, label, theirs, size, new_size, method, step, has_alpha))


def compare(label, ours, theirs, size, new_size, method, step, has_alpha):
    if len(ours) != len(theirs):
        failures.append("%s: %d bytes, ImageMagick %d" % (label, len(ours), len(theirs)))
        return
    exact = method == "nearest"
    worst_colour = worst_alpha = 0
    compared = 0
    for y in range(new_size[1]):
        if not inside(y, size[1], new_size[1], method):
            continue
        for x in range(new_size[0]):
            if not inside(x, size[0], new_size[0], method):
                continue
            i = (y * new_size[0] + x) * step
            compared += 1
            if has_alpha:
                diff = abs(ours[i + 3] - theirs[i + 3])
                worst_alpha = max(worst_alpha, diff)
                if diff > (0 if exact else 1):
                    failures.append("%s: alpha at (%d, %d) is %d, ImageMagick %d" %
                                    (label, x, y, ours[i + 3], theirs[i + 3]))
                    return
                if ours[i + 3] < 64:
                    continue
            limit = 0 if exact else (2 if has_alpha else 1)
            for c in range(min(step, 3)):
                diff = abs(ours[i + c] - theirs[i + c])
                worst_colour = max(worst_colour, diff)
                if diff > limit:
                    failures.append("%s: channel %d at (%d, %d) is %d, ImageMagick %d" %
                                    (label, c, x, y, ours[i + c], theirs[i + c]))
                    return
    if compared == 0:
        failures.append("%s: no pixel compared" % label)
        return
    print("%-40s %5d pixels, largest differences colour %d alpha %d" %
          (label, compared, worst_colour, worst_alpha))


for size, new_size in SIZES:
    for kind in ("smooth", "noisy", "alpha", "holes"):
        bgra = picture(size[0], size[1], kind, seed=size[0] + len(kind))
        for name, (library_format, raw, step) in FORMATS.items():
            has_alpha = step == 4
            if kind in ("alpha", "holes") and not has_alpha:
                continue
            data = repack(bgra, name)
            for method, (_, option) in METHODS.items():
                if kind == "holes" and method == "bicubic":
                    continue
                label = "%dx%d->%dx%d %s %s %s" % (size + new_size + (kind, name, method))
                theirs = imagemagick(data, size[0], size[1], raw, new_size[0], new_size[1], option)
                queue(label, data, size, new_size, library_format, method, theirs, step, has_alpha)

    # Planar I420: the luma plane is scaled on its own, like a grey picture.
    bgra = picture(size[0], size[1], "noisy", seed=99)
    luma = bytes(bgra[i + 1] for i in range(0, len(bgra), 4))
    chroma = bytes([128]) * (((size[0] + 1) // 2) * ((size[1] + 1) // 2) * 2)
    for method in ("bilinear", "bicubic"):
        theirs = imagemagick(luma, size[0], size[1], "gray", new_size[0], new_size[1], METHODS[method][1])
        label = "%dx%d->%dx%d i420 luma %s" % (size + new_size + (method,))
        queue(label, luma + chroma, size, new_size, 8, method, theirs, 1, False)

subprocess.run([wine_run, tool] + [a for job in jobs for a in job[0]], check=True)
for arguments, output, label, theirs, size, new_size, method, step, has_alpha in jobs:
    with open(output, "rb") as f:
        ours = f.read()
    if not arguments[3] in ("0", "1", "5", "6"):
        ours = ours[:len(theirs)]  # the luma plane
    compare(label, ours, theirs, size, new_size, method, step, has_alpha)

if failures:
    for failure in failures:
        print("FAIL", failure)
    sys.exit(1)
print("all scaled frames agree with ImageMagick")
