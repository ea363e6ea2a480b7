#!/usr/bin/env python3
"""Renders the pictures of one or more modules from their SVG sources into
the files a resource script embeds, and writes that resource script (one
script for a program: windres numbers the images of the icons of each
script from 1, so two scripts' icons would collide when linked).

usage: render-pictures.py <output folder> <resource script> <list>...

A list (res/pictures.txt of a module) has one picture a line:

    <id> <kind> <svg file> <size> [<size> ...] [on <#rrggbb>]

kind ICON: an .ico holding every size given ("16", or "11x13");
kind RCDATA: a PNG of the one size given, with alpha;
kind BITMAP: a 32-bit BMP (alpha kept, premultiplied as Windows draws it),
or with "on <colour>" a 24-bit BMP of the picture over that key colour
(hard edges), for the loads that keep no alpha and take a key colour. The
first size is the picture at 96 dpi, under its id; each further size is a
render for larger displays, a bitmap named "B<id>_<height>" (the name
ui/draw/LPictureSizes.h looks for);
kind CURSOR: a .cur of the one size given, with "hot <x>,<y>" its hot spot.
Blank lines and lines starting with # are skipped. The SVG files are named
relative to the list. rsvg-convert draws, ImageMagick packs ICO and BMP.
"""
import os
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


def write_cursor(ico, target, hot):
    """The icon file as a cursor file: the same images, the file type 2 and
    each entry's planes and bit count fields holding the hot spot."""
    with open(ico, "rb") as f:
        data = bytearray(f.read())
    data[2:4] = (2).to_bytes(2, "little")
    for i in range(int.from_bytes(data[4:6], "little")):
        entry = 6 + 16 * i
        data[entry + 4:entry + 6] = hot[0].to_bytes(2, "little")
        data[entry + 6:entry + 8] = hot[1].to_bytes(2, "little")
    with open(target, "wb") as f:
        f.write(data)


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
            hot = (0, 0)
            if len(words) > 2 and words[-2] == "hot":
                hot = size_of(words[-1].replace(",", "x"))
                words = words[:-2]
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
            elif kind == "CURSOR":
                w, h = size_of(sizes[0])
                png = "%s-%dx%d.png" % (stem, w, h)
                render(svg, w, h, png)
                target = stem + ".cur"
                subprocess.run(["convert", png, stem + "-cursor.ico"], check=True)
                write_cursor(stem + "-cursor.ico", target, hot)
            elif kind == "RCDATA":
                w, h = size_of(sizes[0])
                target = stem + ".png"
                render(svg, w, h, target)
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
