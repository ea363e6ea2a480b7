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
import atexit
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "tests"))
from window_checks import (check, close_editor, failures, forget_autosaves, keyboard_with, log_lines,  # noqa: E402
                           main_windows, set_welcome, wine_prefix, xdotool)
from wait_for import wait_for  # noqa: E402

wine_run, drag_tool, bindir, kestrova, examples = sys.argv[1:6]
work = os.path.join(bindir, "canvas-input")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
SETTINGS = r"HKCU\Software\Qorvel Software\Kestrova\Settings"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reg_set(name, value):
    subprocess.run([wine_run, "reg", "add", SETTINGS, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
reg_set("EnableCanvasGrid", "0")
reg_set("EnableCanvasSnapping", "0")
reg_set("EnableSnapping", "0")


def canvas_layout(mark):
    """The canvas's last logged layout after mark: its screen origin, size,
    frame rectangle (client), time, object counts and objects (name: centre,
    box)."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Canvas: client (-?\d+) (-?\d+) size (\d+) (\d+), frame (\d+) (\d+) size (\d+) (\d+), "
                      r"time (\d+), objects (\d+) (\d+)", line)
        if m:
            v = [int(x) for x in m.groups()]
            found = {"origin": (v[0], v[1]), "size": (v[2], v[3]), "frame": tuple(v[4:8]), "time": v[8],
                     "count": v[9], "hittable": v[10], "objects": {}}
            continue
        m = re.search(r"Canvas object: (-?\d+) (-?\d+) box (-?\d+) (-?\d+) (-?\d+) (-?\d+) \[(.*)\]", line)
        if m and found is not None:
            v = [int(x) for x in m.groups()[:6]]
            found["objects"][m.group(7)] = {"centre": (v[0], v[1]), "box": tuple(v[2:6])}
    return found


def selections(mark):
    return [line.split("Canvas selection: ", 1)[1] for line in log_lines(prefix)[mark:] if "Canvas selection: " in line]


def view_bar(mark):
    found = {}
    for line in log_lines(prefix)[mark:]:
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


def click(x, y, modifiers=None):
    xdotool("mousemove", str(x), str(y))
    time.sleep(0.2)
    if modifiers:
        xdotool("keydown", modifiers)
    xdotool("click", "1")
    if modifiers:
        xdotool("keyup", modifiers)


def drag(x0, y0, x1, y1):
    xdotool("mousemove", str(x0), str(y0))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    for i in range(1, 9):
        xdotool("mousemove", str(x0 + (x1 - x0) * i // 8), str(y0 + (y1 - y0) * i // 8))
        time.sleep(0.1)
    xdotool("mouseup", "1")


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


env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")
mark = len(log_lines(prefix))
program = subprocess.Popen([wine_run, kestrova, "-open", windows_path(project)], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
atexit.register(lambda: program.poll() is None and program.kill())
windows = wait_for(main_windows, 180)
check(len(windows) == 1, "the program shows one main window")
if not windows:
    sys.exit(1)
window = windows[0]
xdotool("windowactivate", "--sync", window)
layout = wait_for(lambda: (lambda l: l if l and l["time"] == 2000 and l["objects"] else None)(canvas_layout(mark)),
                  180)
check(layout is not None, f"the canvas shows the project at 2 s ({canvas_layout(mark)})")
if not layout:
    close_editor(window, program)
    sys.exit(1)
time.sleep(2)  # let the window settle (maximised, drawn)
layout = canvas_layout(mark)
ox, oy = layout["origin"]
cw, ch = layout["size"]
fl, ft, fw, fh = layout["frame"]
print("layout:", layout)

# The frame beside the headless render of the same frame at the same size.
xdotool("mousemove", "2", "2")
time.sleep(1.5)
render = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(fw), str(fh), "25", windows_path(project),
                         windows_path(os.path.join(work, "headless.png"))], capture_output=True, timeout=900)
check(render.returncode == 0, f"the headless render ran ({render.returncode})")
frame50 = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(work, "headless.png"), "-vf",
                          r"select=eq(n\,50)", "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True).stdout
shot = screenshot("frame.png")
shown = region(shot, ox + fl, oy + ft, fw, fh)
check(len(frame50) == fw * fh * 3 and shown is not None, "both frames were read")
if shown and len(frame50) == fw * fh * 3:
    probes = close = 0
    for j in range(1, 16):
        for i in range(1, 28):
            x, y = fw * i // 28, fh * j // 16
            k = (y * fw + x) * 3
            probes += 1
            close += all(abs(shown[k + c] - frame50[k + c]) <= 10 for c in range(3))
    check(close >= probes * 0.95, f"the canvas shows the rendered frame ({close} of {probes} probes within 10)")

# Selection by click, Shift-click, Escape and the rubber band.
names = [n for n in layout["objects"]]
points = {n: free_point(layout, n) for n in names}
pickable = [n for n in names if points[n]]
check(len(pickable) >= 2, f"two objects can be clicked apart ({points})")
first, second = pickable[0], pickable[1]
mark_sel = len(log_lines(prefix))
click(ox + points[first][0], oy + points[first][1])
got = wait_for(lambda: (lambda s: s[-1] if s else None)(selections(mark_sel)), 30)
check(got == f"1 [{first}]", f"a click selects {first} ({got})")
keyboard_with(window)
click(ox + points[second][0], oy + points[second][1], "shift")
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1].startswith("2") else None)(selections(mark_sel)), 30)
check(got is not None and first in got and second in got, f"Shift-click adds {second} ({selections(mark_sel)[-1:]})")
xdotool("key", "Escape")
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1] == "0" else None)(selections(mark_sel)), 30)
check(got == "0", f"Escape clears the selection ({selections(mark_sel)[-1:]})")
drag(ox + 3, oy + 3, ox + cw - 4, oy + ch - 4)
want = f"{layout['hittable']} "
got = wait_for(lambda: (lambda s: s[-1] if s and s[-1].startswith(want) else None)(selections(mark_sel)), 30)
check(got is not None, f"a rubber band selects all {layout['hittable']} objects ({selections(mark_sel)[-1:]})")
xdotool("key", "Escape")
wait_for(lambda: (lambda s: s and s[-1] == "0")(selections(mark_sel)), 30)

# A drag moves the object; Ctrl+Z puts it back.
before = canvas_layout(mark)["objects"][first]["centre"]
px, py = points[first]
drag(ox + px, oy + py, ox + px + 60, oy + py + 30)
moved = wait_for(lambda: (lambda c: c if c != before else None)(canvas_layout(mark)["objects"][first]["centre"]), 30)
check(moved is not None and abs(moved[0] - before[0] - 60) <= 2 and abs(moved[1] - before[1] - 30) <= 2,
      f"a drag moves {first} by 60, 30 pixels ({before} -> {moved})")
keyboard_with(window)
xdotool("key", "ctrl+z")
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
    xdotool("mousemove", "2", "2")
    time.sleep(1.5)
    shot = screenshot("grid.png")
    pixels = region(shot, ox, oy, cw, ch) or b""
    green = sum(1 for k in range(0, len(pixels), 3)
                if abs(pixels[k] - 50) <= 12 and abs(pixels[k + 1] - 215) <= 12 and abs(pixels[k + 2] - 100) <= 12)
    check(green >= 50 * min(fw, fh) // 10, f"the grid shows on the canvas ({green} grid pixels)")
    mark_onion = len(log_lines(prefix))
    press(2011)
    on = wait_for(lambda: any("Canvas onion skin: on" in l for l in log_lines(prefix)[mark_onion:]), 30)
    check(on, "the onion-skin toggle turns the onion skin on")
    xdotool("mousemove", "2", "2")
    press(2005)  # the grid off again, for a clean frame
    check(wait_for(lambda: reg_value("EnableCanvasGrid") == "0", 30), "the grid toggle stores EnableCanvasGrid 0")
    press(2006)
    check(wait_for(lambda: reg_value("EnableCanvasSnapping") == "0", 30),
          "the snapping toggle stores EnableCanvasSnapping 0")
    xdotool("mousemove", "2", "2")
    time.sleep(2)
    onion = region(screenshot("onion.png"), ox + fl, oy + ft, fw, fh)
    if onion and shown:
        differing = sum(1 for k in range(0, len(onion), 3 * 97)
                        if any(abs(onion[k + c] - shown[k + c]) > 12 for c in range(3)))
        check(differing > 20, f"the previous keyframe shows through the frame ({differing} probes differ)")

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
time.sleep(1.5)
mark_drop = len(log_lines(prefix))
drag(sx + 80, sy + 60, ox + cw // 2, oy + ch // 2)
try:
    dragged = source.communicate(timeout=30)[0].split()
except subprocess.TimeoutExpired:
    source.kill()
    dragged = []
check(dragged[:2] == ["dragged", "drop"], f"the drag ended in a drop ({dragged})")
dropped = wait_for(lambda: [l for l in log_lines(prefix)[mark_drop:] if "Canvas drop: " in l], 30)
check(bool(dropped) and dropped[0].endswith(windows_path(picture)), f"the canvas takes the path ({dropped})")
grown = wait_for(lambda: canvas_layout(mark)["count"] == count + 1, 60)
check(grown, f"the dropped file became an object ({count} -> {canvas_layout(mark)['count']})")

close_editor(window, program)
sys.exit(1 if failures else 0)
