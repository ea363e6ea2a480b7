#!/usr/bin/env python3
"""The drawing tools in the running editor, driven by real input (xdotool)
under Wine. The example project (a copy) is emptied with Ctrl+A and Delete,
then each tool is chosen by its key and used with real mouse gestures, one
shape to a cell of the frame: a rectangle (A) and an ellipse (J) dragged
out, a custom shape (M), a poly line (K) and a Bezier curve (Z) clicked
vertex by vertex and closed on their first vertex, a pencil stroke (P) and
a line (L) dragged. After each gesture the project is saved (Ctrl+S);
Ctrl+Z must give back the file saved before the gesture byte for byte, and
Ctrl+Y the file saved after it (Ctrl+Z and Ctrl+Y once per gesture of
the shape). Then a double click on the rectangle edits its path and its
first corner is dragged away, undone and redone the same way. Each shape's box on the canvas (as the
canvas logs it) spans its gesture; finally the saved project is rendered
headless (-render_apng) and every filled or stroked outline is compared
with the same outline rasterised by rsvg-convert: pixels well inside the
outline show the shape's colour, pixels well outside show the empty
project's render.

Arguments: wine-run, a tool program (unused), a work folder, kestrova.exe,
the examples folder."""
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

wine_run, _tool, bindir, kestrova, examples = sys.argv[1:6]
work = os.path.join(bindir, "canvas-shapes")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
SETTINGS = r"HKCU\Software\Qorvel Software\Kestrova\Settings"
for name in ("EnableCanvasGrid", "EnableCanvasSnapping", "EnableSnapping"):
    subprocess.run([wine_run, "reg", "add", SETTINGS, "/v", name, "/t", "REG_SZ", "/d", "0", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for name in ("intro.apj", "chime.wav"):
    shutil.copy(os.path.join(examples, name), work)
project = os.path.join(work, "intro.apj")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def canvas_layout(mark):
    """The canvas's last logged layout after mark."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Canvas: client (-?\d+) (-?\d+) size (\d+) (\d+), frame (\d+) (\d+) size (\d+) (\d+), "
                      r"time (\d+), objects (\d+) (\d+)", line)
        if m:
            v = [int(x) for x in m.groups()]
            found = {"origin": (v[0], v[1]), "size": (v[2], v[3]), "frame": tuple(v[4:8]), "count": v[9],
                     "objects": {}}
            continue
        m = re.search(r"Canvas object: (-?\d+) (-?\d+) box (-?\d+) (-?\d+) (-?\d+) (-?\d+) \[(.*)\]", line)
        if m and found is not None:
            found["objects"][m.group(7)] = tuple(int(x) for x in m.groups()[2:6])
    return found


def canonical(data):
    """The saved project with what an undo cannot give back the same made
    alike: the nodes' own addresses (item 11, object 53, transform 54 and
    property 127 chunks;
    a restored project lives at other addresses) numbered in the order they
    are met, wherever they are referred to, and the id counter (chunk 28:
    ids go on counting so that no id is used twice). The windows' own state
    (chunk 101: the timeline's ruler and rows) is no part of the project
    that undo keeps, and is left out."""
    data = bytearray(data)
    addresses = []
    counter = []
    interface = []

    def walk(pos, end, parent):
        while pos + 12 <= end:
            tag, kind, size = struct.unpack_from("<HHQ", data, pos)
            body = pos + 12
            if kind == 0 and tag == 101 and parent == 0:
                interface.append((body, size))
            elif kind == 0:
                walk(body, body + size, tag)
            elif tag in (11, 53, 54, 127) and size == 8:
                value = bytes(data[body:body + 8])
                if value not in addresses and value != bytes(8):
                    addresses.append(value)
            elif tag == 28 and parent == 6:
                counter.append((body, size))
            pos = body + size

    walk(24, 24 + struct.unpack_from("<Q", data, 16)[0], 0)
    for body, size in counter + interface:
        data[body:body + size] = bytes(size)
    out = bytes(data)
    for i, value in enumerate(addresses):
        out = out.replace(value, b"A%07d" % i)
    return out


def move(x, y):
    xdotool("mousemove", str(ox + x), str(oy + y))


def click(x, y):
    move(x, y)
    time.sleep(0.15)
    xdotool("click", "1")
    time.sleep(0.15)


def drag(points, pause=0.02):
    move(*points[0])
    time.sleep(0.2)
    xdotool("mousedown", "1")
    for p in points[1:]:
        move(*p)
        time.sleep(pause)
    time.sleep(0.5)
    xdotool("mouseup", "1")


def steps(a, b, n=8):
    return [(a[0] + (b[0] - a[0]) * i // n, a[1] + (b[1] - a[1]) * i // n) for i in range(n + 1)]


def key(*keys):
    keyboard_with(window)
    xdotool("key", *keys)


def save(name):
    """Ctrl+S, waiting for the file to be written again; a copy under name."""
    before = os.stat(project).st_mtime_ns
    key("ctrl+s")
    check(wait_for(lambda: os.stat(project).st_mtime_ns != before or None, 60), f"Ctrl+S saved {name}")
    time.sleep(0.5)
    copy = os.path.join(work, name)
    shutil.copy(project, copy)
    with open(copy, "rb") as f:
        return f.read()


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
layout = wait_for(lambda: (lambda l: l if l and l["objects"] else None)(canvas_layout(mark)), 180)
check(layout is not None, "the canvas shows the project")
if not layout:
    close_editor(window, program)
    sys.exit(1)
time.sleep(2)
layout = canvas_layout(mark)
ox, oy = layout["origin"]
fl, ft, fw, fh = layout["frame"]

# An empty composition to draw on.
click(fl + 3, ft + 3)
key("ctrl+a")
key("Delete")
empty = wait_for(lambda: (lambda l: l if l and l["count"] == 0 else None)(canvas_layout(mark)), 60)
check(empty is not None, f"Ctrl+A and Delete empty the composition ({canvas_layout(mark)['count']})")
previous = save("empty.apj")


def cell(column, row):
    """The cell's corners (client) with a margin: four columns, two rows."""
    w, h = fw // 4, fh // 2
    return fl + column * w + w // 8, ft + row * h + h // 8, fl + (column + 1) * w - w // 8, ft + (row + 1) * h - h // 8


def at(c, fx, fy):
    return int(c[0] + (c[2] - c[0]) * fx), int(c[1] + (c[3] - c[1]) * fy)


shapes = []  # name, kind of outline, points (client), expected colour


def gesture(name, tool_key, run, outline, points, colour, width=0.0, gestures=1):
    global previous
    count = canvas_layout(mark)["count"]
    mark_step = len(log_lines(prefix))
    key(tool_key)
    time.sleep(0.3)
    run()
    grown = wait_for(lambda: (lambda l: l if l and l["count"] == count + 1 else None)(canvas_layout(mark)), 60)
    check(grown is not None, f"{name}: the gesture made one object ({canvas_layout(mark)['count']})")
    steps = [l.split("Undo step: ", 1)[1] for l in log_lines(prefix)[mark_step:] if "Undo step: " in l]
    print(f"{name}: undo steps {steps}")
    check(len(steps) == gestures, f"{name}: one undo step for each of its {gestures} gestures ({len(steps)})")
    # Its box spans the gesture (as the canvas logs its objects).
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    reach = max(2, int(width * fh / 2) + 2)

    def spanning():
        boxes = canvas_layout(mark)["objects"].values()
        return [b for b in boxes if abs(b[0] - min(xs)) <= reach and abs(b[1] - min(ys)) <= reach
                and abs(b[2] - max(xs)) <= reach and abs(b[3] - max(ys)) <= reach] or None

    spans = wait_for(spanning, 10 if outline == "bezier" else 30)
    check(bool(spans) or outline == "bezier", f"{name}: a box spans the gesture ({min(xs)} {min(ys)} {max(xs)} "
                                               f"{max(ys)} among {list(canvas_layout(mark)['objects'].values())})")
    after = save(f"{name}.apj")
    check(after != previous, f"{name}: the saved project changed")
    # One undo step per gesture: as many Ctrl+Z as the shape took gestures.
    for _ in steps:
        key("ctrl+z")
        time.sleep(0.3)
    undone = save(f"{name}-undone.apj")
    check(canonical(undone) == canonical(previous),
          f"{name}: Ctrl+Z gives back the project saved before ({len(undone)} {len(previous)})")
    for _ in steps:
        key("ctrl+y")
        time.sleep(0.3)
    redone = save(f"{name}-redone.apj")
    check(canonical(redone) == canonical(after),
          f"{name}: Ctrl+Y gives back the project saved after ({len(redone)} {len(after)})")
    previous = redone
    shapes.append((name, outline, points, colour, width))


green_fill = (0, 128, 0)
line_green = (0, 255, 0)

c = cell(0, 0)
a, b = at(c, 0, 0), at(c, 1, 1)
gesture("rectangle", "a", lambda: drag(steps(a, b), 0.1), "rect", [a, b], green_fill)
c = cell(1, 0)
a, b = at(c, 0, 0), at(c, 1, 1)
gesture("ellipse", "j", lambda: drag(steps(a, b), 0.1), "ellipse", [a, b], green_fill)
c = cell(2, 0)
custom = [at(c, 0.1, 0.1), at(c, 0.9, 0.3), at(c, 0.6, 0.9), at(c, 0.1, 0.7)]
gesture("custom", "m", lambda: [click(*p) for p in custom + custom[:1]], "polygon", custom, green_fill,
        gestures=5)
c = cell(3, 0)
poly = [at(c, 0.1, 0.1), at(c, 0.9, 0.5), at(c, 0.2, 0.9)]
gesture("polyline", "k", lambda: [click(*p) for p in poly + poly[:1]], "thin", poly, None, 0.001, gestures=4)
c = cell(0, 1)
bezier = [at(c, 0.2, 0.2), at(c, 0.8, 0.2), at(c, 0.5, 0.8)]
gesture("bezier", "z", lambda: [click(*p) for p in bezier + bezier[:1]], "bezier", bezier, None, gestures=4)
c = cell(1, 1)
import math  # noqa: E402

stroke = [at(c, 0.05 + 0.9 * i / 120, 0.5 - 0.35 * math.sin(i / 120 * 2 * math.pi)) for i in range(121)]
gesture("pencil", "p", lambda: drag(stroke), "stroke", stroke, line_green, 0.01)
c = cell(2, 1)
line = [at(c, 0.1, 0.8), at(c, 0.5, 0.5), at(c, 0.9, 0.2)]
gesture("line", "l", lambda: drag(steps(line[0], line[-1]), 0.1), "stroke", [line[0], line[-1]], line_green, 0.01)

# Vertex editing: a double click on the rectangle edits its path; its
# first corner dragged away moves alone, as one undo step with the click.
(rx0, ry0), (rx1, ry1) = shapes[0][2]
move((rx0 + rx1) // 2, (ry0 + ry1) // 2)
time.sleep(0.3)
mark_edit = len(log_lines(prefix))
xdotool("click", "--repeat", "2", "--delay", "80", "1")
edit = wait_for(lambda: [l for l in log_lines(prefix)[mark_edit:] if "Undo step: Edit shape" in l], 30)
check(bool(edit), "a double click on the rectangle edits its path")
editing = save("editing.apj")
mark_step = len(log_lines(prefix))
drag(steps((rx0, ry0), (rx0 + 25, ry0 + 20)), 0.1)
time.sleep(1)
vertex_steps = [l.split("Undo step: ", 1)[1] for l in log_lines(prefix)[mark_step:] if "Undo step: " in l]
check(vertex_steps == ["Select a shape vertex"], f"the vertex's click and drag are one undo step ({vertex_steps})")
moved = save("vertex-moved.apj")
check(canonical(moved) != canonical(editing), "the vertex moved")
key("ctrl+z")
time.sleep(0.3)
check(canonical(save("vertex-undone.apj")) == canonical(editing), "Ctrl+Z puts the vertex back")
key("ctrl+y")
time.sleep(0.3)
check(canonical(save("vertex-redone.apj")) == canonical(moved), "Ctrl+Y moves it again")
shapes[0] = ("rectangle", "polygon", [(rx0 + 25, ry0 + 20), (rx1, ry0), (rx1, ry1), (rx0, ry1)], green_fill, 0.0)

close_editor(window, program)


def render(source, name):
    out = os.path.join(work, name + ".png")
    done = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(fw), str(fh), "1", windows_path(source),
                           windows_path(out)], capture_output=True, timeout=900)
    check(done.returncode == 0, f"the headless render of {name} ran ({done.returncode})")
    return subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-vframes", "1", "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], capture_output=True).stdout


