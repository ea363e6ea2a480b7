#!/usr/bin/env python3
"""The canvas's transform tools in the running editor, driven by real input
(xdotool) under Wine, on a project of two rectangles on white made by
transform_project:

- at time 0 a drag moves "Red" and a Ctrl-drag around its anchor turns it a
  quarter; Ctrl+S saves each step;
- the right-middle handle of "Blue" widens it (its left edge, height and
  anchor value stay);
- Ctrl+Z after the turn saves the same file as before it, and Ctrl+Y the
  same file as after it (the undo steps restore the project exactly: every
  chunk alike, the nodes' memory addresses renamed in order of appearance);
- reopened at 2 s, a drag of "Blue" (whose position has no keys) asks
  "Enable animation?" once; "Enable" gives it a key at 0 with the old place
  and one at 2 s with the new one;
- each saved file is reopened by transform_project (print) and rendered
  headless (-render_apng); frames 0 and 50 (2 s at 25 frames/s) are
  compared pixel by pixel with the render of a project built directly with
  the values the gestures were to give.

Arguments: wine-run, transform_project.exe, a work folder, kestrova.exe."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys

from canvas_checks import (Editor, check, drag, failures, move, prepare, use_build, windows_path,  # noqa: E402
                           work_folder, xdotool)
from wait_for import wait_for  # noqa: E402

wine_run, tool, bindir, kestrova = sys.argv[1:5]
use_build(wine_run)
work = work_folder(bindir, "canvas-transform")
prepare(wine_run)
QUESTION = "Enable animation?"


def run_tool(*args):
    out = subprocess.run([wine_run, tool] + list(args), capture_output=True, text=True, timeout=300)
    check(out.returncode == 0, f"transform_project {args[0]} ran ({out.returncode} {out.stderr.strip()[:200]})")
    return out.stdout


def saved_objects(path):
    """name -> {position, scale, rotation, anchor, keys} as the file holds them
    (transform_project print writes each number's bits)."""
    def number(text):
        return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]

    found = {}
    for line in run_tool("print", windows_path(path)).splitlines():
        words = line.split()
        if len(words) < 2 or words[0] != "object":
            continue
        pairs = [(words[k], number(words[k + 1])) for k in range(2, len(words) - 1, 2)]
        v = dict(pairs[:7])
        keys = [(pairs[k][1], pairs[k + 1][1], pairs[k + 2][1]) for k in range(7, len(pairs) - 2, 3)]
        found[words[1]] = {"position": (v["px"], v["py"]), "scale": (v["sx"], v["sy"]), "rotation": v["rotation"],
                           "anchor": (v["ax"], v["ay"]), "keys": keys}
    return found


def set_time_chunk(path, ms):
    """Writes the composition's current time (chunk 140) in place."""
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

    ok = walk(24, 24 + struct.unpack_from("<Q", data, 16)[0])
    open(path, "wb").write(data)
    return ok


# Chunks that hold a node's address in memory (its own, or a reference to
# another node's): they change whenever the project is built again, as undo
# and redo do, so two files are compared with the addresses renamed in the
# order they first appear.
ADDRESS_TAGS = {11, 27, 53, 54, 61, 127, 131}


def chunk_list(path):
    data = open(path, "rb").read()
    out = []
    names = {}

    def walk(pos, end, where):
        while pos + 12 <= end:
            tag, kind, size = struct.unpack_from("<HHQ", data, pos)
            body = pos + 12
            if kind == 0:
                out.append((where + (tag,), kind, None))
                walk(body, body + size, where + (tag,))
            else:
                value = data[body:body + size]
                if tag in ADDRESS_TAGS and size == 8:
                    value = names.setdefault(value, len(names)) if value != bytes(8) else -1
                out.append((where + (tag,), kind, value))
            pos = body + size

    walk(24, 24 + struct.unpack_from("<Q", data, 16)[0], ())
    return data[:16], out


def same_project(a, b):
    """The same chunks with the same values, the addresses renamed alike."""
    return chunk_list(a) == chunk_list(b)


def question_shown():
    return xdotool("search", "--onlyvisible", "--name", "^" + re.escape(QUESTION) + "$")


def answer_question(caption):
    """Clicks the question's button as a user does (its place from the box,
    tests/tools/BoxButton.cpp); true once the box is gone."""
    button_tool = os.path.join(os.path.dirname(wine_run), "editor", "app", "box_button.exe")
    for _ in range(5):
        if not question_shown():
            break
        found = subprocess.run([wine_run, button_tool, QUESTION, caption], capture_output=True, text=True,
                               timeout=120).stdout.split()
        if len(found) == 2:
            xdotool("mousemove", "--sync", found[0], found[1], "click", "1")
        wait_for(lambda: not question_shown(), 10)
    return not question_shown()


