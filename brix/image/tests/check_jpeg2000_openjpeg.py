#!/usr/bin/env python3
"""JPEG 2000 files against OpenJPEG's own programs, and the SVG wrapper
against xmllint:
- pictures drawn here as 8-bit and 16-bit PPM and PGM files are compressed
  by opj_compress (lossless) and read by the front end (image_codec_probe under
  Wine): 8-bit samples exactly, 16-bit ones scaled to 8 bits with rounding;
- pictures the front end writes losslessly (with and without alpha) are
  described by opj_dump as JP2 files of 8-bit unsigned sRGB components and
  decoded by opj_decompress to the same pixels; a lossy save at quality 100
  (40 dB asked) decodes at 37 dB or better;
- an SVG the front end writes is well-formed for xmllint, names a canvas and
  one image of the picture's size, and its embedded PNG, decoded here with
  Python's own modules, holds the picture.
"""
import base64
import math
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from png_rows import read_png  # noqa: E402

wine_run, tool, workdir = sys.argv[1:4]
workdir = os.path.join(workdir, "jpeg2000_check")
os.makedirs(workdir, exist_ok=True)
failures = []
W, H = 23, 17


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)


def probe(*args):
    return run([wine_run, tool] + [windows_path(a) if a.startswith("/") else a for a in args])


def drawn(x, y):
    """The picture as (r, g, b, a)."""
    return ((x * 11 + 3) % 256, (y * 15 + 40) % 256, (x * y * 7 + 90) % 256, (x * 9 + y * 5 + 20) % 256)


def to8(v16):
    return (v16 * 255 + 32767) // 65535


def compare(label, got, expected, least_psnr=None):
    """Exact, or (lossy) at least the given PSNR in dB."""
    if len(got) != len(expected):
        failures.append("%s: %d bytes, expected %d" % (label, len(got), len(expected)))
        return
    if least_psnr is None:
        worst = max(abs(a - b) for a, b in zip(got, expected))
        if worst:
            failures.append("%s: pixels differ (largest difference %d)" % (label, worst))
        return
    mse = sum((a - b) ** 2 for a, b in zip(got, expected)) / len(got)
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    if psnr < least_psnr:
        failures.append("%s: PSNR %.1f dB, expected at least %.1f" % (label, psnr, least_psnr))


def read_back(label, path, width, height, depth):
    raw = os.path.join(workdir, "read.raw")
    r = probe("read", path, raw)
    if r.returncode != 0:
        failures.append("%s: the front end refused the file: %s" % (label, r.stderr.decode(errors="replace")[-300:]))
        return None
    fields = r.stdout.decode().split()
    if fields != [str(width), str(height), str(depth)]:
        failures.append("%s: read as %s, expected %dx%d at %d bits" % (label, fields, width, height, depth))
        return None
    return open(raw, "rb").read()


# --- files of opj_compress, read by the front end --------------------------
def netpbm(path, magic, maxval, samples):
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n%d\n" % (magic, W, H, maxval))
        f.write(struct.pack(">%d%s" % (len(samples), "B" if maxval < 256 else "H"), *samples))


cases = [
    ("8-bit RGB", b"P6", 255, lambda x, y: [v for v in drawn(x, y)[:3]], lambda v: v),
    ("16-bit RGB", b"P6", 65535, lambda x, y: [v * 257 + x * 3 for v in drawn(x, y)[:3]], to8),
    ("8-bit grey", b"P5", 255, lambda x, y: [drawn(x, y)[0]], lambda v: v),
    ("16-bit grey", b"P5", 65535, lambda x, y: [drawn(x, y)[1] * 250 + y], to8),
]
for label, magic, maxval, sample, scale in cases:
    source = os.path.join(workdir, "source" + (".ppm" if magic == b"P6" else ".pgm"))
    samples = [s for y in range(H) for x in range(W) for s in sample(x, y)]
    netpbm(source, magic, maxval, samples)
    jp2 = os.path.join(workdir, "opj.jp2")
    r = run(["opj_compress", "-n", "3", "-i", source, "-o", jp2])
    if r.returncode != 0:
        failures.append("%s: opj_compress failed: %s" % (label, r.stdout.decode(errors="replace")[-300:]))
        continue
    bgra = read_back(label + " of opj_compress", jp2, W, H, 24 if magic == b"P6" else 8)
    if bgra is None:
        continue
    expected = []
    per = 3 if magic == b"P6" else 1
    for i in range(W * H):
        s = [scale(v) for v in samples[i * per:(i + 1) * per]]
        r_, g_, b_ = (s * 3)[:3] if per == 1 else s
        expected += [b_, g_, r_, 255]
    compare(label + " of opj_compress", bgra, bytes(expected))

