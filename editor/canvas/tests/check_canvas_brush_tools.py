#!/usr/bin/env python3
"""The eraser and the fill tool in the running editor, driven by real input
(xdotool) under Wine, on a project brush_project writes (a red picture and
a blue box on white):

- the picture is clicked, the eraser chosen (E) and dragged across it; the
  project saved, reopened and rendered headless (-render_apng) shows white
  along the stroke and red beside it;
- the box is selected, the fill tool chosen (F) and the box clicked; the
  render shows it green (the fill's default colour);
- each gesture is one undo step: Ctrl+Z and Ctrl+Y give back the files
  saved before and after it, chunk for chunk (the memory addresses a file
  records to link its parts are renamed in the order they come, as they
  change with every load).

Arguments: wine-run, brush_project.exe, a work folder, kestrova.exe."""
import os
import struct
import subprocess
import sys

from canvas_checks import Editor, check, click, drag, failures, prepare, steps, windows_path, work_folder  # noqa: E402
from wait_for import wait_for  # noqa: E402
from sdf_chunks import parse  # noqa: E402

wine_run, make_project, bindir, kestrova = sys.argv[1:5]
work = work_folder(bindir, "canvas-brush-tools")
prepare(wine_run)

FW, FH = 640, 360  # the headless frame: 1 composition unit is 360 pixels
RED, WHITE, BLUE, GREEN = (255, 0, 0), (255, 255, 255), (0, 0, 255), (0, 128, 0)


def frame_pixel(x, y):
    """The headless frame's pixel of a composition point."""
    return int(FW / 2 + x * FH), int(FH / 2 + y * FH)


picture = os.path.join(work, "red.png")
subprocess.run(["convert", "-size", "640x360", "xc:#ff0000", picture], check=True)
project = os.path.join(work, "brush.apj")
made = subprocess.run([wine_run, make_project, windows_path(picture), "640", "360", windows_path(project)],
                      capture_output=True, text=True, timeout=300)
check(made.stdout.strip().endswith("ok"), f"the project is written ({made.stdout.strip()})")


def render(name):
    """The saved project rendered headless; frame 0's RGB bytes."""
    out = os.path.join(work, name + ".png")
    run = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(FW), str(FH), "25", windows_path(project),
                          windows_path(out)], capture_output=True, timeout=900)
    check(run.returncode == 0, f"{name}: the headless render ran ({run.returncode})")
    frame = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-vframes", "1", "-f", "rawvideo", "-pix_fmt",
                            "rgb24", "-"], capture_output=True).stdout
    return frame if len(frame) == FW * FH * 3 else None


def probe(frame, point, want, what):
    x, y = frame_pixel(*point)
    got = tuple(frame[(y * FW + x) * 3:(y * FW + x) * 3 + 3]) if frame else None
    check(got is not None and all(abs(a - b) <= 12 for a, b in zip(got, want)), f"{what} at {point}: {got}, want {want}")


ed = Editor(wine_run, kestrova, project, lambda l: {"picture", "box"} <= set(l["objects"]),
            "the canvas shows the picture and the box")
layout = ed.layout()
ox, oy = ed.origin
print("layout:", layout)


def centre(name):
    return ed.screen(*layout["objects"][name]["centre"])


def line_drag(x0, y0, x1, y1, parts=12, held=None):
    """A drag; held() runs before the button is let go."""
    drag(steps((x0, y0), (x1, y1), parts), held=held)


def screen_pixel(x, y):
    """The display's pixel at a screen point."""
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True).stdout
    return tuple(out[:3]) if len(out) >= 3 else None


def near(got, want):
    return got is not None and all(abs(a - b) <= 12 for a, b in zip(got, want))


def title():
    return ed.title()


def key(*keys):
    ed.key(*keys)


def save(name):
    """Ctrl+S; the file once written, copied aside as name. Its bytes."""
    with open(ed.save(os.path.join(work, name + ".apj")), "rb") as f:
        return f.read()


# The chunks that hold a part's own memory address or a link to one: a media
# item's, the active composition, an object's, a transform's and its
# parent's, a nested composition's, a property's, the property being edited.
ADDRESS_TAGS = {11, 27, 53, 54, 61, 100, 127, 131}