def render(path, name, w, h):
    """Frames 0 and 50 of the headless render at w x h, as RGB bytes."""
    png = os.path.join(work, name + ".png")
    done = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(w), str(h), "25", windows_path(path),
                           windows_path(png)], capture_output=True, timeout=900)
    check(done.returncode == 0, f"the headless render of {name} ran ({done.returncode})")
    frames = []
    for n in (0, 50):
        frames.append(subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-vf", rf"select=eq(n\,{n})", "-vframes",
                                      "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True).stdout)
    return frames


def compare(got, want, w, h, what):
    """Pixels further apart than 48 in a channel, at most 0.3% of them (the
    edges of a turned rectangle)."""
    if len(got) != w * h * 3 or len(want) != w * h * 3:
        check(False, f"{what}: both frames were read ({len(got)} {len(want)})")
        return
    differing = 0
    for k in range(0, len(got), 3):
        if any(abs(got[k + c] - want[k + c]) > 48 for c in range(3)):
            differing += 1
    check(differing <= w * h * 0.003, f"{what}: {differing} of {w * h} pixels differ")


def open_editor(path, ms):
    """The editor on the project once its canvas shows both objects at ms."""
    return Editor(wine_run, kestrova, path, lambda l: l["time"] == ms and len(l["objects"]) == 2,
                  f"the canvas shows the project at {ms} ms", shot=os.path.join(work, "no-window.png"))


def save(ed, copy_as):
    return ed.save(os.path.join(work, copy_as))


def centre(ed, name):
    return ed.objects()[name]["centre"]


project = os.path.join(work, "t.apj")
run_tool("make", windows_path(project), "0")
original = os.path.join(work, "original.apj")
shutil.copy(project, original)

# --- Time 0: move and turn "Red".
ed = open_editor(project, 0)
fl, ft, fw, fh = ed.frame
print("layout:", ed.layout())


def to_client(p):
    """A composition point (height 1, origin in the middle) to client pixels."""
    return fl + fw / 2 + p[0] * fh, ft + fh / 2 + p[1] * fh


def gesture(points, what, modifier=None):
    """A drag along the client points; true once it is an undo step."""
    mark = ed.log_mark()
    drag([ed.screen(*p) for p in points], modifier=modifier)
    return check(bool(wait_for(lambda: ed.steps_since(mark), 60)), f"{what} is an undo step")


red = centre(ed, "Red")
gesture([(red[0] + i * 8, red[1] + i * 4) for i in range(0, 9)], "the drag of Red")
# The canvas logs Red's place as it follows the pointer: the last one.
moved = wait_for(lambda: (lambda c: abs(c[0] - red[0] - 64) <= 1 and abs(c[1] - red[1] - 32) <= 1)(
    centre(ed, "Red")), 30)
check(moved, f"a drag moves Red by 64, 32 pixels ({red} -> {centre(ed, 'Red')})")
after_move = save(ed, "moved.apj")

# Ctrl-drag a quarter turn around the anchor (the middle of Red): from 50
# pixels right of it along the arc to 50 pixels below it.
saved = saved_objects(after_move)
pivot = saved["Red"]["position"]
cx, cy = to_client(pivot)
arc = [(round(cx + 50 * math.cos(a)), round(cy + 50 * math.sin(a))) for a in
       [k * math.pi / 16 for k in range(0, 9)]]
gesture(arc, "the Ctrl-drag", modifier="ctrl")
after_turn = save(ed, "turned.apj")
saved = saved_objects(after_turn)
# The angle the pointer turned through around the pivot, as the canvas saw
# it in composition units.
start_angle = math.atan2(arc[0][1] - to_client(pivot)[1], arc[0][0] - to_client(pivot)[0])
end_angle = math.atan2(arc[-1][1] - to_client(pivot)[1], arc[-1][0] - to_client(pivot)[0])
wanted_turn = math.degrees(end_angle - start_angle)
check(abs(saved["Red"]["rotation"] - wanted_turn) < 1.5 and abs(saved["Red"]["rotation"] - 90) < 3,
      f"the Ctrl-drag turns Red by the pointer's angle ({saved['Red']['rotation']:.3f}, about {wanted_turn:.3f})")
check(saved["Red"]["keys"] == [], "at time 0 the static position stays static")

# Undo and redo restore the saved files exactly.
ed.undo()
undone = save(ed, "undone.apj")
check(same_project(undone, after_move), "Ctrl+Z after the turn saves the file saved before it")
ed.redo()
redone = save(ed, "redone.apj")
check(same_project(redone, after_turn), "Ctrl+Y saves the file saved after the turn")
check(not same_project(after_turn, after_move), "the turn changed the saved file")

# A click selects Blue; its right-middle handle dragged 40 pixels right
# widens it: the left edge stays, the height and the anchor value too.
bx0, by0, bx1, by1 = ed.objects()["Blue"]["box"]
bc = centre(ed, "Blue")
check(ed.select(*ed.screen(*bc), "Blue"), "a click selects Blue")
handle = (bx1, bc[1])
gesture([(handle[0] + i * 5, handle[1] + (i % 2)) for i in range(0, 9)], "the drag of Blue's handle")
scaled = save(ed, "scaled.apj")
blue_scaled = saved_objects(scaled)["Blue"]
pointer_x = (handle[0] + 40 - fl - fw / 2) / fh
want_sx = (pointer_x - 0.35) / 0.2
check(abs(blue_scaled["scale"][0] - want_sx) < 0.02 and blue_scaled["scale"][1] == 1,
      f"the right handle scales Blue's width alone ({blue_scaled['scale']}, about {want_sx:.4f}, 1)")
# The project file keeps six decimals of each value.
check(abs(blue_scaled["position"][0] - 0.1 * blue_scaled["scale"][0] - 0.35) < 2e-6
      and abs(blue_scaled["position"][1] - 0.1) < 2e-6, f"the left edge stays ({blue_scaled['position']})")
check(abs(blue_scaled["anchor"][0] - 0.1) < 1e-12 and abs(blue_scaled["anchor"][1] - 0.1) < 1e-12,
      f"the anchor value is what it was ({blue_scaled['anchor']})")
ed.close()

# --- At 2 s: move "Blue", whose position has no keys.
check(set_time_chunk(project, 2000), "the project's current time is 2 s")
ed = open_editor(project, 2000)
blue = ed.screen(*centre(ed, "Blue"))
mark = ed.log_mark()
move(*blue)
xdotool("mousedown", "1")
move(blue[0] - 40, blue[1] - 60)
asked = wait_for(question_shown, 30)
check(bool(asked), f"a move at 2 s of a position without keys asks \"{QUESTION}\"")
check(answer_question("Enable"), "the question is answered with \"Enable\"")
xdotool("mouseup", "1")
check(bool(wait_for(lambda: ed.steps_since(mark), 60)), "the keyed move is an undo step")
keyed = save(ed, "keyed.apj")
# A second move at 2 s (of Red, static) is not asked about again: the
# question would stop the drag before its undo step.
red_now = centre(ed, "Red")
gesture([red_now, (red_now[0], red_now[1] + 10), (red_now[0], red_now[1] + 20)], "the move of Red at 2 s")
check(not question_shown(), "the question is asked once per run")
if question_shown():
    answer_question("Don't enable")
ed.close()

saved = saved_objects(keyed)
print("saved:", saved)
blue_keys = saved["Blue"]["keys"]
dx, dy = -40 / fh, -60 / fh
check(len(blue_keys) == 2 and blue_keys[0][0] == 0 and abs(blue_keys[1][0] - 2000) < 1e-6,
      f"Blue has a key at 0 and one at 2 s ({blue_keys})")
if len(blue_keys) == 2:
    bpx, bpy = blue_scaled["position"]
    check(abs(blue_keys[0][1] - bpx) < 1e-12 and abs(blue_keys[0][2] - bpy) < 1e-12,
          "the key at 0 holds the old place")
    check(abs(blue_keys[1][1] - (bpx + dx)) < 2e-6 and abs(blue_keys[1][2] - (bpy + dy)) < 2e-6,
          f"the key at 2 s holds the place the drag gave ({blue_keys[1][1:]} for {bpx + dx}, {bpy + dy})")

# --- The saved file renders as the project built with those values.
red_saved = saved["Red"]
expected = os.path.join(work, "expected.apj")
bpx, bpy = blue_scaled["position"]
run_tool("make", windows_path(expected), "2000", "Red", repr(red_saved["position"][0]), repr(red_saved["position"][1]),
         repr(red_saved["rotation"]), "1", "1", "-", "Blue", repr(bpx), repr(bpy), "0", repr(blue_scaled["scale"][0]),
         "1", "0", repr(bpx), repr(bpy), "2000", repr(bpx + dx), repr(bpy + dy), "-")
w, h = 320, 180
got = render(keyed, "keyed", w, h)
want = render(expected, "expected", w, h)
base = render(original, "original", w, h)
compare(got[0], want[0], w, h, "frame 0 of the edited project beside the expected one")
compare(got[1], want[1], w, h, "frame 50 (2 s) of the edited project beside the expected one")
# The expected pictures themselves differ from the untouched project: the
# edits show.
if len(got[1]) == len(base[1]) == w * h * 3:
    moved_pixels = sum(1 for k in range(0, len(got[1]), 3) if any(abs(got[1][k + c] - base[1][k + c]) > 48
                                                                    for c in range(3)))
    check(moved_pixels > w * h * 0.02, f"the edits change the picture ({moved_pixels} pixels)")
# Frame 0 and frame 50 differ where Blue moved between its keys.
if len(got[0]) == len(got[1]) == w * h * 3:
    blue_moved = sum(1 for k in range(0, len(got[0]), 3) if any(abs(got[0][k + c] - got[1][k + c]) > 48
                                                                  for c in range(3)))
    check(blue_moved > 0.4 * 0.4 * (h * 0.2) * (h * 0.2), f"Blue moves between its keys ({blue_moved} pixels)")

sys.exit(1 if failures else 0)