# --- files the front end writes, read by OpenJPEG ---------------------------
for alpha in (False, True):
    channels = 4 if alpha else 3
    raw = os.path.join(workdir, "picture.raw")
    with open(raw, "wb") as f:
        for y in range(H):
            for x in range(W):
                r_, g_, b_, a_ = drawn(x, y)
                f.write(bytes([b_, g_, r_, a_][:channels]))
    # Quality 100 asks the encoder for 40 dB.
    for mode, quality, least_psnr in ((0, 0, None), (1, 100, 37.0)):
        label = "written %s, mode %d" % ("with alpha" if alpha else "opaque", mode)
        jp2 = os.path.join(workdir, "ours.jp2")
        r = probe("write", raw, str(W), str(H), str(channels), jp2, str(mode), str(quality))
        if r.returncode != 0:
            failures.append("%s: the front end did not write it" % label)
            continue
        dump = run(["opj_dump", "-i", jp2]).stdout.decode(errors="replace")
        if "numcomps=%d" % channels not in dump or "prec=8" not in dump or "sgnd=0" not in dump:
            failures.append("%s: opj_dump does not show %d unsigned 8-bit components" % (label, channels))
        png = os.path.join(workdir, "ours.png")
        r = run(["opj_decompress", "-i", jp2, "-o", png])
        if r.returncode != 0 or not os.path.exists(png):
            failures.append("%s: opj_decompress failed" % label)
            continue
        width, height, got_channels, rows = read_png(open(png, "rb").read())
        if (width, height, got_channels) != (W, H, channels):
            failures.append("%s: opj_decompress gave %dx%d with %d channels" % (label, width, height, got_channels))
            continue
        expected = bytes(v for y in range(H) for x in range(W) for v in drawn(x, y)[:channels])
        compare(label + " via opj_decompress", b"".join(rows), expected, least_psnr)
        os.remove(png)

# --- the SVG wrapper ----------------------------------------------------------
raw = os.path.join(workdir, "picture.raw")
with open(raw, "wb") as f:
    for y in range(H):
        for x in range(W):
            r_, g_, b_, a_ = drawn(x, y)
            f.write(bytes([b_, g_, r_, a_]))
svg = os.path.join(workdir, "ours.svg")
if probe("write", raw, str(W), str(H), "4", svg).returncode != 0:
    failures.append("svg: the front end did not write it")
else:
    lint = run(["xmllint", "--noout", svg])
    if lint.returncode != 0:
        failures.append("svg: xmllint: %s" % lint.stderr.decode(errors="replace")[-300:])
    ns = {"s": "http://www.w3.org/2000/svg"}
    root = ET.parse(svg).getroot()
    images = root.findall(".//s:image", ns)
    href = images[0].get("{http://www.w3.org/1999/xlink}href", "") if len(images) == 1 else ""
    if root.get("width") != str(W) or root.get("height") != str(H) or len(images) != 1 or \
            images[0].get("width") != str(W) or images[0].get("height") != str(H) or \
            not href.startswith("data:image/png;base64,"):
        failures.append("svg: not a %dx%d canvas with one image of its size holding a PNG" % (W, H))
    else:
        width, height, channels, rows = read_png(base64.b64decode(href.split(",", 1)[1], validate=True))
        if (width, height, channels) != (W, H, 4):
            failures.append("svg: embedded PNG is %dx%d with %d channels" % (width, height, channels))
        else:
            expected = bytes(v for y in range(H) for x in range(W) for v in drawn(x, y))
            compare("svg embedded PNG", b"".join(rows), expected)

for failure in failures:
    print("FAIL", failure)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
