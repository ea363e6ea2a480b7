#!/usr/bin/env python3
"""The property lines of the timeline through the real program on the test
display, driven as a user drives them: the square's row is expanded, its
opacity value dragged, a position typed into the inline editor, the outline
colour set in the colour picker, the opacity's key button pressed and a key
added from the opacity track's menu. Each change is read back from the
program's log of its lines (values, key buttons, keys, swatch colours) and
its undo steps; the canvas shows the square anew (a pixel probe at its
centre, the canvas's log of where it lies); then Ctrl+Z, once per change,
brings every line back to where it started.

The colour picker keeps its palette in the prefix's settings: the check
puts the palette back as it found it.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import atexit
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "brix", "ui", "window",
                                "tests"))
from check_dialog_input import pixel  # noqa: E402
from window_checks import (check, click, close_editor, drag, end_left_editors, example_project, failures,  # noqa: E402
                           keyboard_with, last_match, log_lines, main_windows, start_editor, visible_box, wait_for,
                           window_controls, window_title, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
prefix, work, project = example_project(wine_run, make_project, work)
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")

PALETTE_KEY = r"HKCU\Software\Qorvel Software\Kestrova\ColorPalette"
palette_file = os.path.join(work, "palette.reg")
had_palette = subprocess.run([wine_run, "reg", "export", PALETTE_KEY, "Z:" + palette_file.replace("/", "\\"), "/y"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 and \
    os.path.exists(palette_file)

ROW = re.compile(r"Timeline row: (.+) at (-?\d+) (-?\d+) (-?\d+) (-?\d+), bar .*, (\w+), .*, toggle (-?\d+) (-?\d+)")
LINE = re.compile(r"Timeline property: \[(.+?)\] \[(.+?)\] line (\d+), caption (-?\d+) (-?\d+), "
                  r"key button (-?\d+) (-?\d+) (on|off|none)(, current)?, keys (\d+)(.*)")
VALUE = re.compile(r", value '([^']*)' at (-?\d+) (-?\d+)")
SWATCH = re.compile(r", swatch (-?\d+) (-?\d+) #([0-9A-F]{6})")
EDITOR = re.compile(r"Timeline value editor: (.+) over (\d+) at (-?\d+) (-?\d+)")
VIEW = re.compile(r"Timeline rows view: (-?\d+) (-?\d+) (-?\d+) (-?\d+)")
CANVAS_OBJECT = re.compile(r"Canvas object: (-?\d+) (-?\d+) box (-?\d+) (-?\d+) (-?\d+) (-?\d+) \[(.+)\]")

@atexit.register
def leave_as_found():
    """No editor left running (a failed step), and the palette as it was."""
    end_left_editors()
    subprocess.run([wine_run, "reg", "delete", PALETTE_KEY, "/f"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if had_palette:
        subprocess.run([wine_run, "reg", "import", "Z:" + palette_file.replace("/", "\\")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def lines(mark):
    """The square's property lines as last logged after mark, by caption."""
    found = {}
    for line in log_lines(prefix)[mark:]:
        m = LINE.search(line)
        if not m or m.group(1) != "Square":
            continue
        rest = m.group(11)
        swatch = SWATCH.search(rest)
        found[m.group(2)] = dict(line=int(m.group(3)), caption=(int(m.group(4)), int(m.group(5))),
                                 key=(int(m.group(6)), int(m.group(7))), state=m.group(8),
                                 current=bool(m.group(9)), keys=int(m.group(10)),
                                 values=[(v, int(x), int(y)) for v, x, y in VALUE.findall(rest)],
                                 swatch=(int(swatch.group(1)), int(swatch.group(2)), swatch.group(3))
                                 if swatch else None)
    return found


def wait_lines(mark, ready, seconds=20):
    found = wait_for(lambda: (lambda s: s if ready(s) else None)(lines(mark)), seconds)
    return found or lines(mark)


def last(pattern, mark):
    return last_match(prefix, pattern, mark)


def steps(mark):
    return [line.split("Undo step: ", 1)[1] for line in log_lines(prefix)[mark:] if "Undo step: " in line]