def project_chunks(data):
    """The file's chunks as (path of tags, type, value), the addresses renamed
    1, 2, ... in the order they first come (0 stays 0)."""
    size = struct.unpack_from("<Q", data, 16)[0]
    names = {0: 0}
    out = []

    def walk(chunks, path):
        for tag, kind, value in chunks:
            if kind == 0:
                walk(value, path + (tag,))
                continue
            if kind == 3 and tag in ADDRESS_TAGS:
                value = names.setdefault(value, len(names))
            out.append((path + (tag,), kind, value))

    walk(parse(data, 24, 24 + size), ())
    return data[:12], out


def same_project(a, b):
    return project_chunks(a) == project_chunks(b)


def undo_redo(name, before, after):
    """Ctrl+Z gives back the file saved before the gesture, Ctrl+Y the one
    saved after it."""
    ed.undo(f"{name}: Ctrl+Z")
    check(wait_for(lambda: "*" in title(), 60), f"{name}: Ctrl+Z changes the project")
    check(same_project(save(name + "-undone"), before), f"{name}: undone, the saved file is the one before")
    ed.redo(f"{name}: Ctrl+Y")
    check(wait_for(lambda: "*" in title(), 60), f"{name}: Ctrl+Y changes the project")
    check(same_project(save(name + "-redone"), after), f"{name}: redone, the saved file is the one after")


# The eraser across the picture: a stroke from a quarter to three quarters
# of its width along its middle (the picture spans x -0.65 .. -0.15).
def there_and_back(x, y):
    """Selects the object under the point with a drag there and back: two
    moves that leave it in place and the project changed, so that Ctrl+S
    saves it."""
    line_drag(x, y, x + 40, y + 20, 4)
    line_drag(x + 40, y + 20, x, y, 4)
    check(wait_for(lambda: "*" in title(), 60), "a drag there and back changes the project")


px, py = centre("picture")
there_and_back(px + 30, py + 30)
check(wait_for(lambda: near(screen_pixel(px + 20, py - 20), RED), 30), f"the canvas shows the picture red "
      f"({screen_pixel(px + 20, py - 20)})")
before_erase = save("before-erase")
mark_steps = ed.log_mark()
check(ed.tool("e"), "E chooses the eraser")
x0, y0, x1, y1 = layout["objects"]["picture"]["box"]
# The canvas draws the erased picture as the stroke goes, before the button
# is let go.
line_drag(ox + x0 + (x1 - x0) // 4, py, ox + x0 + (x1 - x0) * 3 // 4, py,
          held=lambda: check(wait_for(lambda: near(screen_pixel(px + 20, py), WHITE), 30),
                             f"the canvas shows the stroke erased while it goes ({screen_pixel(px + 20, py)})"))
check(wait_for(lambda: "*" in title(), 60), "the stroke changes the project")
after_erase = save("after-erase")
check(ed.steps_since(mark_steps) == ["Erasing object"], f"the stroke is one undo step ({ed.steps_since(mark_steps)})")
frame = render("erased")
probe(frame, (-0.4, 0), WHITE, "erased along the stroke")
probe(frame, (-0.5, 0), WHITE, "erased along the stroke")
probe(frame, (-0.4, -0.08), RED, "kept above the stroke")
probe(frame, (-0.4, 0.08), RED, "kept below the stroke")
probe(frame, (-0.62, 0), RED, "kept before the stroke")
probe(frame, (0.4, 0), BLUE, "the box as it was")
undo_redo("erase", before_erase, after_erase)

# The fill: the box selected, the fill tool chosen, the box clicked.
bx, by = centre("box")
there_and_back(bx + 30, by + 30)
check(ed.tool("f"), "F chooses the fill tool")
before_fill = save("before-fill")
mark_steps = ed.log_mark()
click(bx, by)
check(wait_for(lambda: "*" in title(), 60), "the fill changes the project")
after_fill = save("after-fill")
check(ed.steps_since(mark_steps) == ["Change object fill color"],
      f"the fill is one undo step ({ed.steps_since(mark_steps)})")
frame = render("filled")
probe(frame, (0.4, 0), GREEN, "the box filled")
probe(frame, (0.25, -0.15), GREEN, "the box filled to its corner")
probe(frame, (0.4, 0.3), WHITE, "nothing filled outside the box")
probe(frame, (-0.4, 0.08), RED, "the picture untouched")
undo_redo("fill", before_fill, after_fill)

ed.close()
sys.exit(1 if failures else 0)
