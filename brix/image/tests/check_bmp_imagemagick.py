#!/usr/bin/env python3
"""Checks the BMP codec and the GDI+ bridge (bmp_probe under Wine) against
ImageMagick, both ways:
- BMP files we write in each pixel format are read by ImageMagick: identify
  -verbose gives the size, depth, header version, alpha and compression we
  wrote, and the pixels it reads are ours (compare -metric AE for the 24- and
  32-bit files; the RGB565 file's channels must each be a 5-6-5 level and the
  nearest one to ours);
- PNG (with alpha, and with a palette), TIFF and JPEG files we write through
  GDI+ are read by ImageMagick with our pixels (JPEG within a few levels);
- the bitmaps, PNG, JPEG and TIFF files ImageMagick made (tests/data/bmp and
  tests/data/gdiplus) are read by us with the pixels it reports
  (convert FILE rgba:-), exactly for lossless files and within a few levels
  where the two read through different decoders (JPEG, 16-bit samples)."""
import os
import struct
import subprocess
import sys

data, wine_run, tool, workdir = sys.argv[1:5]
os.makedirs(workdir, exist_ok=True)
failures = []

BGRA32, BGR24, RGB565 = 0, 1, 2


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def probe_batch(jobs):
    """Runs bmp_probe once over a list of jobs (Wine takes seconds to start);
    for each job its exit code and printed words."""
    path = os.path.join(workdir, "bmp-jobs.txt")
    with open(path, "w") as f:
        for job in jobs:
            f.write("\t".join(job) + "\n")
    run = subprocess.run([wine_run, tool, "batch", windows_path(path)], capture_output=True, text=True)
    lines = run.stdout.splitlines()
    if run.returncode != 0 or len(lines) != len(jobs):
        failures.append("bmp_probe batch failed (%d): %s" % (run.returncode, run.stderr.strip()[-400:]))
        return [(2, [])] * len(jobs)
    results = []
    for line in lines:
        words = line.split()
        results.append((int(words[-1]), words[:-1]))
    return results


def picture(width, height):
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes(((x * 37 + y) & 255, (y * 53 + 7 * x) & 255, (x * y * 11 + 3) & 255,
                          255 - ((x + y) % 4) * 60))
    return bytes(out)


def verbose(path):
    text = subprocess.run(["identify", "-verbose", path], check=True, capture_output=True, text=True).stdout
    fields = {}
    for line in text.splitlines():
        if line.startswith("  ") and not line.startswith("    ") and ":" in line:
            key, _, value = line.strip().partition(":")
            fields.setdefault(key, value.strip())
    return fields