def square_on_canvas(mark=0):
    """A point inside the square on the screen, a quarter of its size in from
    its corner (clear of its outline, its handles and its anchor mark): the
    canvas logs its objects' boxes in its client pixels, and its client
    origin."""
    origin, point = None, None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Canvas: client (-?\d+) (-?\d+) size", line)
        if m:
            origin = (int(m.group(1)), int(m.group(2)))
        m = CANVAS_OBJECT.search(line)
        if m and m.group(7) == "Square":
            left, top, right, bottom = (int(v) for v in m.groups()[2:6])
            point = (left + (right - left) // 4, top + (bottom - top) // 4)
    return (origin[0] + point[0], origin[1] + point[1]) if origin and point else None


def screen_pixel(x, y):
    shot = os.path.join(work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
    return pixel(shot, x, y)


def value(found, caption, i=0):
    entry = found.get(caption)
    return entry["values"][i][0] if entry and len(entry["values"]) > i else None


def in_view(point, area):
    return bool(area) and area[0] + 2 <= point[0] < area[2] - 2 and area[1] + 2 <= point[1] < area[3] - 2


mark = len(log_lines(prefix))
editor = start_editor(wine_run, exe, "-open", "Z:" + project.replace("/", "\\"), env=env)
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")


def square_row():
    """The square's row as last logged after mark."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = ROW.search(line)
        if m and m.group(1) == "Square":
            found = m
    return found


square_row = wait_for(square_row, 60)
if not shown or not square_row:
    check(False, "the square has its row")
    sys.exit(1)
window = shown[0]

# The square's row expanded: its lines with their values.
mark = len(log_lines(prefix))
click(int(square_row.group(7)), int(square_row.group(8)))
start = wait_lines(mark, lambda s: {"Position", "Opacity", "Outline"} <= set(s))
check({"Anchor", "Position", "Scale", "Rotation", "Opacity", "Fill Solid", "Path", "Outline", "Thickness"} == set(start),
      f"the expanded square shows its property lines ({sorted(start)})")
check(value(start, "Opacity") == "85%" and value(start, "Position") == "45.0" and value(start, "Rotation") == "0x",
      f"the lines show the values at the cursor ({ {k: v['values'] for k, v in start.items()} })")
area = [int(v) for v in last(VIEW, 0).groups()] if last(VIEW, 0) else None
wanted = [start[c]["values"][0][1:] for c in ("Position", "Opacity") if c in start]
wanted += [start["Outline"]["swatch"][:2]] if start.get("Outline", {}).get("swatch") else []
check(all(in_view(p, area) for p in wanted), f"the lines used below show in the tree ({wanted} in {area})")
if len(start) < 9:
    close_editor(window, editor)
    sys.exit(1)

# 1. The opacity value dragged 10 pixels to the right: 10 percent more,
# one undo step for the drag, and the canvas draws the square anew.
centre = wait_for(lambda: square_on_canvas(), 20)
before_pixel = screen_pixel(*centre) if centre else None
mark = len(log_lines(prefix))
_, ox, oy = start["Opacity"]["values"][0]
drag(ox, oy, ox + 10, oy, steps=10)
after = wait_lines(mark, lambda s: value(s, "Opacity") not in (None, "85%"))
check(value(after, "Opacity") == "95%", f"dragging the opacity 10 pixels right gives 95% ({value(after, 'Opacity')})")
check(steps(mark) == ["Change object's parameter"], f"the drag records one undo step ({steps(mark)})")
if centre:
    redrawn = wait_for(lambda: screen_pixel(*centre) != before_pixel, 20)
    check(bool(redrawn), f"the canvas shows the square anew at {centre} (was {before_pixel})")

# 2. A click on the position's x value opens the inline editor; a typed
# value and Enter move the square.
mark = len(log_lines(prefix))
_, px, py = start["Position"]["values"][0]
click(px, py)
opened = wait_for(lambda: last(EDITOR, mark), 20)
check(bool(opened), "a click on a value opens the inline editor over it")
keyboard_with(window)
xdotool("type", "--delay", "60", "12.5")
xdotool("key", "Return")
after = wait_lines(mark, lambda s: value(s, "Position") not in (None, "45.0"))
check(value(after, "Position") == "12.5", f"the typed value reaches the position ({value(after, 'Position')})")
check(steps(mark) == ["Change an object parameter"], f"the typed value records its undo step ({steps(mark)})")
moved = wait_for(lambda: square_on_canvas(mark) and square_on_canvas(mark) != centre, 20)
check(bool(moved), f"the canvas shows the square where it went ({square_on_canvas(mark)} from {centre})")

# 3. The outline swatch opens the colour picker; a hex value and OK set the
# outline colour.
mark = len(log_lines(prefix))
sx, sy, old_colour = start["Outline"]["swatch"]
click(sx, sy)
picker = wait_for(lambda: visible_box("Edit Colors"), 30)
check(bool(picker), "a click on the outline swatch opens the colour picker")
if picker:
    controls = wait_for(lambda: window_controls("Edit Colors") or None, 30) or []
    hex_edit = next((c for c in controls if c["id"] == 2043), None)
    ok = next((c for c in controls if c["id"] == 1), None)
    check(bool(hex_edit and ok), "the colour picker has its hex value and OK")
    if hex_edit and ok:
        xdotool("mousemove", str(hex_edit["x"] + hex_edit["w"] // 2), str(hex_edit["y"] + hex_edit["h"] // 2),
                "click", "--repeat", "3", "1")
        xdotool("key", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", "60", "FF0000")
        click(ok["x"] + ok["w"] // 2, ok["y"] + ok["h"] // 2)
    wait_for(lambda: not visible_box("Edit Colors"), 20)
after = wait_lines(mark, lambda s: s.get("Outline", {}).get("swatch") and s["Outline"]["swatch"][2] != old_colour)
new_colour = (after.get("Outline", {}).get("swatch") or (0, 0, None))[2]
check(new_colour == "FF0000", f"the chosen colour reaches the outline ({old_colour} to {new_colour})")
check(steps(mark) == ["Change color"], f"the colour records its undo step ({steps(mark)})")

# 4. The opacity's key button: a key at the cursor.
mark = len(log_lines(prefix))
kx, ky = start["Opacity"]["key"]
click(kx, ky)
after = wait_lines(mark, lambda s: s.get("Opacity", {}).get("keys") == 1)
check(after.get("Opacity", {}).get("keys") == 1 and after["Opacity"]["state"] == "on",
      f"the key button puts a key at the cursor and shows it on ({after.get('Opacity')})")
check(steps(mark) == ["Add animation key"], f"the key records its undo step ({steps(mark)})")

# 5. The opacity track's menu, right of the key: "Add a new animation key".
mark = len(log_lines(prefix))
tx = (area[2] - 20) if area else ox + 300
click(tx, oy, "3")
menu = wait_for(lambda: any("Timeline track menu: Square Opacity" in l for l in log_lines(prefix)[mark:]), 20)
check(bool(menu), "a right click on the opacity's track opens its menu")
if menu:
    wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "#32768") or None, 10)
    xdotool("key", "Down", "Return")
after = wait_lines(mark, lambda s: s.get("Opacity", {}).get("keys") == 2)
check(after.get("Opacity", {}).get("keys") == 2, f"the menu adds a key where it was opened ({after.get('Opacity')})")
check(steps(mark) == ["Add animation key"], f"the menu's key records its undo step ({steps(mark)})")

# 6. Ctrl+Z once per change brings every line back.
for n in range(5):
    mark = len(log_lines(prefix))
    keyboard_with(window)
    xdotool("key", "ctrl+z")
    wait_for(lambda: any("Timeline property: [Square]" in l for l in log_lines(prefix)[mark:]), 20)
final = wait_lines(0, lambda s: value(s, "Opacity") == "85%" and s.get("Opacity", {}).get("keys") == 0)
check(value(final, "Opacity") == "85%" and final.get("Opacity", {}).get("keys") == 0,
      f"undo restores the opacity without keys ({final.get('Opacity')})")
check(value(final, "Position") == "45.0", f"undo restores the position ({value(final, 'Position')})")
check((final.get("Outline", {}).get("swatch") or (0, 0, None))[2] == old_colour,
      f"undo restores the outline colour ({final.get('Outline')})")
close_editor(window, editor)
sys.exit(1 if failures else 0)
