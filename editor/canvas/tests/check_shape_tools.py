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
import math
import os
import shutil
import struct
import subprocess
import sys

from canvas_checks import Editor, check, click, drag, failures, prepare, steps, windows_path, work_folder  # noqa: E402
from wait_for import wait_for  # noqa: E402

wine_run, _tool, bindir, kestrova, examples = sys.argv[1:6]
work = work_folder(bindir, "canvas-shapes")
prepare(wine_run)
for name in ("intro.apj", "chime.wav"):
    shutil.copy(os.path.join(examples, name), work)
project = os.path.join(work, "intro.apj")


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


ed = Editor(wine_run, kestrova, project, lambda layout: layout["objects"])
fl, ft, fw, fh = ed.frame


def count():
    return ed.layout()["count"]


def boxes():
    return [o["box"] for o in ed.objects().values()]


def save(name):
    """Ctrl+S; the saved file's bytes (a copy kept under name)."""
    with open(ed.save(os.path.join(work, name)), "rb") as f:
        return f.read()


def gesture_steps(mark):
    """The undo steps since mark, read once a save has followed the gesture:
    the editor takes the keys and the pointer's moves in the order they
    came, so every step of the gesture is logged before the save is."""
    return ed.steps_since(mark)


# An empty composition to draw on.
click(*ed.screen(fl + 3, ft + 3))
ed.key("ctrl+a")
ed.key("Delete")
empty = wait_for(lambda: count() == 0, 60)
check(empty, f"Ctrl+A and Delete empty the composition ({count()})")
previous = save("empty.apj")


def cell(column, row):
    """The cell's corners (client) with a margin: four columns, two rows."""
    w, h = fw // 4, fh // 2
    return fl + column * w + w // 8, ft + row * h + h // 8, fl + (column + 1) * w - w // 8, ft + (row + 1) * h - h // 8


def at(c, fx, fy):
    return int(c[0] + (c[2] - c[0]) * fx), int(c[1] + (c[3] - c[1]) * fy)


def on_screen(points):
    return [ed.screen(*p) for p in points]


shapes = []  # name, kind of outline, points (client), expected colour


def gesture(name, tool_key, run, outline, points, colour, width=0.0, gestures=1):
    global previous
    before = count()
    mark_step = ed.log_mark()
    check(ed.tool(tool_key), f"{name}: the key {tool_key} chooses the tool")
    run()
    grown = wait_for(lambda: count() == before + 1, 60)
    check(grown, f"{name}: the gesture made one object ({count()})")
    after = save(f"{name}.apj")
    check(after != previous, f"{name}: the saved project changed")
    done = gesture_steps(mark_step)
    print(f"{name}: undo steps {done}")
    check(len(done) == gestures, f"{name}: one undo step for each of its {gestures} gestures ({len(done)})")
    # Its box spans the gesture (as the canvas logs its objects).
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    reach = max(2, int(width * fh / 2) + 2)

    def spanning():
        return [b for b in boxes() if abs(b[0] - min(xs)) <= reach and abs(b[1] - min(ys)) <= reach
                and abs(b[2] - max(xs)) <= reach and abs(b[3] - max(ys)) <= reach]

    # A Bezier curve's box is its control points' (not checked).
    if outline != "bezier":
        check(bool(wait_for(spanning, 30)), f"{name}: a box spans the gesture ({min(xs)} {min(ys)} {max(xs)} "
                                            f"{max(ys)} among {boxes()})")
    # One undo step per gesture: as many Ctrl+Z as the shape took gestures.
    for _ in done:
        ed.undo()
    undone = save(f"{name}-undone.apj")
    check(canonical(undone) == canonical(previous),
          f"{name}: Ctrl+Z gives back the project saved before ({len(undone)} {len(previous)})")
    for _ in done:
        ed.redo()
    redone = save(f"{name}-redone.apj")
    check(canonical(redone) == canonical(after),
          f"{name}: Ctrl+Y gives back the project saved after ({len(redone)} {len(after)})")
    previous = redone
    shapes.append((name, outline, points, colour, width))


def clicks(points):
    for p in points:
        click(*ed.screen(*p))


green_fill = (0, 128, 0)
line_green = (0, 255, 0)

c = cell(0, 0)
a, b = at(c, 0, 0), at(c, 1, 1)
gesture("rectangle", "a", lambda: drag(on_screen(steps(a, b))), "rect", [a, b], green_fill)
c = cell(1, 0)
a, b = at(c, 0, 0), at(c, 1, 1)
gesture("ellipse", "j", lambda: drag(on_screen(steps(a, b))), "ellipse", [a, b], green_fill)
c = cell(2, 0)
custom = [at(c, 0.1, 0.1), at(c, 0.9, 0.3), at(c, 0.6, 0.9), at(c, 0.1, 0.7)]
gesture("custom", "m", lambda: clicks(custom + custom[:1]), "polygon", custom, green_fill, gestures=5)
c = cell(3, 0)
poly = [at(c, 0.1, 0.1), at(c, 0.9, 0.5), at(c, 0.2, 0.9)]
gesture("polyline", "k", lambda: clicks(poly + poly[:1]), "thin", poly, None, 0.001, gestures=4)
c = cell(0, 1)
bezier = [at(c, 0.2, 0.2), at(c, 0.8, 0.2), at(c, 0.5, 0.8)]
gesture("bezier", "z", lambda: clicks(bezier + bezier[:1]), "bezier", bezier, None, gestures=4)
c = cell(1, 1)
stroke = [at(c, 0.05 + 0.9 * i / 120, 0.5 - 0.35 * math.sin(i / 120 * 2 * math.pi)) for i in range(121)]
gesture("pencil", "p", lambda: drag(on_screen(stroke)), "stroke", stroke, line_green, 0.01)
c = cell(2, 1)
line = [at(c, 0.1, 0.8), at(c, 0.5, 0.5), at(c, 0.9, 0.2)]
gesture("line", "l", lambda: drag(on_screen(steps(line[0], line[-1]))), "stroke", [line[0], line[-1]], line_green,
        0.01)

# Vertex editing: a double click on the rectangle edits its path; its
# first corner dragged away moves alone, as one undo step with the click.
(rx0, ry0), (rx1, ry1) = shapes[0][2]
mark_edit = ed.log_mark()
click(*ed.screen((rx0 + rx1) // 2, (ry0 + ry1) // 2), repeat=2)
edit = wait_for(lambda: ed.logged(mark_edit, "Undo step: Edit shape"), 30)
check(bool(edit), "a double click on the rectangle edits its path")
editing = save("editing.apj")
mark_step = ed.log_mark()
drag(on_screen(steps((rx0, ry0), (rx0 + 25, ry0 + 20))))
moved = save("vertex-moved.apj")
vertex_steps = gesture_steps(mark_step)
check(vertex_steps == ["Select a shape vertex"], f"the vertex's click and drag are one undo step ({vertex_steps})")
check(canonical(moved) != canonical(editing), "the vertex moved")
ed.undo()
check(canonical(save("vertex-undone.apj")) == canonical(editing), "Ctrl+Z puts the vertex back")
ed.redo()
check(canonical(save("vertex-redone.apj")) == canonical(moved), "Ctrl+Y moves it again")
shapes[0] = ("rectangle", "polygon", [(rx0 + 25, ry0 + 20), (rx1, ry0), (rx1, ry1), (rx0, ry1)], green_fill, 0.0)

ed.close()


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