def magick_rgba(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


def written_files(fmt, width, height):
    tag = "%d-%dx%d" % (fmt, width, height)
    return os.path.join(workdir, "bmp-in-%s.raw" % tag), os.path.join(workdir, "bmp-out-%s.bmp" % tag)


def write_job(fmt, width, height):
    raw, bmp = written_files(fmt, width, height)
    with open(raw, "wb") as f:
        f.write(picture(width, height))
    return ["write", str(fmt), windows_path(raw), str(width), str(height), windows_path(bmp)]


def check_written(fmt, width, height, code):
    label = "written %s %dx%d" % ({BGRA32: "BGRA32", BGR24: "BGR24", RGB565: "RGB565"}[fmt], width, height)
    raw, bmp = written_files(fmt, width, height)
    pixels = picture(width, height)
    if code != 0:
        failures.append("%s: bmp_probe failed (%d)" % (label, code))
        return
    head = open(bmp, "rb").read(54)
    bits, compression = struct.unpack("<HI", head[28:34])
    want_bits, want_compression = {BGRA32: (32, 3), BGR24: (24, 0), RGB565: (16, 3)}[fmt]
    if (bits, compression) != (want_bits, want_compression):
        failures.append("%s: header says %d bits, compression %d" % (label, bits, compression))
    info = verbose(bmp)
    want = {
        "Geometry": "%dx%d+0+0" % (width, height),
        "Format": "BMP (Microsoft Windows bitmap image)" if fmt == BGRA32 else
                  "BMP3 (Microsoft Windows bitmap image (V3))",
        "Compression": "None" if fmt == BGR24 else "Undefined",  # ImageMagick's name for bit fields
        "Resolution": "28.35x28.35",
    }
    if not info.get("Depth", "").startswith("8"):  # "8/1-bit" when one bit would hold the pixels
        failures.append("%s: identify says depth %r" % (label, info.get("Depth")))
    for key, value in want.items():
        if info.get(key) != value:
            failures.append("%s: identify says %s: %r, expected %r" % (label, key, info.get(key), value))
    has_alpha = info.get("Type", "").endswith("Alpha")
    if has_alpha != (fmt == BGRA32):
        failures.append("%s: identify type %r" % (label, info.get("Type")))
    theirs = magick_rgba(bmp)
    if len(theirs) != 4 * width * height:
        failures.append("%s: ImageMagick read %d bytes" % (label, len(theirs)))
        return
    if fmt == RGB565:
        # Each channel ImageMagick reads is our 5- or 6-bit value widened to
        # 8 bits (rounded either way): the file holds 5-6-5 pixels.
        for i in range(width * height):
            b, g, r = pixels[4 * i:4 * i + 3]
            got = theirs[4 * i:4 * i + 4]
            for value, bits, level in ((r >> 3, 5, got[0]), (g >> 2, 6, got[1]), (b >> 3, 5, got[2])):
                exact = value * 255.0 / ((1 << bits) - 1)
                if abs(level - exact) >= 1:
                    failures.append("%s: pixel %d reads as %s, not the 5-6-5 levels of ours" % (label, i, tuple(got)))
                    return
            if got[3] != 255:
                failures.append("%s: pixel %d has alpha %d" % (label, i, got[3]))
                return
        print("%s: ImageMagick reads 16-bit 5-6-5 pixels" % label)
        return
    # compare -metric AE against the picture as ImageMagick sees raw BGRA.
    ref = os.path.join(workdir, "bmp-ref-%d.png" % fmt)
    src = ["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:" + raw]
    if fmt == BGR24:
        src += ["-alpha", "off"]
    subprocess.run(src + [ref], check=True)
    run = subprocess.run(["compare", "-metric", "AE", bmp, ref, "null:"], capture_output=True, text=True)
    differing = run.stderr.strip()
    if differing != "0":
        failures.append("%s: compare finds %s differing pixels" % (label, differing))
    else:
        print("%s: identify and compare agree" % label)


FEW = [(0, 0, 255), (0, 255, 0), (255, 0, 0), (255, 255, 255), (48, 32, 16)]  # B, G, R


def gdi_picture(kind, width, height):
    if kind == "alpha":
        return picture(width, height)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            if kind == "few":
                out += bytes(FEW[(x + y) % 5]) + b"\xff"
            else:
                out += bytes((128, y * 255 // (height - 1), x * 255 // (width - 1), 255))
    return bytes(out)


# (encoder, indexed format, picture, extension)
GDI_WRITES = [("PNG", "0", "alpha", "png"), ("PNG", "0x30803", "few", "png"), ("PNG", "0x30402", "few", "png"),
              ("TIFF", "0", "alpha", "tif"), ("JPEG", "0", "smooth", "jpg")]


def gdi_files(encoder, indexed, kind, ext):
    tag = "%s-%s-%s" % (encoder, indexed, kind)
    return os.path.join(workdir, "gdi-in-%s.raw" % tag), os.path.join(workdir, "gdi-out-%s.%s" % (tag, ext))


def gdi_write_job(encoder, indexed, kind, ext):
    raw, out = gdi_files(encoder, indexed, kind, ext)
    with open(raw, "wb") as f:
        f.write(gdi_picture(kind, 33, 17))
    return ["gdiwrite", encoder, indexed, windows_path(raw), "33", "17", windows_path(out)]


def check_gdi_written(encoder, indexed, kind, ext, code):
    label = "written %s %s %s" % (encoder, indexed, kind)
    raw, out = gdi_files(encoder, indexed, kind, ext)
    if code != 0:
        failures.append("%s: bmp_probe failed (%d)" % (label, code))
        return
    text = subprocess.run(["identify", "-verbose", out], check=True, capture_output=True, text=True).stdout
    if "Geometry: 33x17+0+0" not in text:
        failures.append("%s: identify gives no 33x17 geometry" % label)
    if indexed != "0" and "png:IHDR.color_type: 3 (Indexed)" not in text:
        failures.append("%s: ImageMagick finds no palette PNG" % label)
    ours = bgra_to_rgba(open(raw, "rb").read())
    theirs = magick_rgba(out)
    if len(theirs) != len(ours):
        failures.append("%s: ImageMagick read %d bytes" % (label, len(theirs)))
        return
    diffs = [abs(a - b) for a, b in zip(ours, theirs)]
    worst, mean = max(diffs), sum(diffs) / len(diffs)
    # The JPEG is written at quality 100: the 4:2:0 chroma and the rounding
    # of the colour conversions are all that is left of its error.
    limit = (12, 1.0) if encoder == "JPEG" else (0, 0.0)
    if worst > limit[0] or mean > limit[1]:
        failures.append("%s: pixels differ by up to %d, %.2f on average" % (label, worst, mean))
    else:
        print("%s: ImageMagick reads our pixels (largest difference %d, mean %.2f)" % (label, worst, mean))


def bgra_to_rgba(raw):
    out = bytearray(len(raw))
    out[0::4], out[1::4], out[2::4], out[3::4] = raw[2::4], raw[1::4], raw[0::4], raw[3::4]
    return bytes(out)


def compare_read(label, ours, theirs, tolerance, opaque):
    if len(ours) != len(theirs):
        failures.append("%s: %d bytes ours, %d ImageMagick's" % (label, len(ours), len(theirs)))
        return
    worst = 0
    for i in range(len(ours)):
        if opaque and i % 4 == 3:
            continue
        worst = max(worst, abs(ours[i] - theirs[i]))
    if worst > tolerance:
        failures.append("%s: pixels differ by up to %d levels (at most %d)" % (label, worst, tolerance))
    else:
        print("%s: same pixels as ImageMagick (largest difference %d)" % (label, worst))


def read_files(folder, name):
    return os.path.join(data, folder, name), os.path.join(workdir, "bmp-read-%s-%s.raw" % (folder, name))


def read_job(folder, name, mode):
    path, out = read_files(folder, name)
    return [mode, windows_path(path), windows_path(out)]


def check_read(folder, name, result, tolerance=0, opaque=False):
    label = "read %s/%s" % (folder, name)
    path, out = read_files(folder, name)
    code, words = result
    if code != 0:
        failures.append("%s: bmp_probe failed (%d)" % (label, code))
        return
    ours = bgra_to_rgba(open(out, "rb").read())
    width, height = int(words[0]), int(words[1])
    frames = int(subprocess.run(["identify", "-format", "%n\n", path], check=True, capture_output=True,
                                text=True).stdout.split()[0])
    if frames == 1:
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                              text=True).stdout.split()
        if (width, height) != (int(size[0]), int(size[1])):
            failures.append("%s: %dx%d, ImageMagick %sx%s" % (label, width, height, size[0], size[1]))
            return
        compare_read(label, ours, magick_rgba(path), tolerance, opaque)
        return
    # Pages stacked top to bottom, each left-aligned on transparent black.
    top = 0
    for page in range(frames):
        spec = "%s[%d]" % (path, page)
        pw, ph = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", spec], check=True,
                                                 capture_output=True, text=True).stdout.split())
        theirs = magick_rgba(spec)
        mine = bytearray()
        for y in range(top, top + ph):
            row = ours[4 * width * y:4 * width * (y + 1)]
            mine += row[:4 * pw]
            # Colour bytes 0 there; alpha 0, or 255 in an image without alpha.
            rest = row[4 * pw:]
            if any(rest[i] for i in range(len(rest)) if i % 4 != 3) or len(set(rest[3::4])) > 1:
                failures.append("%s: page %d has pixels right of its width" % (label, page))
                return
        compare_read("%s page %d" % (label, page), bytes(mine), theirs, tolerance, opaque)
        top += ph
    if top != height:
        failures.append("%s: %d rows, pages have %d" % (label, height, top))


