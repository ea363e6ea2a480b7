#!/usr/bin/env python3
"""The canvas in the running editor, driven by real input (xdotool) under
Wine: the example project (a copy whose current time is 2 s) is opened and

- the canvas shows its frame: pixels of a screenshot probed against the
  headless render of the same frame at the same size (-render_apng);
- a click selects an object, Shift-click adds another, Escape clears, a
  rubber band over the canvas selects every visible object (the model's
  selection as the canvas logs it);
- a drag moves an object and Ctrl+Z puts it back;
- the view bar's grid and snapping toggles change "EnableCanvasGrid" and
  "EnableCanvasSnapping" (read back with `wine reg query`), the grid shows
  in a screenshot, and the onion-skin toggle blends the previous keyframe
  into the frame;
- footage dragged from another program (footage_drag) onto the canvas
  becomes an object of the composition.

Arguments: wine-run, footage_drag.exe, a work folder, kestrova.exe, the
examples folder."""
import os
import re
import shutil
import struct
import subprocess
import sys

from canvas_checks import (SETTINGS, Editor, check, click, drag, failures, keyboard_with, move,  # noqa: E402
                           prepare, steps, windows_path, work_folder, xdotool)
from wait_for import wait_for  # noqa: E402

wine_run, drag_tool, bindir, kestrova, examples = sys.argv[1:6]
work = work_folder(bindir, "canvas-input")
prepare(wine_run)


def reg_value(name):
    out = subprocess.run([wine_run, "reg", "query", SETTINGS, "/v", name], capture_output=True, text=True).stdout
    m = re.search(name + r"\s+REG_\w+\s+(\S+)", out)
    return m.group(1) if m else None


def set_time_chunk(path, ms):
    """Writes the composition's current time (chunk 140, whole ms) in place."""
    data = bytearray(open(path, "rb").read())

    def walk(pos, end):
        while pos + 12 <= end:
            tag, kind, size = struct.unpack_from("<HHQ", data, pos)
            body = pos + 12
            if kind == 0:
                if walk(body, body + size):
                    return True
            elif tag == 140 and kind in (2, 5):
                struct.pack_into("<i" if kind == 2 else "<d", data, body, ms if kind == 2 else float(ms))
                return True
            pos = body + size
        return False

    root = struct.unpack_from("<Q", data, 16)[0]
    ok = walk(24, 24 + root)
    open(path, "wb").write(data)
    return ok


for name in ("intro.apj", "chime.wav"):
    shutil.copy(os.path.join(examples, name), work)
project = os.path.join(work, "intro.apj")
check(set_time_chunk(project, 2000), "the copy's current time is 2 s")


def selections(mark):
    return [line.split("Canvas selection: ", 1)[1] for line in ed.lines(mark) if "Canvas selection: " in line]


def view_bar(mark):
    found = {}
    for line in ed.lines(mark):
        for m in re.finditer(r" (\d+) at (-?\d+) (-?\d+) size (\d+) (\d+);", line.split("View bar:", 1)[-1]
                             if "View bar:" in line else ""):
            found[int(m.group(1))] = tuple(int(x) for x in m.groups()[1:])
    return found


def screenshot(name):
    path = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", path], check=False)
    return path


def region(path, x, y, w, h):
    """The RGB bytes of a rectangle of a picture."""
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True).stdout
    return out if len(out) == w * h * 3 else None


def line_drag(x0, y0, x1, y1):
    drag(steps((x0, y0), (x1, y1)))


def free_point(layout, name):
    """A client point inside the object's box and outside every other box."""
    x0, y0, x1, y1 = layout["objects"][name]["box"]
    others = [o["box"] for n, o in layout["objects"].items() if n != name]
    for fy in (0.5, 0.3, 0.7, 0.2, 0.8):
        for fx in (0.5, 0.3, 0.7, 0.2, 0.8):
            x, y = int(x0 + (x1 - x0) * fx), int(y0 + (y1 - y0) * fy)
            if all(not (b[0] - 4 <= x <= b[2] + 4 and b[1] - 4 <= y <= b[3] + 4) for b in others):
                return x, y
    return None


ed = Editor(wine_run, kestrova, project, lambda l: l["time"] == 2000 and l["objects"],
            "the canvas shows the project at 2 s")
