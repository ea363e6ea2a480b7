#!/usr/bin/env python3
"""The object context menu, a drawing tool's settings popup and the motion
path's keys in the running editor, driven by real input (xdotool) under
Wine, on a project made by canvas_menu_project: "Red" with position keys at
0 and 2 s, "Blue" without keys, at time 0.

- a click selects Blue and a right click on it opens its object menu; the
  keyboard chooses "Add Position Animation Key": one undo step, and the
  saved Blue has a key at 0 with its place; Ctrl+Z saves the file saved
  before the command;
- a click selects Red and its key at 2 s, shown where the motion path has
  it, is dragged 40, 30 pixels: one undo step, the saved key moved by that
  much in composition units and the other key stayed; Ctrl+Z saves the
  file saved before the drag;
- a right click on Red chooses "Adjust Speed...": the Speed Change dialog
  shows 100, and 50 typed in it is one undo step that re-times Red's keys to
  0 and 4 s; Ctrl+Z saves the file saved before;
- L chooses the line tool and its "Line Settings" popup shows; End on the
  popup's size trackbar sets 100: the settings store keeps "LineSize" 100,
  and a line dragged on the canvas afterwards is saved with the stroke width
  of size 100 (0.1).

Arguments: wine-run, canvas_menu_project.exe, a work folder, kestrova.exe."""
import os
import re
import shutil
import struct
import subprocess
import sys

from canvas_checks import (ROOT, Editor, check, click, drag, failures, keys_to, prepare, reg_remove,  # noqa: E402
                           steps, use_build, visible_box, window_controls, windows_path, work_folder, xdotool)
from wait_for import wait_for  # noqa: E402

wine_run, tool, bindir, kestrova = sys.argv[1:5]
use_build(wine_run)
work = work_folder(bindir, "canvas-menus")
prepare(wine_run)
reg_remove(wine_run, ROOT + r"\DrawingTools")


def run_tool(*args):
    out = subprocess.run([wine_run, tool] + list(args), capture_output=True, text=True, timeout=300)
    check(out.returncode == 0, f"canvas_menu_project {args[0]} ran ({out.returncode} {out.stderr.strip()[:200]})")
    return out.stdout


def saved_objects(path):
    """name -> {blend, width, keys [(t, x, y)]} in list order."""
    found = {}
    for line in run_tool("print", windows_path(path)).splitlines():
        m = re.match(r"object (.*) blend (-?\d+) width (\S+) keys(.*)$", line.strip())
        if not m:
            continue
        numbers = [float(w) for w in m.group(4).split()]
        found[m.group(1)] = {"blend": int(m.group(2)), "width": float(m.group(3)),
                             "keys": [tuple(numbers[k:k + 3]) for k in range(0, len(numbers) - 2, 3)]}
    return found


project = os.path.join(work, "m.apj")
run_tool("make", windows_path(project))

ed = Editor(wine_run, kestrova, project, lambda l: len(l["objects"]) == 2)
ox, oy = ed.origin
fl, ft, fw, fh = ed.frame


def to_client(p):
    """A composition point (height 1, origin in the middle) to screen pixels."""
    return round(ox + fl + fw / 2 + p[0] * fh), round(oy + ft + fh / 2 + p[1] * fh)


def centre(name):
    return ed.screen(*ed.objects()[name]["centre"])


def line_drag(x0, y0, x1, y1):
    drag(steps((x0, y0), (x1, y1)))


def save(name):
    return ed.save(os.path.join(work, name))


def steps_since(mark):
    return ed.steps_since(mark)


def menu_opened(mark):
    """Once the canvas has logged that its object menu opens: the keys that
    follow go to the menu (the editor takes them after the click that
    opened it)."""
    return bool(wait_for(lambda: ed.logged(mark, "Canvas: the object menu opens"), 30))


# Chunks that hold a node's address in memory (its own, or a reference to
# another node's): a project restored by undo lives at other addresses, so
# they are renamed in the order they are met.
ADDRESS_TAGS = {11, 27, 53, 54, 61, 127, 131}


