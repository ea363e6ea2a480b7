#!/usr/bin/env python3
"""The Options dialog of the running program, driven as a user drives it
(clicks and keys on the test display), with the settings store read by
Wine's own "reg query":

- the Home toolbar's Options button opens "Kestrova Options";
- on its General page a click ticks "Preview" (smooth bitmap scaling) and
  the grid's cell size is typed; OK writes "InterpolationModePreview" = "1"
  and "SnappingGridCellSize" = "25";
- opened again, another cell size and a click on the check box, then Cancel:
  the store keeps what the first OK wrote;
- on the Disk page a cache folder that can't take files keeps the sheet open
  on OK (its balloon), and the store keeps the folder it had.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, close_editor, failures, forget_autosaves, laid_out, log_lines, main_windows, set_welcome, untitled_windows, use_build, visible_box, wait_for, window_controls, wine_prefix, xdotool  # noqa: E402

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
os.makedirs(work, exist_ok=True)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"
TITLE = "Kestrova Options"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True)


def stored(section, name):
    for line in reg("query", KEY + "\\" + section, "/v", name).stdout.splitlines():
        words = line.split(None, 2)
        if len(words) == 3 and words[0] == name:
            return words[2].strip()
    return None


def control(id_):
    found = [c for c in window_controls(TITLE) if c["id"] == id_]
    return found[0] if found else None


def click(c, dx=None):
    x = c["x"] + (dx if dx is not None else c["w"] // 2)
    xdotool("mousemove", "--sync", str(x), str(c["y"] + c["h"] // 2), "click", "1")


def type_into(c, text):
    """Selects the field's text with a triple click and types over it."""
    x, y = str(c["x"] + c["w"] // 2), str(c["y"] + c["h"] // 2)
    xdotool("mousemove", "--sync", x, y, "click", "--repeat", "3", "--delay", "60", "1")
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "30", text)


for name in ("SnappingGridCellSize", "InterpolationModePreview", "DefaultCacheFolder"):
    reg("delete", KEY + r"\Settings", "/v", name, "/f")
# A window as wide as the display, so that the Options button is on the
# toolbar rather than in its overflow.
for name, value in (("Maximized", "0"), ("X", "0"), ("Y", "0"), ("Width", "1600"), ("Height", "1000")):
    reg("add", KEY + r"\MainWindow", "/v", name, "/t", "REG_SZ", "/d", value, "/f")
mark = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
shown = wait_for(main_windows, 90)
check(bool(shown), "the editor starts")
where = wait_for(lambda: laid_out(prefix, mark, 2001), 30) if shown else None
check(where is not None, "the Options button is laid out")


def open_options():
    (cx, cy), (bx, by, bw, bh) = where
    xdotool("mousemove", "--sync", str(cx + bx + bw // 2), str(cy + by + bh // 2), "click", "1")
    return wait_for(lambda: visible_box(TITLE) and control(123), 60)


if where:
    check(bool(open_options()), "the Options button opens \"Kestrova Options\" on its General page")
    preview, cells = control(117), control(123)
    if preview and cells:
        click(preview, 6)
        type_into(cells, "25")
        subprocess.run(["import", "-window", "root", os.path.join(work, "options-general.png")], check=False)
        click(control(1))
        check(wait_for(lambda: not visible_box(TITLE), 30), "OK closes the sheet")
        check(stored("Settings", "SnappingGridCellSize") == "25",
              f"OK wrote the cell size ({stored('Settings', 'SnappingGridCellSize')})")
        check(stored("Settings", "InterpolationModePreview") == "1",
              f"OK wrote the ticked smoothing as 1 ({stored('Settings', 'InterpolationModePreview')})")
        check(stored("Settings", "RenderMode") == "2", f"the rendering method stays GDI+ ({stored('Settings', 'RenderMode')})")
        check(not visible_box("Restart required"), "no restart notice for the grid and the smoothing")

    check(bool(open_options()), "the sheet opens again")
    preview, cells = control(117), control(123)
    if preview and cells:
        click(preview, 6)
        type_into(cells, "40")
        click(control(2))
        check(wait_for(lambda: not visible_box(TITLE), 30), "Cancel closes the sheet")
        check(stored("Settings", "SnappingGridCellSize") == "25",
              f"Cancel leaves the cell size ({stored('Settings', 'SnappingGridCellSize')})")
        check(stored("Settings", "InterpolationModePreview") == "1",
              f"Cancel leaves the smoothing ({stored('Settings', 'InterpolationModePreview')})")

    # The Disk page: a folder that can't take files is refused on OK.
    check(bool(open_options()), "the sheet opens a third time")
    tabs = control(0x3020)
    if tabs:
        # The third tab, "Disk", past "General" and "Export".
        xdotool("mousemove", "--sync", str(tabs["x"] + 140), str(tabs["y"] + 10), "click", "1")
        folder = wait_for(lambda: control(136), 30)
        check(bool(folder), "the Disk tab shows the cache folder")
        if folder:
            type_into(folder, "Q:\\no such drive\\cache")
            before = untitled_windows()
            click(control(1))
            # The balloon: a window of the program without a title.
            balloon = wait_for(lambda: [w for w in untitled_windows() if w not in before], 20)
            subprocess.run(["import", "-window", "root", os.path.join(work, "options-disk-refused.png")], check=False)
            check(bool(balloon), "a balloon tells that the folder can't take files")
            check(bool(visible_box(TITLE)), "the sheet stays open")
            click(control(2))
            check(wait_for(lambda: not visible_box(TITLE), 30), "Cancel closes the sheet")
            check(stored("Settings", "DefaultCacheFolder") is None,
                  f"the refused folder is not stored ({stored('Settings', 'DefaultCacheFolder')})")
    close_editor(shown[0], editor)
else:
    editor.kill()
# The checks that come after this one meet the settings and the window of a
# first start.
for name in ("SnappingGridCellSize", "InterpolationModePreview", "DefaultCacheFolder"):
    reg("delete", KEY + r"\Settings", "/v", name, "/f")
reg("delete", KEY + r"\MainWindow", "/f")

sys.exit(1 if failures else 0)
