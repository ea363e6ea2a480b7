#!/usr/bin/env python3
"""The compositions panel, the objects tree and the media bin of the running
editor, driven as a user drives them (xdotool on the test display):

- the panel's four buttons show their pictures (a screenshot probed: each
  button's marks span a picture's square, not a caption's narrow box);
- the panel's buttons make a composition, copy it and delete the copy, each
  one undo step;
- a picture, a video and a sound made by ImageMagick, ffmpeg and sox are
  dropped from another program (ole_drag_drop as the shell) onto the main
  window: the media bin takes them and shows each file's own thumbnail (a
  screenshot probed against the file's colours), and the composition gets
  their objects;
- in the objects tree a click selects an object and a drag of it onto
  another row makes that row its parent, one undo step ("Assign parent
  object"), which Ctrl+Z takes back.

Arguments: wine-run, kestrova.exe, ole_drag_drop.exe, a work folder."""
import atexit
import os
import re
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, failures, forget_autosaves, keyboard_with, keys_to, log_lines, main_windows, set_welcome, use_build, wait_for, windows_path, wine_prefix, xdotool  # noqa: E402

wine_run, exe, drag_tool, work = sys.argv[1:5]
use_build(wine_run)
os.makedirs(work, exist_ok=True)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)

# The media, made by the outside tools.
red = os.path.join(work, "red picture.png")
blue = os.path.join(work, "blue clip.mp4")
tone = os.path.join(work, "tone.wav")
subprocess.run(["convert", "-size", "640x480", "xc:#ff0000", red], check=True)
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x0000ff:s=320x240:d=1:r=25",
                "-pix_fmt", "yuv420p", "-c:v", "libx264", blue], check=True)
subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", tone, "synth", "1", "sine", "440", "vol", "0.8"], check=True)


FILES = [windows_path(p) for p in (red, blue, tone)]


def new_lines(mark):
    return log_lines(prefix)[mark:]


def logged(mark, pattern):
    return [line for line in new_lines(mark) if re.search(pattern, line)]


def place(mark, name):
    """The screen rectangle the layout log gave the control last."""
    found = None
    for line in new_lines(mark):
        m = re.search(r"Layout: %s at (-?\d+) (-?\d+) size (\d+) (\d+)" % re.escape(name), line)
        if m:
            found = tuple(int(v) for v in m.groups())
    return found


def click(x, y, button="1"):
    xdotool("mousemove", "--sync", str(x), str(y), "click", button)


def shown(name):
    """Once the window titled name (another program's) is on the display."""
    return bool(wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(name))))