sizes = [(fmt, width, height) for fmt in (BGRA32, BGR24, RGB565) for width, height in ((33, 17), (1, 1), (7, 3))]
# ImageMagick widens 5-bit samples with its own rounding: a level either way.
bitmaps = [(name, 1 if "16" in name or "555" in name else 0, False)
           for name in sorted(os.listdir(os.path.join(data, "bmp"))) if name.endswith(".bmp")]
gdiplus = [("png-indexed1.png", 0, False), ("png-indexed8.png", 0, False), ("png-grey.png", 0, False),
           ("png-16.png", 1, False), ("png-64.png", 1, False), ("png-alpha.png", 0, False), ("png-phys.png", 0, False),
           ("jpeg-grey.jpg", 1, True), ("jpeg-cmyk.jpg", 2, True), ("tiff-pages.tif", 0, False)]
jobs = [write_job(*size) for size in sizes]
jobs += [gdi_write_job(*w) for w in GDI_WRITES]
jobs += [read_job("bmp", name, "read") for name, _, _ in bitmaps]
jobs += [read_job("gdiplus", name, "gdiplus") for name, _, _ in gdiplus]
results = probe_batch(jobs)
for size, (code, _) in zip(sizes, results):
    check_written(*size, code)
results = results[len(sizes):]
for w, (code, _) in zip(GDI_WRITES, results):
    check_gdi_written(*w, code)
results = results[len(GDI_WRITES):]
for (name, tolerance, opaque), result in zip(bitmaps, results):
    check_read("bmp", name, result, tolerance, opaque)
results = results[len(bitmaps):]
for (name, tolerance, opaque), result in zip(gdiplus, results):
    check_read("gdiplus", name, result, tolerance, opaque)

for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
