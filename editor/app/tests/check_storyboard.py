#!/usr/bin/env python3
"""The storyboard through the real program on the test display, driven with
the mouse and the keys as a user drives it. The example project (a ball and
a title moving from 0 ms to the end at 4,000 ms, a square turning) opens in
the storyboard from the ruler's menu: its two slides show as thumbnails of
the composition, the ball at the left in the first and at the right in the
second (a screenshot's pixels). The first slide is duplicated from its menu,
the copy duplicated with its button, the first slide deleted from its menu,
and the time strip's cursor dragged from the first slide into the second
(the timeline's cursor follows). The project is saved and its compositions
read back with the independent chunk reader (durations, the ball's position
keys), and reopened the storyboard shows the same slides.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import re
import struct
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402
from window_checks import (check, close_editor, example_project, failures, keys_to, last_match,  # noqa: E402
                           log_lines, main_windows, start_editor, untitled_windows, wait_for, window_title,
                           windows_path, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
prefix, work, project = example_project(wine_run, make_project, work)
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")

VIEW = re.compile(r"Storyboard view: editor (-?\d+) (-?\d+) (-?\d+) (-?\d+), strip (-?\d+) (-?\d+) (-?\d+) (-?\d+), "
                  r"first (\d+), per page (\d+), cell (-?\d+) (-?\d+) (-?\d+), thumb (-?\d+) (-?\d+), slides (\d+), "
                  r"thumbnails (\d+), add (-?\d+) (-?\d+) (-?\d+) (-?\d+), duplicate (-?\d+) (-?\d+) (-?\d+) (-?\d+), "
                  r"delete (-?\d+) (-?\d+) (-?\d+) (-?\d+), selected (-?\d+), cursor (-?\d+)")
EDIT = re.compile(r"Storyboard: (\d+) slides, composition (\d+) ms, slide (-?\d+) selected")
RULER = re.compile(r"Timeline layout: ruler (-?\d+) (-?\d+) (-?\d+) (-?\d+), band (\d+)")


def start(*args):
    return start_editor(wine_run, exe, *args, env=env)


def last(pattern, mark):
    return last_match(prefix, pattern, mark)


def view(mark):
    """The storyboard's parts on the screen as its last paint after mark logged them."""
    m = last(VIEW, mark)
    if not m:
        return None
    v = [int(x) for x in m.groups()]
    return dict(editor=v[0:4], strip=v[4:8], first=v[8], per_page=v[9], cell_left=v[10], cell_step=v[11],
                cell_width=v[12], thumb_top=v[13], thumb_height=v[14], slides=v[15], thumbnails=v[16], add=v[17:21],
                duplicate=v[21:25], delete=v[25:29], selected=v[29], cursor=v[30])


def wait_view(mark, ready, seconds=30):
    return wait_for(lambda: (lambda v: v if v and ready(v) else None)(view(mark)), seconds) or view(mark)


def wait_edit(mark, seconds=60):
    m = wait_for(lambda: last(EDIT, mark), seconds)
    return tuple(int(x) for x in m.groups()) if m else None


def cell_centre(v, page):
    """The screen point in the middle of the thumbnail of the slide at page index."""
    x = v["editor"][0] + v["cell_left"] + page * v["cell_step"] + v["cell_width"] // 2
    y = v["editor"][1] + v["thumb_top"] + v["thumb_height"] // 2
    return x, y


def menus_over(before):
    return [w for w in untitled_windows() if w not in before]


def menu_pick(x, y, keys):
    """A right click at (x, y), then the keys in the menu that opened."""
    before = untitled_windows()
    xdotool("mousemove", str(x), str(y), "click", "3")
    opened = wait_for(lambda: menus_over(before), 20)
    xdotool("key", *keys)
    wait_for(lambda: not menus_over(before), 10)
    return bool(opened)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    return Image.open(path).convert("RGB")