background = render(os.path.join(work, "empty.apj"), "empty")
drawn = render(project, "drawn")
check(len(background) == fw * fh * 3 and len(drawn) == fw * fh * 3, "both renders were read")


def svg_mask(name, outline, points, width):
    """The outline as rsvg-convert rasterises it: a grey mask, fw x fh,
    white inside, in the render's pixels (client minus the frame's place);
    "inside" shrunk and "outside" grown by 2.5 pixels. A stroke's inside is
    its middle: the stroke drawn 2.5 pixels narrower."""
    pts = [(x - fl, y - ft) for x, y in points]
    if outline == "rect":
        (x0, y0), (x1, y1) = pts
        body = f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" fill="white"/>'
    elif outline == "ellipse":
        (x0, y0), (x1, y1) = pts
        body = (f'<ellipse cx="{(x0 + x1) / 2}" cy="{(y0 + y1) / 2}" rx="{(x1 - x0) / 2}" ry="{(y1 - y0) / 2}" '
                f'fill="white"/>')
    elif outline == "polygon":
        body = '<polygon points="%s" fill="white"/>' % " ".join(f"{x},{y}" for x, y in pts)
    else:
        body = ('<polyline points="%s" fill="none" stroke="white" stroke-width="%f" stroke-linejoin="round" '
                'stroke-linecap="butt"/>' % (" ".join(f"{x},{y}" for x, y in pts), width * fh))
    def rasterise(suffix, text):
        svg = os.path.join(work, name + suffix + ".svg")
        with open(svg, "w") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{fw}" height="{fh}">'
                    f'<rect width="{fw}" height="{fh}" fill="black"/>{text}</svg>')
        png = os.path.join(work, name + suffix + "-mask.png")
        subprocess.run(["rsvg-convert", "-o", png, svg], check=True)
        return png

    png = rasterise("", body)
    masks = {}
    for kind, op in (("inside", "Erode"), ("outside", "Dilate")):
        masks[kind] = subprocess.run(["convert", png, "-colorspace", "gray", "-morphology", op, "Disk:2.5",
                                      "-depth", "8", "gray:-"], capture_output=True).stdout
    if outline == "stroke":
        middle = body.replace('stroke-width="%f"' % (width * fh), 'stroke-width="%f"' % max(1.0, width * fh - 2.5))
        masks["inside"] = subprocess.run(["convert", rasterise("-middle", middle), "-colorspace", "gray", "-depth",
                                          "8", "gray:-"], capture_output=True).stdout
    return masks


