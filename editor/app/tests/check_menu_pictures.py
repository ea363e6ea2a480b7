#!/usr/bin/env python3
"""The export menu's pictures on the screen, at 96 dpi and at 144 dpi (150
percent display scaling): kestrova.exe makes a project with "-create", the
Save Video button is clicked with the mouse and the open menu is read from a
screenshot. Each item shows its picture's colours (the video file's orange
play sign, the cloud's blue) with nothing black around them where the
picture is see-through, and at 144 dpi the pictures are half as large again
as at 96 dpi (the larger renders, not the small ones).

The display scaling is Wine's "LogPixels" of the test prefix, set for the
run and put back afterwards (window_checks.display_dpi).

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, close_editors, display_dpi, failures, forget_autosaves, laid_out, log_lines, main_windows, set_welcome, untitled_windows, use_build, wait_for, wine_prefix, x_geometry, xdotool  # noqa: E402

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"
CLOUD, ORANGE = (0x2F, 0x7F, 0xC1), (0xF0, 0x8A, 0x00)


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], colour))


def read_menu(shot, area):
    """What the menu's area of the screenshot shows: the x extent and the
    count of the cloud's pixels, the orange pixels, and the black pixels
    within the pictures' column (the see-through part of a picture copied
    without its alpha)."""
    x, y, w, h = area
    picture = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))
    pixels = picture.load()
    cloud = [(i, j) for j in range(h) for i in range(w) if near(pixels[i, j], CLOUD)]
    orange = sum(1 for j in range(h) for i in range(w) if near(pixels[i, j], ORANGE))
    if not cloud:
        return None, 0, orange, 0
    left, right = min(i for i, _ in cloud), max(i for i, _ in cloud)
    black = sum(1 for j in range(h) for i in range(max(0, left - 1), min(w, right + 2))
                if max(pixels[i, j]) < 40)
    return right - left + 1, len(cloud), orange, black


def logged(mark, pattern):
    """The groups of the last log line after mark that matches; None."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(pattern, line)
        if m:
            found = m.groups()
    return found


def first_enabled_item(menu):
    """The screen point of the menu's first item written in black (the
    greyed items' text is lighter); None until the menu shows one."""
    x, y, w, h = x_geometry(menu)
    shot = os.path.join(work, "hidden-menu.png")
    subprocess.run(["import", "-window", "root", shot], timeout=60)
    pixels = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h)).load()
    # The items' texts start at the menu's left; the button's tip, which may
    # lie over the menu's top, further right.
    rows = [j for j in range(h) if sum(1 for i in range(w // 20, w // 4) if max(pixels[i, j]) < 80) >= 2]
    if not rows:
        return None
    band = [rows[0]]
    for j in rows[1:]:
        if j > band[-1] + 3:
            break
        band.append(j)
    return x + w // 3, y + (band[0] + band[-1]) // 2


def menu_at(dpi):
    """Opens the Save Video menu of a program started at `dpi`; what
    read_menu finds there, or None."""
    folder = os.path.join(work, str(dpi))
    os.makedirs(folder)
    subprocess.run(["convert", "-size", "320x240", "xc:red", os.path.join(folder, "red.png")], check=True)
    # A first start's window: one that an earlier check left small would
    # put the Save Video button in the command bar's overflow.
    reg("delete", KEY + r"\MainWindow", "/f")
    mark = len(log_lines(prefix))
    proc = subprocess.Popen([wine_run, exe, "-create", windows(os.path.join(folder, "pictures.apj")),
                             windows(os.path.join(folder, "red.png"))], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
    shot = os.path.join(folder, "menu.png")
    try:
        main = wait_for(lambda: main_windows(), 60)
        if not main:
            check(False, "%d dpi: the program's window came" % dpi)
            return None
        where = wait_for(lambda: laid_out(prefix, mark, 2060), 30)
        if not where:
            check(False, "%d dpi: the Save Video button was laid out" % dpi)
            return None
        (cx, cy), (bx, by, bw, bh) = where
        # At 144 dpi the bar is wider than the window: Save Video is chosen
        # from the menu of the hidden buttons, which opens the same menu.
        overflow = wait_for(lambda: logged(mark, r"Layout: overflow at (-?\d+) (-?\d+) size (\d+) (\d+)"), 5)
        if overflow and bx + bw <= int(overflow[0]):
            overflow = None  # Save Video is on the bar
        for _ in range(3):
            before = untitled_windows()
            if overflow:
                ox, oy, ow, oh = (int(v) for v in overflow)
                xdotool("mousemove", "--sync", str(cx + ox + ow // 2), str(cy + oy + oh // 2), "click", "1")
                hidden = wait_for(lambda: [w for w in untitled_windows() if w not in before], 30)
                row = wait_for(lambda: first_enabled_item(hidden[0]), 20) if hidden else None
                if row:
                    # Cut, Copy and Paste are greyed: the first item in black
                    # is Save Video.
                    before = untitled_windows()
                    xdotool("mousemove", "--sync", str(row[0]), str(row[1]), "click", "1")
            else:
                xdotool("mousemove", "--sync", str(cx + bx + bw // 2), str(cy + by + bh // 2), "click", "1")
            # The menu: a new window without a title taller than a tip.
            menu = wait_for(lambda: [w for w in untitled_windows() if w not in before and x_geometry(w)[3] >= 100], 30)
            if menu:
                break
            xdotool("key", "Escape", "Escape")
        if not menu:
            subprocess.run(["import", "-window", "root", shot], timeout=60)
            check(False, "%d dpi: the Save Video menu opened (%s)" % (dpi, shot))
            return None
        area = x_geometry(menu[0])

        def painted():
            # The menu is on the screen once its pictures' colours are.
            subprocess.run(["import", "-window", "root", shot], timeout=60)
            found = read_menu(shot, area)
            return found if found[0] and found[2] else None

        found = wait_for(painted, 30)
        xdotool("key", "Escape")
        wait_for(lambda: not [w for w in untitled_windows() if w in menu])
        return found or read_menu(shot, area)
    finally:
        close_editors(proc)


forget_autosaves(prefix)
set_welcome(wine_run, False)
seen = {}
for dpi in (96, 144):
    with display_dpi(wine_run, dpi):
        found = menu_at(dpi)
    if not found:
        continue
    width, cloud, orange, black = found
    print("%d dpi: cloud %s pixels wide (%d pixels), %d orange, %d black in the pictures' column"
          % (dpi, width, cloud, orange, black))
    check(bool(width) and orange >= 8, "%d dpi: the menu's items show their pictures' colours" % dpi)
    check(black <= 2, "%d dpi: no black behind the pictures (%d black pixels)" % (dpi, black))
    seen[dpi] = width
if 96 in seen and 144 in seen and seen[96]:
    check(seen[144] >= 1.35 * seen[96], "144 dpi: the pictures are the larger renders (%s against %s pixels "
          "wide)" % (seen[144], seen[96]))
print("menu pictures: %d failed" % len(failures))
sys.exit(1 if failures else 0)