def ball_pixels(picture, v, page):
    """The x of the ball's orange pixels (red high, green middling, blue low)
    in the thumbnail of the slide at page index, and the count of pixels
    there that are neither the cells' greys nor orange: the composition's
    gradient background."""
    left = v["editor"][0] + v["cell_left"] + page * v["cell_step"]
    top = v["editor"][1] + v["thumb_top"]
    xs, other = [], 0
    for y in range(top, top + v["thumb_height"]):
        for x in range(left, left + v["cell_width"]):
            r, g, b = picture.getpixel((x, y))
            if r > 180 and 60 < g < 150 and b < 90:
                xs.append(x - left)
            elif b > r + 25:
                other += 1
    return xs, other


def read_project(path):
    try:
        data = open(path, "rb").read()
        _, _, root_size = struct.unpack_from("<HHQ", data, 12)
        return parse(data, 24, 24 + root_size)
    except Exception:  # cut short while being written: read it again
        return None


def groups_with(chunks, tag, value):
    """Every group (at any depth) that holds the tag with the value."""
    found = []
    for c in chunks:
        if c[1] == 0 and isinstance(c[2], list):
            if any(t == tag and v == value for t, k, v in c[2]):
                found.append(c[2])
            found += groups_with(c[2], tag, value)
    return found


def key_times(group, property_id):
    """The key times in the key text (tag 128) of the property with that id
    (tag 157) inside the group."""
    for p in groups_with(group, 157, property_id):
        text = next((v for t, k, v in p if t == 128), "")
        return sorted(float(m) for m in re.findall(r"(?:^|&)position\d+=([-0-9.e+]+)", text))
    return []


def save(window):
    """Ctrl+S in the window. The slide menus closed may have left the display's
    focus on the root window: keys_to gives it back to the window."""
    before = os.path.getmtime(project)
    keys_to(window, "ctrl+s")
    return wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 30)