def canonical(path):
    """The saved project's chunks with what an undo cannot give back the
    same made alike: the addresses renamed, the id counter (28: ids go on
    counting) and the windows' state (101) left out, and the objects'
    selection flags (51) too: a click that only selects is no change Ctrl+S
    saves, so the file saved before a gesture may hold another selection
    than the one the undo step gives back."""
    data = open(path, "rb").read()
    out = []
    names = {}

    def walk(pos, end, where):
        while pos + 12 <= end:
            tag, kind, size = struct.unpack_from("<HHQ", data, pos)
            body = pos + 12
            if kind == 0:
                if not (tag == 101 and where == (6,)) and not (tag == 101 and not where):
                    out.append((where + (tag,), kind, None))
                    walk(body, body + size, where + (tag,))
            elif tag in (28, 51):
                pass
            else:
                value = data[body:body + size]
                if tag in ADDRESS_TAGS and size == 8:
                    value = names.setdefault(value, len(names)) if value != bytes(8) else -1
                out.append((where + (tag,), kind, value))
            pos = body + size

    walk(24, 24 + struct.unpack_from("<Q", data, 16)[0], ())
    return out


def same_project(a, b):
    return canonical(a) == canonical(b)


# --- The object menu: "Add Position Animation Key" on Blue.
blue = centre("Blue")
check(ed.select(*blue, "Blue"), "a click selects Blue")
before_menu = shutil.copy(project, os.path.join(work, "before-menu.apj"))
mark_menu = ed.log_mark()
click(*blue, "3")
check(menu_opened(mark_menu), "a right click on the selected object opens its object menu")
# Cut, Copy, Delete, then (past a separator) Edit Shape, Change Fill, Add
# Position Animation Key; "Paste" is not offered for a selected object.
xdotool("key", *(["Down"] * 6), "Return")
added = wait_for(lambda: steps_since(mark_menu) or None, 30)
check(added == ["Add animation key"], f"the menu command is one undo step ({steps_since(mark_menu)})")
after_menu = save("after-menu.apj")
saved = saved_objects(after_menu)
check(len(saved.get("Blue", {}).get("keys", [])) == 1 and saved["Blue"]["keys"][0][0] == 0
      and abs(saved["Blue"]["keys"][0][1] - 0.45) < 1e-9 and abs(saved["Blue"]["keys"][0][2] + 0.2) < 1e-9,
      f"Blue has a position key at 0 at its place ({saved.get('Blue')})")
ed.undo()
check(same_project(save("menu-undone.apj"), before_menu), "Ctrl+Z after the menu command saves the file saved before")

# --- The motion path: Red's key at 2 s dragged on the canvas.
red = centre("Red")
check(ed.select(*red, "Red"), "a click selects Red")
before_drag = shutil.copy(project, os.path.join(work, "before-drag.apj"))
keys_before = saved_objects(before_drag)["Red"]["keys"]
kx, ky = to_client((keys_before[1][1], keys_before[1][2]))
mark_drag = ed.log_mark()
line_drag(kx, ky, kx + 40, ky + 30)
after_drag = save("after-drag.apj")
# The editor took the drag before the save: its undo steps are all logged.
check(len(steps_since(mark_drag)) == 1, f"the key's click and drag are one undo step ({steps_since(mark_drag)})")
keys_after = saved_objects(after_drag)["Red"]["keys"]
print("keys:", keys_before, "->", keys_after)
check(len(keys_after) == 2 and keys_after[0] == keys_before[0], f"the key at 0 stays ({keys_after})")
if len(keys_after) == 2:
    check(keys_after[1][0] == 2000 and abs(keys_after[1][1] - keys_before[1][1] - 40 / fh) < 2e-6
          and abs(keys_after[1][2] - keys_before[1][2] - 30 / fh) < 2e-6,
          f"the key at 2 s moved by 40, 30 pixels ({keys_after[1]}, {40 / fh:.6f} {30 / fh:.6f})")
ed.undo()
check(same_project(save("drag-undone.apj"), before_drag), "Ctrl+Z after the key drag saves the file saved before")