window = ed.window
mark = ed.mark
layout = ed.layout()
ox, oy = layout["origin"]
cw, ch = layout["size"]
fl, ft, fw, fh = layout["frame"]
print("layout:", layout)


def canvas_layout(_mark):
    return ed.layout()


def shown_frame(name):
    """The canvas's frame in a screenshot, as RGB bytes."""
    return region(screenshot(name), ox + fl, oy + ft, fw, fh)


# The frame beside the headless render of the same frame at the same size,
# once the canvas has drawn it with the pointer away (no hover frame).
move(2, 2)
render = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(fw), str(fh), "25", windows_path(project),
                         windows_path(os.path.join(work, "headless.png"))], capture_output=True, timeout=900)
check(render.returncode == 0, f"the headless render ran ({render.returncode})")
frame50 = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(work, "headless.png"), "-vf",
                          r"select=eq(n\,50)", "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True).stdout
check(len(frame50) == fw * fh * 3, "the headless frame was read")
probes = 0
shown = None


def like_render():
    """How many probes of the canvas's frame lie within 10 of the render's;
    true once 95% do."""
    global probes, shown, close
    shown = shown_frame("frame.png")
    probes = close = 0
    if not shown or len(frame50) != fw * fh * 3:
        return False
    for j in range(1, 16):
        for i in range(1, 28):
            x, y = fw * i // 28, fh * j // 16
            k = (y * fw + x) * 3
            probes += 1
            close += all(abs(shown[k + c] - frame50[k + c]) <= 10 for c in range(3))
    return close >= probes * 0.95


close = 0
check(wait_for(like_render, 60), f"the canvas shows the rendered frame ({close} of {probes} probes within 10)")

# Selection by click, Shift-click, Escape and the rubber band.
names = [n for n in layout["objects"]]
points = {n: free_point(layout, n) for n in names}
pickable = [n for n in names if points[n]]
check(len(pickable) >= 2, f"two objects can be clicked apart ({points})")
first, second = pickable[0], pickable[1]
mark_sel = ed.log_mark()
click(ox + points[first][0], oy + points[first][1])
got = wait_for(lambda: (lambda s: s[-1] if s else None)(selections(mark_sel)), 30)
check(got == f"1 [{first}]", f"a click selects {first} ({got})")
keyboard_with(window)
click(ox + points[second][0], oy + points[second][1], modifier="shift")
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1].startswith("2") else None)(selections(mark_sel)), 30)
check(got is not None and first in got and second in got, f"Shift-click adds {second} ({selections(mark_sel)[-1:]})")
xdotool("key", "Escape")
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1] == "0" else None)(selections(mark_sel)), 30)
check(got == "0", f"Escape clears the selection ({selections(mark_sel)[-1:]})")
line_drag(ox + 3, oy + 3, ox + cw - 4, oy + ch - 4)
want = f"{layout['hittable']} "
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1].startswith(want) else None)(selections(mark_sel)), 30)
check(got is not None, f"a rubber band selects all {layout['hittable']} objects ({selections(mark_sel)[-1:]})")
xdotool("key", "Escape")
wait_for(lambda: (lambda s: s and s[-1] == "0")(selections(mark_sel)), 30)

# A drag moves the object; Ctrl+Z puts it back.
before = canvas_layout(mark)["objects"][first]["centre"]
px, py = points[first]
line_drag(ox + px, oy + py, ox + px + 60, oy + py + 30)
# The canvas logs the object's place as it follows the pointer: the last one.
moved = wait_for(lambda: (lambda c: abs(c[0] - before[0] - 60) <= 2 and abs(c[1] - before[1] - 30) <= 2)(
    canvas_layout(mark)["objects"][first]["centre"]), 30)
check(moved, f"a drag moves {first} by 60, 30 pixels ({before} -> {canvas_layout(mark)['objects'][first]['centre']})")
ed.undo()
back = wait_for(lambda: (lambda c: c if c == before else None)(canvas_layout(mark)["objects"][first]["centre"]), 60)
check(back == before, f"Ctrl+Z puts {first} back ({canvas_layout(mark)['objects'][first]['centre']})")
xdotool("key", "Escape")