def open_storyboard(mark):
    """"Open the storyboard editor" from the ruler's menu (its last item)."""
    ruler = wait_for(lambda: (lambda m: m if m and int(m.group(3)) - int(m.group(1)) > 100 else None)(last(RULER, 0)),
                     30)
    if not ruler:
        return None
    left, top, right, bottom, band = (int(x) for x in ruler.groups())
    menu_pick((left + right) // 2, top + max(band // 3, 2), ["Up", "Return"])
    return wait_view(mark, lambda v: v["slides"] >= 0 and v["editor"][2] > v["editor"][0])


# 1. The example project in the storyboard: two slides, drawn as thumbnails.
mark = len(log_lines(prefix))
editor = start("-open", windows_path(project))
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")
if not shown:
    sys.exit(1)
window = shown[0]
v = open_storyboard(mark)
check(bool(v) and any("Storyboard shown" in l for l in log_lines(prefix)[mark:]),
      "the ruler's menu opens the storyboard")
if not v:
    close_editor(window, editor)
    sys.exit(1)
v = wait_view(mark, lambda v: v["slides"] == 2 and v["thumbnails"] == 2)
check(v["slides"] == 2 and v["thumbnails"] == 2,
      f"the example's keys at 0 and 4,000 ms make two slides, each drawn as a thumbnail ({v})")
picture = screenshot(os.path.join(work, "storyboard.png"))
first_ball, first_background = ball_pixels(picture, v, 0)
second_ball, second_background = ball_pixels(picture, v, 1)
check(len(first_ball) > 3 and len(second_ball) > 3 and first_background > 100 and second_background > 100,
      f"both thumbnails show the composition: its background and the ball ({len(first_ball)} and "
      f"{len(second_ball)} ball pixels, {first_background} and {second_background} background pixels)")
if first_ball and second_ball:
    a = sum(first_ball) / len(first_ball)
    b = sum(second_ball) / len(second_ball)
    check(a < v["cell_width"] / 2 < b, f"the ball is at the left at 0 ms and at the right at 4,000 ms ({a:.0f}, {b:.0f})")

# 2. "Duplicate this slide" from the first slide's menu.
mark = len(log_lines(prefix))
x, y = cell_centre(v, 0)
menu_pick(x, y, ["Down", "Down", "Return"])
edit = wait_edit(mark)
check(edit is not None and edit[:2] == (3, 8000),
      f"duplicating the first slide makes three slides and an 8,000 ms composition ({edit})")

# 3. The copy (the second slide) duplicated with its button: the button of
# the slide under the mouse.
v = wait_view(mark, lambda v: v["slides"] == 3)
x, y = cell_centre(v, 1)
xdotool("mousemove", str(x), str(y))
v = wait_view(mark, lambda v: v["duplicate"][2] > v["duplicate"][0] and
              v["duplicate"][0] > v["cell_left"] + v["cell_step"] // 2)
button = v["duplicate"]
mark = len(log_lines(prefix))
bx = v["editor"][0] + (button[0] + button[2]) // 2
by = v["editor"][1] + (button[1] + button[3]) // 2
xdotool("mousemove", str(bx), str(by))
time.sleep(0.3)
xdotool("click", "1")
edit = wait_edit(mark)
check(edit is not None and edit[:2] == (4, 12000),
      f"the duplicate button of the second slide adds a fourth slide of 4 s ({edit})")

# 4. "Delete this slide" from the first slide's menu.
v = wait_view(mark, lambda v: v["slides"] == 4)
mark = len(log_lines(prefix))
x, y = cell_centre(v, 0)
menu_pick(x, y, ["Down", "Return"])
edit = wait_edit(mark)
check(edit is not None and edit[:2] == (3, 8000),
      f"deleting the first slide leaves three slides and an 8,000 ms composition ({edit})")
check(wait_for(lambda: window_title(window).startswith("p.apj*"), 10), "the slide edits made the project modified")

# 5. The time strip's cursor dragged from the first slide into the second:
# the timeline's time follows it.
v = wait_view(mark, lambda v: v["slides"] == 3 and v["cursor"] >= 0)
mark = len(log_lines(prefix))
strip = v["strip"]
sy = strip[3] - 4
xdotool("mousemove", str(strip[0] + v["cell_left"] + 2), str(sy), "click", "1")
wait_for(lambda: any("Storyboard time:" in l for l in log_lines(prefix)[mark:]), 10)
v = wait_view(mark, lambda v: v["cursor"] >= 0)
x0 = strip[0] + v["cursor"]
target = strip[0] + v["cell_left"] + v["cell_step"] + v["cell_width"] // 2
mark = len(log_lines(prefix))
xdotool("mousemove", str(x0), str(sy))
time.sleep(0.2)
xdotool("mousedown", "1")
for step in range(1, 13):
    xdotool("mousemove", str(x0 + (target - x0) * step // 12), str(sy))
    time.sleep(0.06)
time.sleep(0.2)
xdotool("mouseup", "1")
times = wait_for(lambda: [int(m) for m in re.findall(r"Storyboard time: (-?\d+) ms", "\n".join(
    log_lines(prefix)[mark:]))] or None, 10) or []
check(bool(times) and 4000 < times[-1] < 8000,
      f"dragging the strip's cursor into the second slide moves the time into it ({times[-3:]})")

# 6. Saved and read back: the compositions as the slide edits left them.
check(save(window), "Ctrl+S saves the project")
root = wait_for(lambda: read_project(project), 20) or []
compositions = [g for g in groups_with(root, 8, "Example")]
durations = [v for g in compositions for t, k, v in g if t == 9]
check(durations == [8000], f"the saved composition lasts 8,000 ms ({durations})")
ball = groups_with(root, 43, "Ball")
ball_durations = [v for g in ball for t, k, v in g if t == 46]
check(ball_durations == [8000], f"the saved ball lasts as long ({ball_durations})")
ball_keys = key_times(ball[0], 4) if ball else []
check(ball_keys == [0.0, 4000.0, 8000.0], f"the ball's position keys are at the three slides ({ball_keys})")
close_editor(window, editor)

# 7. Reopened, the storyboard shows the saved slides.
mark = len(log_lines(prefix))
editor = start("-open", windows_path(project))
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the saved project opens again")
if shown:
    v = open_storyboard(mark)
    v = wait_view(mark, lambda v: v["slides"] == 3 and v["thumbnails"] >= 3) if v else None
    check(bool(v) and v["slides"] == 3, f"the reopened storyboard shows the three slides ({v})")
    close_editor(shown[0], editor)

sys.exit(1 if failures else 0)