# --- "Adjust Speed..." on Red: half speed doubles its key times. Red may be
# selected still (the undo gave back the project as it was): the click is
# not waited for, the right click after it reaches the editor after it.
# Beside Red's middle: a right click on its key at 0 (there, at time 0)
# would remove the key.
x0, y0, x1, y1 = ed.objects()["Red"]["box"]
red = ed.screen(x0 + 8, y0 + 8)
click(*red)
before_speed = shutil.copy(project, os.path.join(work, "before-speed.apj"))
mark_speed = ed.log_mark()
click(*red, "3")
check(menu_opened(mark_speed), "a right click on Red opens its object menu")
# The menu ends with Adjust Speed, a separator, Blending Mode and Assign
# Parent: Up from no item wraps to the last.
xdotool("key", "Up", "Up", "Up", "Return")
speed_box = wait_for(lambda: visible_box("Speed Change"), 30)
check(bool(speed_box), "\"Adjust Speed...\" opens the Speed Change dialog")
field = [c for c in window_controls("Speed Change") if c["id"] == 106] if speed_box else []
check(bool(field) and field[0]["text"] == "100", f"it shows Red's speed, 100 ({field[:1]})")
if field:
    xdotool("mousemove", "--sync", str(field[0]["x"] + field[0]["w"] // 2), str(field[0]["y"] + field[0]["h"] // 2),
            "click", "1")
    xdotool("key", "End", "shift+Home")
    xdotool("type", "--delay", "30", "50")
    xdotool("key", "Return")
    wait_for(lambda: steps_since(mark_speed) or None, 30)
    check(steps_since(mark_speed) == ["Change object speed"], f"Set is one undo step ({steps_since(mark_speed)})")
    keys_slow = saved_objects(save("after-speed.apj"))["Red"]["keys"]
    check([k[0] for k in keys_slow] == [0, 4000], f"Red's keys are re-timed to 0 and 4 s ({keys_slow})")
    ed.undo()
    check(same_project(save("speed-undone.apj"), before_speed), "Ctrl+Z after the speed change saves the file saved before")

# --- The line tool's popup: size 100, kept in the settings store and used.
mark_popup = ed.log_mark()
check(ed.tool("l"), "L chooses the line tool")
popup = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Line Settings$"), 60)
check(bool(popup), "L shows the \"Line Settings\" popup")
placed = wait_for(lambda: ed.logged(mark_popup, "Tool popup: Line Settings first control"), 30)
check(bool(placed), "the popup tells where its size trackbar lies")
if popup and placed:
    # A click on the trackbar gives the popup the keyboard (it shows without
    # taking it); End then moves the thumb to 100.
    x, y, w, h = [int(v) for v in placed[-1].split("first control ", 1)[1].split()]
    click(x + w // 2, y + h // 2)
    keys_to(popup[0], "End")
    taken = wait_for(lambda: ed.logged(mark_popup, "Drawing tools: Line Settings size 100"), 30)
    check(bool(taken), "End on the size trackbar gives the line size 100")
stored = subprocess.run([wine_run, "reg", "query", ROOT + r"\DrawingTools", "/v", "LineSize"], capture_output=True,
                        text=True).stdout
check(re.search(r"LineSize\s+REG_\w+\s+(0x64|100)\b", stored) is not None,
      f"the settings store keeps the line size ({stored.strip()[-80:]})")
a, b = to_client((0.1, 0.3)), to_client((0.6, 0.35))
mark_line = ed.log_mark()
line_drag(a[0], a[1], b[0], b[1])
drawn = saved_objects(save("line.apj"))
check(len(steps_since(mark_line)) == 1, f"the line is one undo step ({steps_since(mark_line)})")
lines = [o for name, o in drawn.items() if name not in ("Red", "Blue")]
check(len(lines) == 1 and abs(lines[0]["width"] - 0.1) < 1e-9,
      f"the line drawn afterwards has the stroke width of size 100 ({lines})")
ed.close()
# The editor's other checks start from the popups' defaults.
reg_remove(wine_run, ROOT + r"\DrawingTools")
sys.exit(1 if failures else 0)
