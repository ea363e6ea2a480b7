#!/usr/bin/env python3
"""The program's pictures as the program file holds them: every picture id
the windows load is loaded from kestrova.exe as each window loads it
(picture_resources), and the program's and the project file's icons hold
every size Windows asks of them, each with see-through corners.

usage: check_pictures.py <wine-run> <picture_resources.exe> <kestrova.exe> <pictures folder>
"""
import glob
import os
import subprocess
import sys

from PIL import Image

ICON_SIZES = [16, 24, 32, 48, 256]


def check_icon(path):
    """The sizes an .ico holds, and a problem text or None."""
    with Image.open(path) as icon:
        sizes = sorted(s[0] for s in icon.info.get("sizes", set()) if s[0] == s[1])
        missing = [s for s in ICON_SIZES if s not in sizes]
        if missing:
            return sizes, "missing sizes %s" % missing
        for s in ICON_SIZES:
            icon.size = (s, s)
            picture = icon.convert("RGBA")
            alpha = picture.getchannel("A")
            if alpha.getpixel((0, 0)) != 0 or alpha.getextrema()[1] < 255:
                return sizes, "size %d: no see-through corner or nothing opaque" % s
    return sizes, None


def main():
    wine_run, tool, program, pictures = sys.argv[1:5]
    failed = False
    result = subprocess.run([wine_run, tool, program], capture_output=True, text=True, timeout=300)
    print(result.stdout)
    if result.returncode != 0:
        print(result.stderr)
        print("FAIL: pictures missing or wrong in %s" % program)
        failed = True
    for stem in ("app-1-program", "app-2-project-file"):
        found = glob.glob(os.path.join(pictures, stem + ".ico"))
        if len(found) != 1:
            print("FAIL: %s.ico not rendered under %s" % (stem, pictures))
            failed = True
            continue
        sizes, problem = check_icon(found[0])
        print("%s: sizes %s" % (os.path.basename(found[0]), sizes))
        if problem:
            print("FAIL: %s: %s" % (found[0], problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