# The view bar's toggles.
bar = wait_for(lambda: (lambda b: b if 2005 in b and 2006 in b and 2011 in b else None)(view_bar(mark)), 30)
check(bar is not None, f"the view bar shows its toggles ({view_bar(mark)})")
if bar:
    def press(id):
        x, y, w, h = view_bar(mark)[id]
        click(x + w // 2, y + h // 2)

    press(2005)
    check(wait_for(lambda: reg_value("EnableCanvasGrid") == "1", 30), "the grid toggle stores EnableCanvasGrid 1")
    press(2006)
    check(wait_for(lambda: reg_value("EnableCanvasSnapping") == "1", 30),
          "the snapping toggle stores EnableCanvasSnapping 1")
    move(2, 2)
    green = 0

    def grid_shown():
        """Whether the canvas shows its grid's green lines (a screenshot)."""
        global green
        pixels = region(screenshot("grid.png"), ox, oy, cw, ch) or b""
        green = sum(1 for k in range(0, len(pixels), 3)
                    if abs(pixels[k] - 50) <= 12 and abs(pixels[k + 1] - 215) <= 12 and abs(pixels[k + 2] - 100) <= 12)
        return green >= 50 * min(fw, fh) // 10

    check(wait_for(grid_shown, 60), f"the grid shows on the canvas ({green} grid pixels)")
    mark_onion = ed.log_mark()
    press(2011)
    on = wait_for(lambda: ed.logged(mark_onion, "Canvas onion skin: on"), 30)
    check(bool(on), "the onion-skin toggle turns the onion skin on")
    move(2, 2)
    press(2005)  # the grid off again, for a clean frame
    check(wait_for(lambda: reg_value("EnableCanvasGrid") == "0", 30), "the grid toggle stores EnableCanvasGrid 0")
    press(2006)
    check(wait_for(lambda: reg_value("EnableCanvasSnapping") == "0", 30),
          "the snapping toggle stores EnableCanvasSnapping 0")
    move(2, 2)
    differing = 0

    def onion_shown():
        """Whether the frame on the screen differs from the one without
        the onion skin in more than 20 probes."""
        global differing
        onion = shown_frame("onion.png")
        differing = sum(1 for k in range(0, len(onion), 3 * 97)
                        if any(abs(onion[k + c] - shown[k + c]) > 12 for c in range(3))) if onion else 0
        return differing > 20

    if shown:
        check(wait_for(onion_shown, 60), f"the previous keyframe shows through the frame ({differing} probes differ)")

# Footage dropped from another program becomes an object.
picture = os.path.join(work, "red.png")
subprocess.run(["convert", "-size", "64x48", "xc:#ff0000", picture], check=False)
count = canvas_layout(mark)["count"]
geometry = dict(line.split("=", 1) for line in subprocess.run(
    ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split() if "=" in line)
wx, wy, wh = int(geometry["X"]), int(geometry["Y"]), int(geometry["HEIGHT"])
sx, sy = wx + 20, wy + wh - 180
source = subprocess.Popen([wine_run, drag_tool, str(sx), str(sy), windows_path(picture)], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
ready = source.stdout.readline().strip()
check(ready == "ready", f"the footage source is up ({ready})")
# The source's window is on the display (mapped) before the pointer goes there.
check(bool(wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Kestrova footage source$"))),
      "the footage source's window is shown")
mark_drop = ed.log_mark()
line_drag(sx + 80, sy + 60, ox + cw // 2, oy + ch // 2)
try:
    dragged = source.communicate(timeout=60)[0].split()
except subprocess.TimeoutExpired:
    source.kill()
    dragged = []
check(dragged[:2] == ["dragged", "drop"], f"the drag ended in a drop ({dragged})")
dropped = wait_for(lambda: ed.logged(mark_drop, "Canvas drop: "), 30)
check(bool(dropped) and dropped[0].endswith(windows_path(picture)), f"the canvas takes the path ({dropped})")
grown = wait_for(lambda: canvas_layout(mark)["count"] == count + 1, 60)
check(grown, f"the dropped file became an object ({count} -> {canvas_layout(mark)['count']})")

ed.close()
sys.exit(1 if failures else 0)
