#!/usr/bin/env python3
"""Renders the pictures of one or more modules from their SVG sources into
the files a resource script embeds, and writes that resource script (one
script for a program: windres numbers the images of the icons of each
script from 1, so two scripts' icons would collide when linked).

usage: render-pictures.py <output folder> <resource script> <list>...

A list (res/pictures.txt of a module) has one picture a line:

    <id> <kind> <svg file> <size> [<size> ...] [on <#rrggbb>]
    <id> CURSOR <svg file> <size> at <x> <y>

kind ICON: an .ico holding every size given ("16", or "11x13");
kind RCDATA: a PNG of the one size given, with alpha;
kind CURSOR: a .cur of the one size given, with alpha and its hot spot at
(x, y) in pixels of that size;
kind BITMAP: a 32-bit BMP (alpha kept, premultiplied as Windows draws it),
or with "on <colour>" a 24-bit BMP of the picture over that key colour
(hard edges), for the loads that keep no alpha and take a key colour. The
first size is the picture at 96 dpi, under its id; each further size is a
render for larger displays, a bitmap named "B<id>_<height>" (the name
ui/draw/LPictureSizes.h looks for).
Blank lines and lines starting with # are skipped. The SVG files are named
relative to the list. rsvg-convert draws, ImageMagick packs ICO and BMP.
"""
import os
import struct
import subprocess
import sys


def size_of(text):
    w, _, h = text.partition("x")
    return int(w), int(h or w)


def render(svg, width, height, png):
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", png, svg], check=True)


def render_bitmap(svg, width, height, stem, background):
    """Renders one BMP of the picture; its file."""
    png = stem + ".png"
    render(svg, width, height, png)
    target = stem + ".bmp"
    if background:
        # A key colour: the see-through pixels take it, and the
        # edges stay hard so that no pixel mixes with it.
        subprocess.run(["convert", png, "-channel", "A", "-threshold", "50%", "+channel",
                        "-background", background, "-flatten", "-type", "TrueColor",
                        "BMP3:" + target], check=True)
    else:
        # Windows blends 32-bit DIBs with premultiplied colour:
        # the picture over black, with its own alpha.
        subprocess.run(["convert", png, "-background", "black", "-alpha", "remove",
                        "(", png, "-alpha", "extract", ")", "-alpha", "off",
                        "-compose", "copy-opacity", "-composite",
                        "-define", "bmp3:alpha=true", "BMP3:" + target], check=True)
    return target


def render_cursor(svg, width, height, hot_x, hot_y, stem):
    """Renders one cursor file (a 32-bit colour image with its alpha and
    the mask of its see-through pixels); its file."""
    png = stem + ".png"
    render(svg, width, height, png)
    rgba = subprocess.run(["convert", png, "-depth", "8", "RGBA:-"], check=True, capture_output=True).stdout
    if len(rgba) != width * height * 4:
        sys.exit("%s: expected %dx%d RGBA pixels" % (svg, width, height))
    colour = bytearray()
    mask_row = (width + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        bits = bytearray(mask_row)
        for x in range(width):
            r, g, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, hot_x, hot_y, len(image), 6 + 16)
    target = stem + ".cur"
    with open(target, "wb") as f:
        f.write(directory + entry + image)
    return target


def render_list(listing, out):
    """Renders the pictures of one list; its resource script lines."""
    source = os.path.dirname(os.path.abspath(listing))
    module = os.path.basename(os.path.dirname(source))
    lines = []
    with open(listing, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            background = None
            hot = None
            if len(words) > 3 and words[-3] == "at":
                hot = int(words[-2]), int(words[-1])
                words = words[:-3]
            if len(words) > 2 and words[-2] == "on":
                background = words[-1]
                words = words[:-2]
            if len(words) < 4:
                sys.exit("%s:%d: expected <id> <kind> <svg> <size>..." % (listing, number))
            ident, kind, svg, sizes = words[0], words[1], os.path.join(source, words[2]), words[3:]
            stem = os.path.join(out, "%s-%s-%s" % (module, ident, os.path.splitext(words[2])[0]))
            if kind == "ICON":
                pngs = []
                for s in sizes:
                    w, h = size_of(s)
                    png = "%s-%dx%d.png" % (stem, w, h)
                    render(svg, w, h, png)
                    pngs.append(png)
                target = stem + ".ico"
                subprocess.run(["convert"] + pngs + [target], check=True)
            elif kind == "RCDATA":
                w, h = size_of(sizes[0])
                target = stem + ".png"
                render(svg, w, h, target)
            elif kind == "CURSOR":
                if not hot:
                    sys.exit("%s:%d: a cursor needs its hot spot: at <x> <y>" % (listing, number))
                target = render_cursor(svg, *size_of(sizes[0]), *hot, stem)
            elif kind == "BITMAP":
                for s in sizes[1:]:
                    w, h = size_of(s)
                    larger = render_bitmap(svg, w, h, "%s-%dx%d" % (stem, w, h), background)
                    lines.append('B%s_%d BITMAP "%s"' % (ident, h, larger.replace("\\", "/")))
                target = render_bitmap(svg, *size_of(sizes[0]), stem, background)
            else:
                sys.exit("%s:%d: unknown kind %s" % (listing, number, kind))
            lines.append('%s %s "%s"' % (ident, kind, target.replace("\\", "/")))
    return lines


def main():
    out, script, listings = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    lines = ["// Made by tools/render-pictures.py: do not edit."]
    for listing in listings:
        lines.append("// " + listing)
        lines += render_list(listing, out)
    text = "\n".join(lines) + "\n"
    try:
        with open(script, encoding="utf-8") as f:
            if f.read() == text:
                os.utime(script)
                return
    except OSError:
        pass
    with open(script, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
