#!/usr/bin/env python3
"""Checks the GIF writer and reader against gifsicle and ImageMagick.

GIFs we write (gif_probe write under Wine) must be read by `gifsicle --info`
with the frames, local palette sizes, transparency, delays, disposal and loop
block we asked for, by `identify -verbose` with the size, palette and type,
and ImageMagick must see the pixels we wrote (`compare -metric AE` against the
source, exact for pictures of at most 255 colours).

GIFs that gifsicle and ImageMagick write (the checked-in fixtures and files
made here) must decode (gif_probe read) to the pixels ImageMagick reports for
the first image (`convert x.gif[0] rgba:-`) inside that image's rectangle;
the rest of the screen is transparent.

Usage: check_gif_tools.py WINE_RUN PROBE WORKDIR FIXTURES"""
import os
import re
import subprocess
import sys

wine_run, probe, workdir, fixtures = sys.argv[1:5]
workdir = os.path.join(workdir, "gif_tools")
os.makedirs(workdir, exist_ok=True)
failures = []
# A picture of more colours than the palette holds, dithered: the mean of the
# largest channel error per pixel may reach this (the quantiser's share; a
# wrong table, order of channels or row order is off by far more). Such files
# must still decode in ImageMagick exactly as in our own reader.
MEAN_LEVELS = 16.0


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def path(name):
    return os.path.join(workdir, name)


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def run(args):
    return subprocess.run(args, capture_output=True)


# --- pictures -----------------------------------------------------------------

def bgra(r, g, b, a=255):
    return bytes((b, g, r, a))


def distinct_colour(i):
    """Colour i of at most 256 that differ by at least 32 levels in a channel."""
    return ((i & 7) * 32 + 16, (i >> 3 & 7) * 32 + 16, (i >> 6) * 64 + 32)


