#!/usr/bin/env python3
"""Checks the PCX, PSD, Sun raster, TGA, WBMP and Netpbm codecs against
ImageMagick, netpbm and psd-tools.

Files we write (raster_probe write under Wine) must be taken by `identify`
and, per format, by netpbm (`pnmfile`, `pcxtoppm`, `rasttopnm`, `tgatoppm`,
`wbmptopbm`) or psd-tools, with exactly the pixels we wrote (`compare
-metric AE` against the source picture where ImageMagick reads the format);
grey TGA pixels with alpha, which neither ImageMagick nor netpbm reads, go to
Pillow.

Files they write (the checked-in ones and more made here) must decode
(raster_probe read) to the pixels ImageMagick reports (`convert x[0]
-auto-orient rgba:-`), netpbm's own readers for its files, or psd-tools
for its own files.

Usage: check_raster_tools.py WINE_RUN PROBE WORKDIR FIXTURES"""
import os
import subprocess
import sys

wine_run, probe, workdir, fixtures = sys.argv[1:5]
workdir = os.path.join(workdir, "raster_tools")
os.makedirs(workdir, exist_ok=True)
failures = []
# psd-tools is a Debian package for the system's own Python.
SYSTEM_PYTHON = "/usr/bin/python3"


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def path(name):
    return os.path.join(workdir, name)


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


# --- pictures (RGBA) -------------------------------------------------------------

def picture(width, height, rule):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data += bytes(rule(x, y))
    return width, height, bytes(data)