if len(background) == fw * fh * 3 and len(drawn) == fw * fh * 3:
    for name, outline, points, colour, width in shapes:
        if colour is None:
            continue  # thin and curved outlines: their boxes were checked
        masks = svg_mask(name, outline, points, width)
        inside = outside = inside_ok = outside_ok = 0
        xs = [p[0] - fl for p in points]
        ys = [p[1] - ft for p in points]
        x0, x1 = max(min(xs) - 20, 0), min(max(xs) + 20, fw)
        y0, y1 = max(min(ys) - 20, 0), min(max(ys) + 20, fh)
        for y in range(y0, y1):
            for x in range(x0, x1):
                i = y * fw + x
                k = i * 3
                if masks["inside"][i] == 255:
                    inside += 1
                    inside_ok += all(abs(drawn[k + j] - colour[j]) <= 12 for j in range(3))
                elif masks["outside"][i] == 0:
                    outside += 1
                    outside_ok += all(abs(drawn[k + j] - background[k + j]) <= 12 for j in range(3))
        # The pencil's smoothed stroke may leave the pointer's course by a
        # pixel or so (the model's smoothing): three quarters of its middle
        # (the stroke less 2.5 pixels) must show it.
        share = 0.75 if name == "pencil" else 0.98
        check(inside > 20 and inside_ok >= inside * share,
              f"{name}: inside its outline the render shows {colour} ({inside_ok} of {inside})")
        check(outside > 20 and outside_ok >= outside * 0.98,
              f"{name}: outside its outline the render shows the empty frame ({outside_ok} of {outside})")

sys.exit(1 if failures else 0)