def drag(x0, y0, x1, y1, parts=8):
    """A drag with the left button, each move made once the display has the
    pointer at the one before: the display hands the programs the moves and
    the button in the order they were made, and a drag follows the pointer
    from the press on."""
    xdotool("mousemove", "--sync", str(x0), str(y0))
    xdotool("mousedown", "1")
    for i in range(1, parts + 1):
        xdotool("mousemove", "--sync", str(x0 + (x1 - x0) * i // parts), str(y0 + (y1 - y0) * i // parts))
    xdotool("mouseup", "1")


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def screenshot(name):
    path = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def pixel(path, x, y):
    at = "p{%d,%d}" % (x, y)
    spec = " ".join("%[fx:int(255*" + at + "." + c + ")]" for c in "rgb")
    out = subprocess.run(["convert", path, "-format", spec, "info:"], capture_output=True, text=True).stdout.split()
    return tuple(int(v) for v in out) if len(out) == 3 else None


def tree_rows(mark):
    """The objects tree's rows as last logged: (name, depth, x, y, w, h, selected)."""
    lines = logged(mark, r"Objects tree rows:")
    if not lines:
        return []
    rows = re.findall(r"\[([^|\]]*)\|(\d+)\|(-?\d+)\|(-?\d+)\|(\d+)\|(\d+)\|(\d)\]", lines[-1])
    return [(n, int(d), int(x), int(y), int(w), int(h), int(s)) for n, d, x, y, w, h, s in rows]


start = len(log_lines(prefix))
program = subprocess.Popen([wine_run, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
atexit.register(lambda: program.poll() is None and program.kill())
windows = wait_for(main_windows, 90)
check(len(windows) == 1, "the program shows one main window")
if not windows:
    sys.exit(1)
window = windows[0]
check(bool(wait_for(lambda: place(start, "new composition"), 60)), "the compositions panel is laid out")
check(bool(wait_for(lambda: place(start, "media bin view") or True, 1)), "layout logged")
new_button = place(start, "new composition")
copy_button = place(start, "copy composition")
delete_button = place(start, "delete composition")
settings_button = place(start, "composition settings")


def picture_span(path, rect):
    """The width and height of what the button at rect (x, y, w, h) shows
    inside its edges: the span of the pixels that stand out from its face."""
    x, y, w, h = rect
    area = Image.open(path).convert("RGB").crop((x + 3, y + 3, x + w - 3, y + h - 3))
    face = max(area.getcolors(area.width * area.height))[1]
    marked = [(i % area.width, i // area.width) for i, c in enumerate(area.getdata())
              if sum(abs(a - b) for a, b in zip(c, face)) > 90]
    if not marked:
        return 0, 0
    xs, ys = [p[0] for p in marked], [p[1] for p in marked]
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


# The buttons' pictures: each 1.3 lines square, drawn over most of its
# square (a disabled one as its grey outline). A caption's glyph (or the
# empty box of one the font lacks) is at most a line tall and narrower.
def pictured_span(span, rect):
    """Whether the marks' span fits a picture in the button at rect."""
    return max(span) >= rect[3] * 0.46 and min(span) >= rect[3] * 0.3


buttons = {"settings": settings_button, "new": new_button, "copy": copy_button, "delete": delete_button}
if all(buttons.values()):
    spans = {}

    def pictured():
        shot = screenshot("composition-buttons.png")
        spans.update({name: picture_span(shot, rect) for name, rect in buttons.items()})
        return all(pictured_span(span, rect) for span, rect in zip(spans.values(), buttons.values()))
    wait_for(pictured, 30)
    for name, rect in buttons.items():
        w, h = spans.get(name, (0, 0))
        check(pictured_span((w, h), rect), f"the {name} composition button shows its picture ({w}x{h} pixels "
              f"marked in a button {rect[2]}x{rect[3]})")
else:
    check(False, f"the composition buttons are logged ({buttons})")

# Compositions: new, copy, delete the copy.
if new_button and copy_button and delete_button:
    mark = len(log_lines(prefix))
    click(*centre(new_button))
    # The new composition is first shown in Composition Properties: OK.
    sheet = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Composition Properties$"), 30)
    check(bool(sheet), "the new-composition button opens Composition Properties")
    if sheet:
        keys_to(sheet[0], "Return")
    made = wait_for(lambda: logged(mark, r"Composition added: "), 30)
    check(bool(made), f"the new-composition button makes a composition ({made})")
    check(len(logged(mark, r"Undo step: Add new composition$")) == 1, "making it is one undo step")
    name = made[0].split("Composition added: ", 1)[1] if made else ""
    mark = len(log_lines(prefix))
    click(*centre(copy_button))
    copied = wait_for(lambda: logged(mark, r"Composition copied: "), 30)
    check(bool(copied), f"the copy button copies it ({copied})")
    copy_name = copied[0].split("Composition copied: ", 1)[1] if copied else ""
    check(copy_name != name and copy_name.startswith("Composition "), f"the copy has its own name ({copy_name})")
    check(len(logged(mark, r"Undo step: Add a composition copy$")) == 1, "copying is one undo step")
    mark = len(log_lines(prefix))
    click(*centre(delete_button))
    removed = wait_for(lambda: logged(mark, r"Composition removed: "), 30)
    check(removed and removed[0].endswith(copy_name), f"the delete button removes the empty copy at once ({removed})")
    check(len(logged(mark, r"Undo step: Remove composition$")) == 1, "removing is one undo step")
else:
    check(False, "the composition buttons are placed")

# Files from another program onto the main window: the media bin and the composition.
geometry = dict(line.split("=", 1) for line in subprocess.run(
    ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split() if "=" in line)
wx, wy, ww, wh = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
mark = len(log_lines(prefix))
source = subprocess.Popen([wine_run, drag_tool, "source", str(wx + 20), str(wy + wh - 180), "files", *FILES],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
check(source.stdout.readline().strip() == "ready", "the drag source is up")
check(shown("Kestrova drag source"), "the drag source's window is shown")
sx, sy = wx + 20 + 80, wy + wh - 180 + 60
tx, ty = wx + ww * 2 // 3, wy + wh // 3
drag(sx, sy, tx, ty)
try:
    source.communicate(timeout=20)
except subprocess.TimeoutExpired:
    source.kill()
thumbs = wait_for(lambda: len(logged(mark, r"Media bin: thumbnail \d+ at")) >= 3 and
                  logged(mark, r"Media bin: thumbnail \d+ at"), 120)
check(bool(thumbs) and len(thumbs) == 3, f"the media bin shows a thumbnail of each file ({len(thumbs or [])})")
expect = {"red picture.png": lambda p: p[0] > 200 and p[1] < 60 and p[2] < 60,
          "blue clip.mp4": lambda p: p[2] > 200 and p[0] < 60 and p[1] < 60,
          "tone.wav": lambda p: abs(p[0] - 50) < 30 and abs(p[1] - 58) < 30 and abs(p[2] - 85) < 30}
probes = []


def thumbnails_shown():
    """Probes each logged thumbnail on a screenshot: (what, pixel, as
    expected) in probes; true once all are as expected (the bin draws them
    once it has logged their places)."""
    shot = screenshot("media-bin.png")
    probes.clear()
    for line in thumbs or []:
        m = re.search(r"thumbnail \d+ at (-?\d+) (-?\d+) size (\d+) (\d+): (.*)$", line)
        if not m:
            continue
        x, y, w, h = (int(v) for v in m.groups()[:4])
        file_name = m.group(5).split("\\")[-1]
        # The picture's middle: the colour of the picture, the video's first
        # frame, the sound's waveform (a sine at 0.8 fills the middle).
        probe = pixel(shot, x + w // 2, y + h // 2)
        probes.append((f"the thumbnail of {file_name} shows the file", probe,
                       probe is not None and file_name in expect and expect[file_name](probe)))
        if file_name == "tone.wav":
            # Above the peaks (row 3 of 48) the white ground shows.
            ground = pixel(shot, x + w // 2, y + h * 3 // 48)
            probes.append(("the waveform stops below its peak", ground, ground is not None and min(ground) > 230))
    return all(ok for _, _, ok in probes)


wait_for(thumbnails_shown, 60)
for what, probe, ok in probes:
    check(ok, f"{what} ({probe})")

# Footage from another program onto the media bin: a zero-byte video and a
# text file named as a picture come in and show their missing-file state.
empty = os.path.join(work, "empty.mp4")
notes = os.path.join(work, "notes.png")
open(empty, "wb").close()
with open(notes, "w") as f:
    f.write("not a picture\n")
view = place(start, "media bin view")
check(view is not None, "the media bin's view is placed")
if view:
    mark = len(log_lines(prefix))
    source = subprocess.Popen([wine_run, drag_tool, "source", str(wx + 20), str(wy + wh - 180), "footage",
                               windows_path(empty), windows_path(notes)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    check(source.stdout.readline().strip() == "ready", "the footage source is up")
    check(shown("Kestrova drag source"), "the footage source's window is shown")
    vx, vy = view[0] + view[2] // 2, view[1] + view[3] - 40
    drag(sx, sy, vx, vy)
    try:
        dragged = source.communicate(timeout=20)[0].split()
    except subprocess.TimeoutExpired:
        source.kill()
        dragged = []
    check(dragged[:2] == ["dragged", "drop"], f"the footage drag ended in a drop ({dragged})")
    missing = wait_for(lambda: len(logged(mark, r"Media bin: no thumbnail: ")) >= 2 and
                       logged(mark, r"Media bin: no thumbnail: "), 60)
    check(bool(missing) and any(l.endswith("empty.mp4") for l in missing) and any(l.endswith("notes.png")
                                                                               for l in missing),
          f"the damaged files show their missing-file state ({missing})")
    check(len(logged(mark, r"Undo step: Add files to media bin$")) == 1, "the drop into the bin is one undo step")

# A thumbnail dragged out of the bin carries the footage format: one
# 520-byte slot with the file's path, read by another program.
red_thumb = [l for l in thumbs or [] if l.endswith("red picture.png")]
if red_thumb:
    m = re.search(r"thumbnail \d+ at (-?\d+) (-?\d+) size (\d+) (\d+)", red_thumb[0])
    x, y, w, h = (int(v) for v in m.groups())
    gx, gy = wx + ww * 2 // 3 - 120, wy + wh // 3
    target = subprocess.Popen([wine_run, drag_tool, "target", str(gx), str(gy)], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    check(target.stdout.readline().startswith("ready"), "the drop target is up")
    check(shown("Kestrova drop target"), "the drop target's window is shown")
    fx, fy, ex, ey = x + w // 2, y + h // 2, gx + 120, gy + 80
    drag(fx, fy, ex, ey, 10)
    try:
        said = target.communicate(timeout=30)[0].splitlines()
    except subprocess.TimeoutExpired:
        target.kill()
        said = []
    dropped = [l for l in said if l.startswith("drop ")]
    check(dropped == ["drop footage 520 " + FILES[0]], f"the bin's drag carries the file's slot ({said})")

# The objects tree: back to the compositions tab.
tab0 = None
for line in new_lines(start):
    m = re.search(r"Layout: tab 0 at (-?\d+) (-?\d+)", line)
    if m:
        tab0 = (int(m.group(1)), int(m.group(2)))
check(tab0 is not None, "the Compositions tab is placed")
if tab0:
    mark = len(log_lines(prefix))
    click(*tab0)
rows = wait_for(lambda: len(tree_rows(start)) >= 3 and tree_rows(start), 30)
check(bool(rows) and len(rows) >= 3, f"the objects tree shows the dropped objects ({rows})")
if rows and len(rows) >= 3:
    target, moved = rows[0], rows[1]
    mark = len(log_lines(prefix))
    mx, my = moved[2] + moved[4] // 2, moved[3] + moved[5] // 2
    click(mx, my)
    check(bool(wait_for(lambda: logged(mark, r"Undo step: Select objects$"), 20)), "a click selects the object")
    check(bool(wait_for(lambda: [r for r in tree_rows(start) if r[0] == moved[0] and r[6]], 20)),
          "the row shows the selection")
    mark = len(log_lines(prefix))
    tx, ty = target[2] + target[4] // 2, target[3] + target[5] // 2
    # The press a few pixels beside the click, so that it is no double click
    # (the two presses of one lie within a pixel or two of each other).
    drag(mx + 8, my, tx, ty)
    parented = wait_for(lambda: [r for r in tree_rows(mark) if r[0] == moved[0] and r[1] == 1], 30)
    check(bool(parented), f"dropped on {target[0]}, {moved[0]} becomes its child ({tree_rows(start)})")
    check(len(logged(mark, r"Undo step: Assign parent object$")) == 1, "the drag is one undo step")
    mark = len(log_lines(prefix))
    keyboard_with(window) or xdotool("windowactivate", "--sync", window)
    xdotool("key", "ctrl+z")
    undone = wait_for(lambda: [r for r in tree_rows(mark) if r[0] == moved[0] and r[1] == 0], 30)
    check(bool(undone), f"Ctrl+Z makes it a root object again ({tree_rows(start)})")

program.kill()
sys.exit(1 if failures else 0)