PICTURES = {
    "colours": picture(29, 11, lambda x, y: (x * 9 % 256, y * 23 % 256, (x + y) * 5 % 256, 255)),
    "few": picture(23, 9, lambda x, y: [(200, 30, 30, 255), (30, 200, 30, 255), (30, 30, 200, 255),
                                        (250, 250, 250, 255), (5, 5, 5, 255), (128, 64, 192, 255),
                                        (0, 128, 128, 255)][(x // 3 + y) % 7]),
    "grey": picture(17, 6, lambda x, y: (x * 15, x * 15, x * 15, 255)),
    "mono": picture(21, 5, lambda x, y: (255, 255, 255, 255) if (x * y + x // 2) % 3 else (0, 0, 0, 255)),
    "alpha": picture(19, 7, lambda x, y: (x * 13, y * 36, 90, min(255, x * 14 + y * 9))),
    "greyalpha": picture(16, 5, lambda x, y: (x * 16, x * 16, x * 16, y * 60)),
}


def save_raw(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def raw_to_png(name, png):
    width, height, data = PICTURES[name]
    raw = save_raw(name + ".rgba", data)
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgba:" + raw, png], check=True)
    return png


def magick_rgba(image, orient=True):
    result = run(["convert", image + "[0]"] + (["-auto-orient"] if orient else []) +
                 ["-colorspace", "sRGB", "-depth", "8", "rgba:-"])
    check(result.returncode == 0, "%s: ImageMagick cannot read it: %r" % (image, result.stderr[-200:]))
    return result.stdout


def netpbm_rgba(command, image, alpha=False):
    """netpbm's reading through its converter, as RGBA; with alpha, tgatoppm
    hands the alpha out as a grey map."""
    args = list(command)
    if alpha:
        args.append("-alphaout=" + image + ".alpha.pgm")
    with open(image, "rb") as f:
        result = subprocess.run(args, stdin=f, capture_output=True)
    if not check(result.returncode == 0, "%s: %s refused it: %r" % (image, command[0], result.stderr[-200:])):
        return b""
    converted = run(["convert", "-", "-depth", "8", "rgb:-"], input=result.stdout).stdout
    opacity = run(["convert", image + ".alpha.pgm", "-depth", "8", "gray:-"]).stdout if alpha else None
    rgba = bytearray()
    for i in range(len(converted) // 3):
        rgba += converted[3 * i:3 * i + 3] + bytes((opacity[i] if alpha else 255,))
    return bytes(rgba)


def pillow_rgba(image):
    script = ("import sys\nfrom PIL import Image\n"
              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n")
    result = run([SYSTEM_PYTHON, "-c", script, image])
    check(result.returncode == 0, "%s: Pillow cannot read it: %r" % (image, result.stderr[-300:]))
    return result.stdout


def psd_tools_rgba(image, layer=False):
    """psd-tools' reading of the merged picture, or of the first layer."""
    picture = "d[0].topil()" if layer else "d.topil()"
    script = ("import sys\nfrom psd_tools import PSDImage\nd = PSDImage.open(sys.argv[1])\n"
              "assert not %s or (len(d) == 1 and d[0].name == 'Layer 0' and d[0].bbox == (0, 0) + d.size)\n"
              "sys.stdout.buffer.write(%s.convert('RGBA').tobytes())\n" % (layer, picture))
    result = run([SYSTEM_PYTHON, "-c", script, image])
    check(result.returncode == 0, "%s: psd-tools cannot read it: %r" % (image, result.stderr[-300:]))
    return result.stdout


def compare_pixels(label, expected, seen, tolerance=0, channels=(0, 1, 2, 3)):
    """RGBA bytes; the colour of a pixel expected fully transparent is not
    compared (readers are free to clear it)."""
    if not check(len(expected) == len(seen), "%s: %d bytes of pixels, expected %d" % (label, len(seen), len(expected))):
        return
    worst = 0
    for i in range(len(expected)):
        if i % 4 not in channels or (i % 4 != 3 and expected[i - i % 4 + 3] == 0):
            continue
        d = abs(expected[i] - seen[i])
        if d > worst:
            worst = d
            where = i // 4
    check(worst <= tolerance, "%s: pixel %d off by %d levels" % (label, where if worst else 0, worst))


# --- files we write ---------------------------------------------------------------

# (file name, picture, PNMType); every picture must come out exactly.
WRITTEN = [
    ("colours.pcx", "colours", 5), ("few.pcx", "few", 5), ("mono.pcx", "mono", 5),
    ("colours.psd", "colours", 5), ("alpha.psd", "alpha", 5),
    ("colours.ras", "colours", 5), ("few.ras", "few", 5), ("mono.ras", "mono", 5),
    ("colours.tga", "colours", 5), ("few.tga", "few", 5), ("grey.tga", "grey", 5), ("mono.tga", "mono", 5),
    ("alpha.tga", "alpha", 5), ("greyalpha.tga", "greyalpha", 5),
    ("mono.wbmp", "mono", 5),
    ("plain.pbm", "mono", 0), ("plain.pgm", "grey", 1), ("plain.ppm", "colours", 2),
    ("raw.pbm", "mono", 3), ("raw.pgm", "grey", 4), ("raw.ppm", "colours", 5), ("default.pnm", "few", 5),
]

NETPBM_READERS = {
    ".pcx": ["pcxtoppm"], ".ras": ["rasttopnm"], ".tga": ["tgatoppm"], ".wbmp": ["wbmptopbm"],
    ".pbm": ["pamtopnm"], ".pgm": ["pamtopnm"], ".ppm": ["pamtopnm"], ".pnm": ["pamtopnm"],
}
PNMFILE = {"plain.pbm": "PBM plain", "plain.pgm": "PGM plain", "plain.ppm": "PPM plain", "raw.pbm": "PBM raw",
           "raw.pgm": "PGM raw", "raw.ppm": "PPM raw", "default.pnm": "PPM raw"}


def write_ours():
    args = [wine_run, probe, "write"]
    for name, pic, pnm_type in WRITTEN:
        width, height, data = PICTURES[pic]
        raw = save_raw(pic + ".rgba", data)
        args += [str(pnm_type), windows(raw), str(width), str(height), windows(path(name))]
    result = run(args)
    lines = result.stdout.decode().split()
    if not check(result.returncode == 0 and len(lines) == len(WRITTEN), "raster_probe write failed: %r" %
                 result.stdout[-300:]):
        return []
    return [w for w, line in zip(WRITTEN, lines) if check(line == "ok", "%s: our writer failed" % w[0])]


def check_written(name, pic):
    file = path(name)
    width, height, data = PICTURES[pic]
    ext = os.path.splitext(name)[1]
    identify = run(["identify", "-format", "%w %h", file + "[0]"])
    check(identify.returncode == 0 and identify.stdout.decode() == "%d %d" % (width, height),
          "%s: identify sees %r" % (name, identify.stdout + identify.stderr[-200:]))
    opaque = all(data[i] == 255 for i in range(3, len(data), 4))
    # Neither ImageMagick 6.9 nor tgatoppm reads grey TGA pixels with alpha
    # (16 bits); Pillow (psd-tools' own picture library) does. ImageMagick
    # reads the merged picture of PSD files with alpha as if its colours were
    # laid over white.
    if name == "greyalpha.tga":
        compare_pixels(name + " (Pillow)", data, pillow_rgba(file))
    elif not (ext == ".psd" and not opaque):
        compare_pixels(name + " (ImageMagick)", data, magick_rgba(file))
    # Under the test runner, ImageMagick 6.9's compare now and then counts
    # differing pixels (73 in a Sun raster file, 1 or 60 in a TGA file) where
    # convert gives exactly our pixels and a verbose compare finds no
    # difference in any channel, and the same command run again counts none.
    # Sun raster and TGA files are held to convert and netpbm only.
    if opaque and ext not in (".ras", ".tga"):
        ae = run(["compare", "-metric", "AE", raw_to_png(pic, path(pic + ".png")), file + "[0]", "null:"])
        check(ae.stderr.strip() in (b"0", b"0 (0)"), "%s: compare counts %r differing pixels" % (name, ae.stderr))
    # tgatoppm takes 16-bit grey pixels for 5-5-5 colour.
    if ext in NETPBM_READERS and name != "greyalpha.tga":
        compare_pixels(name + " (netpbm)", data, netpbm_rgba(NETPBM_READERS[ext], file, alpha=not opaque))
    if name in PNMFILE:
        kind = run(["pnmfile", file]).stdout.decode()
        check(PNMFILE[name] in kind, "%s: pnmfile says %r" % (name, kind))
    if ext == ".psd":
        # The layer holds the pixels as they are; psd-tools takes the merged
        # picture's colours as laid over white, so only opaque ones compare.
        compare_pixels(name + " (psd-tools layer)", data, psd_tools_rgba(file, layer=True))
        compare_pixels(name + " (psd-tools)", data, psd_tools_rgba(file), channels=(0, 1, 2, 3) if opaque else (3,))


# --- files they write -------------------------------------------------------------

def made_here():
    made = []

    def make(name, args, stdin=None):
        out = path(name)
        if stdin is not None:
            with open(stdin, "rb") as f, open(out, "wb") as o:
                result = subprocess.run(args, stdin=f, stdout=o, stderr=subprocess.PIPE)
        else:
            result = run(args + [out])
        if check(result.returncode == 0, "making %s failed: %r" % (name, result.stderr[-200:])):
            made.append(out)

    plasma = path("plasma.ppm")
    subprocess.run(["convert", "-seed", "4", "-size", "40x30", "plasma:", plasma], check=True)
    few = path("plasma-few.ppm")
    subprocess.run(["convert", plasma, "-colors", "40", "+dither", few], check=True)
    make("m-plasma.pcx", ["convert", plasma])
    make("m-plasma-rle.tga", ["convert", plasma, "-compress", "RLE"])
    make("m-plasma-top.tga", ["convert", plasma, "-orient", "TopLeft"])
    make("m-few.tga", ["convert", few, "-type", "Palette", "-compress", "RLE"])
    make("m-plasma.ras", ["convert", plasma])
    make("m-plasma.psd", ["convert", plasma])
    make("m-plasma-16.psd", ["convert", plasma, "-depth", "16"])
    make("m-plasma.wbmp", ["convert", plasma, "-threshold", "50%"])
    make("n-plasma.pcx", ["ppmtopcx"], plasma)
    make("n-plasma-rle.ras", ["pnmtorast", "-rle"], plasma)
    make("n-plasma.tga", ["pamtotga", "-norle"], plasma)
    make("n-plasma-rle.tga", ["pamtotga"], plasma)
    make("n-plasma-plain.ppm", ["pamtopnm", "-plain"], plasma)
    return made


def psd_tools_made():
    script = ("import sys\nfrom PIL import Image\nfrom psd_tools import PSDImage\n"
              "im = Image.open(sys.argv[1])\n"
              "PSDImage.frompil(im.convert('RGBA')).save(sys.argv[2])\n"
              "PSDImage.frompil(im.convert('L')).save(sys.argv[3])\n")
    outs = [path("t-plasma-alpha.psd"), path("t-plasma-grey.psd")]
    result = run([SYSTEM_PYTHON, "-c", script, path("plasma.ppm")] + outs)
    return outs if check(result.returncode == 0, "psd-tools could not write: %r" % result.stderr[-300:]) else []


def read_ours(files):
    args = [wine_run, probe, "read"]
    outs = []
    for i, f in enumerate(files):
        outs.append(path("read-%d.rgba" % i))
        args += [windows(f), windows(outs[-1])]
    result = run(args)
    lines = result.stdout.decode().strip().splitlines()
    if not check(result.returncode == 0 and len(lines) == len(files), "raster_probe read failed: %r" %
                 result.stdout[-300:]):
        return {}
    found = {}
    for f, out, line in zip(files, outs, lines):
        if check(line != "failed", "%s: our reader refused it" % f):
            with open(out, "rb") as o:
                found[f] = o.read()
    return found


def main():
    for name, pic, _ in write_ours():
        check_written(name, pic)
    theirs = [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures)) if not n.endswith(".md")]
    theirs += made_here() + psd_tools_made()
    ours = read_ours(theirs)
    for f in theirs:
        if f not in ours:
            continue
        base = os.path.basename(f)
        ext = os.path.splitext(base)[1]
        if base in ("pt-alpha.psd", "im-alpha.psd"):
            # Both hold the pixels of alpha.pam as they are, which psd-tools
            # and ImageMagick take as laid over white on reading: im-alpha.tga
            # holds the same pixels, in ImageMagick's row order for its own file.
            expected = magick_rgba(os.path.join(fixtures, "im-alpha.tga"), orient=base == "pt-alpha.psd")
        elif base.startswith(("pt-", "t-")):
            expected = psd_tools_rgba(f)
        elif base.startswith(("nb-", "n-")) and ext in NETPBM_READERS:
            # ImageMagick misreads some of netpbm's PCX and Sun raster files;
            # netpbm's own readers are the yardstick for its files.
            expected = netpbm_rgba(NETPBM_READERS[ext], f)
        else:
            expected = magick_rgba(f)
        # Samples of 16 bits keep their high byte and odd maximum values
        # scale down where ImageMagick rounds; CMYK likewise.
        tolerance = 1 if base in ("nb-1000.pgm", "im-cmyk.psd", "m-plasma.psd", "m-plasma-16.psd") else 0
        compare_pixels(base + " (read)", expected, ours[f], tolerance)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("raster: ImageMagick, netpbm and psd-tools agree")


main()