def picture(width, height, colours, transparent_every=0):
    """colours distinct colours in blocks; every transparent_every-th pixel
    fully transparent (one colour, so the palette's transparent entry is it)."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            if transparent_every and (x * 7 + y * 3) % transparent_every == 0:
                data += bgra(0, 0, 0, 0)
            else:
                data += bgra(*distinct_colour((x // 3 + (y // 2) * 11) % colours))
    return bytes(data)


def gradient(width, height):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            data += bgra(x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2))
    return bytes(data)


def save_raw(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def raw_to_png(raw, width, height, png):
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:" + raw, png], check=True)


# --- GIFs we write --------------------------------------------------------------

def write_gifs(jobs):
    """jobs: (name, frames, loops, disposal), frames (data, width, height,
    delay ms); one run of the probe writes them all. The names written."""
    args = [wine_run, probe, "write"]
    for name, frames, loops, disposal in jobs:
        if len(args) > 3:
            args.append("next")
        args += [windows(path(name)), str(loops), str(disposal)]
        for i, (data, width, height, delay) in enumerate(frames):
            raw = save_raw("%s.%d.raw" % (name, i), data)
            args += [windows(raw), str(width), str(height), str(delay)]
    result = run(args)
    lines = result.stdout.decode().strip().splitlines()
    if not check(result.returncode == 0 and len(lines) == len(jobs), "gif_probe write failed (%d): %r" %
                 (result.returncode, result.stdout[-300:])):
        return set()
    written = set()
    for (name, _, _, _), line in zip(jobs, lines):
        if check(line == "ok", "%s: our writer failed" % name):
            written.add(name)
    return written


def gifsicle_info(gif):
    result = run(["gifsicle", "--info", gif])
    check(result.returncode == 0, "%s: gifsicle --info refused it: %r" % (gif, result.stderr[-300:]))
    return result.stdout.decode("latin-1")


def identify_verbose(gif):
    result = run(["identify", "-verbose", gif + "[0]"])
    check(result.returncode == 0, "%s: identify refused it: %r" % (gif, result.stderr[-300:]))
    return result.stdout.decode("latin-1")


def magick_pixels(gif, index):
    result = run(["convert", "%s[%d]" % (gif, index), "-depth", "8", "rgba:-"])
    check(result.returncode == 0, "%s[%d]: convert refused it" % (gif, index))
    return result.stdout


def check_same_pixels(label, source_bgra, magick_rgba, exact):
    """Compares our source picture with what ImageMagick decoded; transparent
    source pixels need only be transparent."""
    if not check(len(source_bgra) == len(magick_rgba), "%s: ImageMagick gives %d bytes, expected %d" %
                 (label, len(magick_rgba), len(source_bgra))):
        return
    worst = 0
    total = 0
    for i in range(0, len(source_bgra), 4):
        b, g, r, a = source_bgra[i:i + 4]
        mr, mg, mb, ma = magick_rgba[i:i + 4]
        if a == 0:
            if not check(ma == 0, "%s: pixel %d should be transparent, ImageMagick sees alpha %d" % (label, i // 4, ma)):
                return
            continue
        if not check(ma == 255, "%s: pixel %d should be opaque, ImageMagick sees alpha %d" % (label, i // 4, ma)):
            return
        d = max(abs(r - mr), abs(g - mg), abs(b - mb))
        worst = max(worst, d)
        total += d
    if exact:
        check(worst == 0, "%s: ImageMagick sees colours up to %d levels off a picture the palette holds" %
              (label, worst))
    else:
        mean = total / (len(source_bgra) // 4)
        check(mean <= MEAN_LEVELS, "%s: ImageMagick sees a mean error of %.2f levels after colour reduction" %
              (label, mean))


def check_written_still(label, width, height, data, colours, transparent, exact):
    gif = path(label + ".gif")
    info = gifsicle_info(gif)
    check("1 image" in info, "%s: gifsicle sees %r, not one image" % (label, info[:80]))
    check("logical screen %dx%d" % (width, height) in info, "%s: gifsicle's screen is wrong: %r" % (label, info))
    check("global color table" not in info, "%s: a global table was written" % label)
    table = re.search(r"local color table \[(\d+)\]", info)
    if check(table is not None, "%s: gifsicle sees no local colour table: %r" % (label, info)):
        entries = int(table.group(1))
        expected = 2
        while expected < colours:
            expected *= 2
        check(entries == expected, "%s: local table of %d entries, expected %d" % (label, entries, expected))
    check(("transparent" in info) == transparent, "%s: transparency %s expected: %r" % (label, transparent, info))
    check("delay 0.10s" in info, "%s: a still image carries delay 0.10s: %r" % (label, info))
    # Only gifsicle's own loop lines count: the file's path may hold the word.
    check(re.search(r"^\s*loop (forever|count)", info, re.M) is None, "%s: a still image has no loop block" % label)

    verbose = identify_verbose(gif)
    check("Geometry: %dx%d+0+0" % (width, height) in verbose, "%s: identify's geometry is wrong" % label)
    check(("Type: PaletteAlpha" if transparent else "Type: Palette") in verbose,
          "%s: identify's type is wrong: %r" % (label, re.findall(r"Type: \S+", verbose)))
    entries = re.search(r"Colormap entries: (\d+)", verbose)
    if check(entries is not None, "%s: identify sees no colour map" % label) and table is not None:
        check(int(entries.group(1)) == int(table.group(1)), "%s: identify's colour map has %s entries, gifsicle's %s" %
              (label, entries.group(1), table.group(1)))
    if exact:
        png = path(label + ".png")
        raw_to_png(path(label + ".gif.0.raw"), width, height, png)
        ae = run(["compare", "-metric", "AE", png, gif + "[0]", "null:"])
        check(ae.stderr.strip() in (b"0", b"0 (0)"), "%s: compare counts %r differing pixels" % (label, ae.stderr))
    check_same_pixels(label, data, magick_pixels(gif, 0), exact)


ANIMATION = [(picture(30, 20, 5 + 20 * i, transparent_every=9 if i == 1 else 0), 30, 20, delay)
             for i, delay in enumerate((40, 150, 1000))]


def check_written_animation():
    label = "animation"
    gif = path(label + ".gif")
    frames = ANIMATION
    info = gifsicle_info(gif)
    check("3 images" in info, "%s: gifsicle does not see 3 images: %r" % (label, info))
    check("loop forever" in info, "%s: gifsicle sees no endless loop: %r" % (label, info))
    for delay in ("0.04s", "0.15s", "1.00s"):
        check("disposal background delay " + delay in info, "%s: no frame with disposal background and delay %s: %r" %
              (label, delay, info))
    check(len(re.findall(r"transparent \d+", info)) == 1, "%s: only the second frame is transparent: %r" %
          (label, info))
    frames_seen = run(["identify", gif]).stdout.decode().strip().splitlines()
    check(len(frames_seen) == 3, "%s: identify sees %d frames" % (label, len(frames_seen)))
    delays = run(["identify", "-format", "%T %D|", gif]).stdout.decode()
    check(delays == "4 2|15 2|100 2|" or delays == "4 Background|15 Background|100 Background|",
          "%s: identify's delays and disposals are %r" % (label, delays))
    for i, (data, _, _, _) in enumerate(frames):
        check_same_pixels("%s frame %d" % (label, i), data, magick_pixels(gif, i), exact=True)


# --- GIFs they write ------------------------------------------------------------

def read_ours_all(gifs):
    """Our reading of each file: (width, height, depth, frames, BGRA pixels)
    or None; one run of the probe for all of them."""
    args = [wine_run, probe, "read"]
    outs = []
    for i, gif in enumerate(gifs):
        outs.append(path("read-%d.raw" % i))
        args += [windows(gif), windows(outs[-1])]
    result = run(args)
    lines = result.stdout.decode().strip().splitlines()
    if not check(result.returncode == 0 and len(lines) == len(gifs), "gif_probe read failed (%d): %r" %
                 (result.returncode, result.stdout[-300:])):
        return {}
    found = {}
    for gif, out, line in zip(gifs, outs, lines):
        if not check(line != "failed", "%s: our reader refused it" % gif):
            continue
        width, height, depth, frames = (int(v) for v in line.split())
        with open(out, "rb") as f:
            found[gif] = (width, height, depth, frames, f.read())
    return found


def check_read(gif, ours):
    label = os.path.basename(gif)
    if not ours:
        return
    width, height, depth, frames, pixels = ours
    geometry = run(["identify", "-format", "%W %H %X %Y %w %h|", gif]).stdout.decode().split("|")
    check(len(geometry) - 1 == frames, "%s: ImageMagick sees %d frames, we %d" % (label, len(geometry) - 1, frames))
    sw, sh, fx, fy, fw, fh = (int(v) for v in geometry[0].split())
    if not check((sw, sh) == (width, height), "%s: screen %dx%d, ImageMagick %dx%d" % (label, width, height, sw, sh)):
        return
    magick = magick_pixels(gif, 0)
    if not check(len(magick) == fw * fh * 4, "%s: ImageMagick's first image has %d bytes" % (label, len(magick))):
        return
    bad = 0
    for y in range(height):
        for x in range(width):
            o = pixels[4 * (y * width + x):4 * (y * width + x) + 4]
            b, g, r, a = o
            inside = fx <= x < fx + fw and fy <= y < fy + fh
            if inside:
                mr, mg, mb, ma = magick[4 * ((y - fy) * fw + (x - fx)):4 * ((y - fy) * fw + (x - fx)) + 4]
                good = (a == 0) if ma == 0 else (a, r, g, b) == (255, mr, mg, mb)
            else:
                good = a == 0
            if not good:
                bad += 1
                if bad <= 3:
                    failures.append("%s: pixel %d,%d is %r, ImageMagick says %r" % (
                        label, x, y, (r, g, b, a), magick[4 * ((y - fy) * fw + (x - fx)):][:4] if inside else "outside"))
    check(bad == 0, "%s: %d pixels differ from ImageMagick's" % (label, bad))
    # The depth is the bits of the first image's colour table.
    info = gifsicle_info(gif)
    table = re.search(r"local color table \[(\d+)\]", info) or re.search(r"global color table \[(\d+)\]", info)
    if table:
        check(1 << depth == int(table.group(1)), "%s: depth %d for a table of %s" % (label, depth, table.group(1)))


def made_here():
    """GIFs from ImageMagick and gifsicle beside the checked-in ones."""
    made = []

    def make(name, args):
        result = run(args + [path(name)])
        if check(result.returncode == 0, "making %s failed: %r" % (name, result.stderr[-200:])):
            made.append(path(name))

    make("im-256.gif", ["convert", "-size", "64x48", "gradient:red-blue", "-colors", "256"])
    make("im-interlaced.gif", ["convert", "-seed", "5", "-size", "50x41", "plasma:", "-colors", "64",
                               "-interlace", "GIF"])
    make("im-two.gif", ["convert", "-size", "9x7", "pattern:checkerboard", "-colors", "2"])
    make("im-transparent.gif", ["convert", "-size", "24x24", "xc:none", "-fill", "#40a040",
                                "-draw", "polygon 2,2 20,5 8,21"])
    make("im-plasma-a.gif", ["convert", "-seed", "5", "-size", "50x41", "plasma:red-green", "-colors", "200"])
    make("im-plasma-b.gif", ["convert", "-seed", "9", "-size", "50x41", "plasma:blue-yellow", "-colors", "200"])

    # gifsicle: an interlaced copy, and an animation whose second frame has
    # too many colours for one table and gets a local one.
    def gifsicle(name, args):
        with open(path(name), "wb") as f:
            result = subprocess.run(["gifsicle", "--no-warnings"] + args, stdout=f)
        if check(result.returncode == 0, "gifsicle making %s failed" % name):
            made.append(path(name))

    if os.path.exists(path("im-plasma-a.gif")) and os.path.exists(path("im-plasma-b.gif")):
        gifsicle("gs-interlaced.gif", ["-i", path("im-plasma-a.gif")])
        gifsicle("gs-local-tables.gif", ["--delay", "7", "--loopcount=3", path("im-plasma-a.gif"),
                                         path("im-plasma-b.gif")])
    return made


# label, width, height, picture, colours, transparent, exact
STILLS = [
    ("two-colours", 13, 9, picture(13, 9, 2), 2, False, True),
    ("five-colours", 20, 16, picture(20, 16, 5), 5, False, True),
    ("transparent", 31, 17, picture(31, 17, 40, transparent_every=5), 41, True, True),
    ("colours-64", 48, 40, picture(48, 40, 64), 64, False, True),
    ("colours-200", 48, 40, picture(48, 40, 200), 200, False, False),
    ("gradient", 64, 48, gradient(64, 48), 256, False, False),
]


def main():
    jobs = [(s[0] + ".gif", [(s[3], s[1], s[2], 100)], -1, 0) for s in STILLS]
    jobs.append(("animation.gif", ANIMATION, 0, 2))
    written = write_gifs(jobs)
    for still in STILLS:
        if still[0] + ".gif" in written:
            check_written_still(*still)
    if "animation.gif" in written:
        check_written_animation()
    # Theirs, and ours again: our reader must see in every file what
    # ImageMagick sees.
    theirs = [os.path.join(fixtures, name) for name in sorted(os.listdir(fixtures)) if name.endswith(".gif")]
    theirs += made_here()
    theirs += [path(name) for name in sorted(written)]
    ours = read_ours_all(theirs)
    for gif in theirs:
        check_read(gif, ours.get(gif))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("gif: gifsicle and ImageMagick agree")


main()
