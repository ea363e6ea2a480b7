#!/usr/bin/env python3
"""Composition Properties and Object Fill through the real program on the test display,
driven as a user drives it (xdotool clicks and typing):

- the compositions panel's settings button opens the sheet; a custom aspect
  ratio typed wrong ("16-10") shows the balloon and keeps the sheet open;
- a new name, the ratio "5:4" and a duration of 2 seconds, confirmed with
  OK, are one undo step ("Change composition parameters"); the duration
  change is the main window's own step;
- Ctrl+S saves: the composition's name (8), aspect (144) and duration (9)
  read back from the file with the independent chunk reader;
- the program's headless render of the saved project holds 50 frames (2 s
  at 25 fps, ffprobe) of 640 x 360 with the 5:4 picture in the middle: black
  bars left and right, the background gradient inside (pixel probes);
- the sheet opened again, a name typed and Cancel pressed leaves the project
  unmodified and its file as it was;
- Ctrl+Z twice takes back the duration's step and the sheet's;
- on a fresh project, "Change Fill" of the objects tree's menu opens Object
  Fill: Cancel changes nothing, "Gradient" and OK is one undo step ("Change
  color"), and the headless render shows the square going from dark to
  light where it was green;
- there, the timeline's duration button opens Composition duration: a time
  typed wrong in the in-place edit is refused and the edit stays, a typed
  time is taken, a drag of the value 20 pixels to the right adds 20
  seconds, and OK changes the saved duration.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402
from window_checks import (check, close_editor, failures, forget_autosaves, keyboard_with, log_lines,  # noqa: E402
                           main_windows, set_welcome, use_build, wait_for, window_controls, window_title, windows_path,
                           wine_prefix, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
work = os.path.join(work, str(os.getpid()))
os.makedirs(work, exist_ok=True)
project = os.path.join(work, "p.apj")
subprocess.run([wine_run, make_project, "Z:" + project.replace("/", "\\")], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
SHEET = "Composition Properties"


def logged(mark, pattern):
    return [line for line in log_lines(prefix)[mark:] if re.search(pattern, line)]


def place(mark, name):
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Layout: %s at (-?\d+) (-?\d+) size (\d+) (\d+)" % re.escape(name), line)
        if m:
            found = tuple(int(v) for v in m.groups())
    return found


def sheet_open():
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % SHEET)


def control(controls, cls, cid):
    return next((c for c in controls if c["class"].lower() == cls and c["id"] == cid), None)


def click_control(c, dx=None):
    x = c["x"] + (dx if dx is not None else c["w"] // 2)
    xdotool("mousemove", "--sync", str(x), str(c["y"] + c["h"] // 2), "click", "1")


def retype(c, text, dx=None):
    """Clicks into the field, selects its whole text and types over it."""
    click_control(c, dx)
    xdotool("key", "End", "shift+Home")
    xdotool("type", "--delay", "30", text)


def open_sheet(button):
    xdotool("mousemove", "--sync", str(button[0] + button[2] // 2), str(button[1] + button[3] // 2), "click", "1")
    if not wait_for(sheet_open, 30):
        return []

    def fields():
        found = [c for c in window_controls(SHEET) if c["id"] in (1, 2, 101, 107, 215)]
        return found if len(found) >= 5 else None
    return wait_for(fields, 30) or []


def find_item(chunks, name):
    """The group of the media item whose name chunk (8) is name."""
    for tag, kind, value in chunks:
        if kind != 0:
            continue
        if any(t == 8 and v == name for t, _, v in value):
            return value
        found = find_item(value, name)
        if found is not None:
            return found
    return None


def read_project():
    try:
        data = open(project, "rb").read()
        _, _, size = struct.unpack_from("<HHQ", data, 12)
        return parse(data, 24, 24 + size)
    except Exception:  # cut short while being written: read again
        return None


def pixel(path, x, y):
    at = "p{%d,%d}" % (x, y)
    spec = " ".join("%[fx:int(255*" + at + "." + c + "+0.5)]" for c in "rgb")
    out = subprocess.run(["convert", path + "[0]", "-format", spec, "info:"], capture_output=True,
                         text=True).stdout.split()
    return tuple(int(v) for v in out) if len(out) == 3 else None


mark = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe, "-open", windows_path(project)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")
settings = wait_for(lambda: place(mark, "composition settings"), 60) if shown else None
check(bool(settings), "the compositions panel logs its settings button")
if not shown or not settings:
    editor.kill()
    sys.exit(1)
window = shown[0]

# A wrong ratio: the balloon, and the sheet stays.
controls = open_sheet(settings)
check(len(controls) >= 5, "the settings button opens Composition Properties with its fields (%d)" % len(controls))
if len(controls) >= 5:
    ok, name_field = control(controls, "button", 1), control(controls, "edit", 101)
    box, seconds = control(controls, "combobox", 107), control(controls, "edit", 215)
    mark = len(log_lines(prefix))
    retype(box, "16-10", dx=20)
    click_control(ok)
    check(bool(wait_for(lambda: logged(mark, r"Composition Properties: balloon: Type 16:10 or 16 : 10 format"), 20)),
          "a ratio without its colon shows the balloon")
    check(bool(sheet_open()), "and the sheet stays open")
    check(not logged(mark, r"Undo step: "), "a refused OK records no undo step")

    # Name, ratio and duration; OK.
    mark = len(log_lines(prefix))
    retype(name_field, "Wide one")
    retype(box, "5:4", dx=20)
    retype(seconds, "2")
    click_control(ok)
    check(bool(wait_for(lambda: not sheet_open(), 20)), "OK closes the sheet")
    check(bool(wait_for(lambda: logged(mark, r"Composition Properties applied: Wide one$"), 20)),
          "the composition takes the new name")
    steps = logged(mark, r"Undo step: ")
    check([s.split("Undo step: ", 1)[1] for s in steps] == ["Change composition parameters"],
          "the sheet's changes are one undo step (%s)" % steps)

    keyboard_with(window)
    before = os.path.getmtime(project)
    xdotool("key", "ctrl+s")
    check(bool(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 30)),
          "Ctrl+S saves the project")
    root = wait_for(read_project, 20) or []
    item = find_item(root, "Wide one") or []
    values = {t: v for t, _, v in item}
    check(values.get(144) == 1.25, "the saved aspect is 5:4 (%s)" % values.get(144))
    check(values.get(9) == 2000, "the saved duration is 2,000 ms (%s)" % values.get(9))

    # The headless render of the saved project.
    shot = os.path.join(work, "render.png")
    r = subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "640", "360", "25", windows_path(project),
                        windows_path(shot)], capture_output=True, text=True, timeout=600)
    check(r.returncode == 0, "the headless render ends well (%d)" % r.returncode)
    fp = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", shot],
                        capture_output=True, text=True)
    stream = json.loads(fp.stdout)["streams"][0] if fp.returncode == 0 else {}
    check((stream.get("width"), stream.get("height"), stream.get("nb_read_frames")) == (640, 360, "50"),
          "ffprobe reads 50 frames of 640 x 360 (%s)" % {k: stream.get(k) for k in ("width", "height",
                                                                                     "nb_read_frames")})
    # 5:4 at a height of 360 is 450 wide: bars of 95 pixels each side.
    for x in (5, 90, 550, 634):
        p = pixel(shot, x, 20)
        check(p is not None and sum(p) < 30, "the bar at x %d is black (%s)" % (x, p))
    for x in (100, 540):
        p = pixel(shot, x, 20)
        check(p is not None and p[2] > 60 and p[2] > p[0], "the background at x %d is the blue gradient (%s)" % (x, p))

    # Cancel changes nothing.
    digest = hashlib.sha256(open(project, "rb").read()).hexdigest()
    mark = len(log_lines(prefix))
    controls = open_sheet(settings)
    check(len(controls) >= 5, "the sheet opens again")
    if len(controls) >= 5:
        retype(control(controls, "edit", 101), "Never")
        click_control(control(controls, "button", 2))
        check(bool(wait_for(lambda: not sheet_open(), 20)), "Cancel closes the sheet")
    check(not logged(mark, r"Undo step: |Composition Properties applied"), "Cancel records no undo step")
    check(not window_title(window).startswith("p.apj*"), "and leaves the project unmodified (%s)" % window_title(window))

    check(hashlib.sha256(open(project, "rb").read()).hexdigest() == digest,
          "the project file is as the last save left it")

    # Ctrl+Z twice: the duration's step, then the sheet's.
    keyboard_with(window)
    xdotool("key", "ctrl+z", "ctrl+z")
    check(bool(wait_for(lambda: window_title(window).startswith("p.apj*"), 20)), "Ctrl+Z modifies the project")
    before = os.path.getmtime(project)
    xdotool("key", "ctrl+s")
    check(bool(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 30)),
          "Ctrl+S saves it again")
    item = find_item(wait_for(read_project, 20) or [], "Example") or []
    values = {t: v for t, _, v in item}
    check((values.get(9), round(values.get(144, 0), 6)) == (4000, round(16 / 9, 6)),
          "two undo steps bring back the name, the duration and 16:9 (%s)" % {k: values.get(k) for k in (9, 144)})

close_editor(window, editor)

# The fill dialog on a fresh copy of the example: the square's fill becomes
# the default gradient (black to white, left to right).
filled = os.path.join(work, "fill")
os.makedirs(filled, exist_ok=True)
project = os.path.join(filled, "q.apj")
subprocess.run([wine_run, make_project, windows_path(project)], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)


def render_first(name):
    out = os.path.join(filled, name)
    r = subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "640", "360", "25", windows_path(project),
                        windows_path(out)], capture_output=True, text=True, timeout=600)
    return out if r.returncode == 0 else None


def tree_rows(mark):
    lines = logged(mark, r"Objects tree rows:")
    rows = re.findall(r"\[([^|\]]*)\|(\d+)\|(-?\d+)\|(-?\d+)\|(\d+)\|(\d+)\|(\d)\]", lines[-1]) if lines else []
    return [(n, int(d), int(x), int(y), int(w), int(h), int(sel)) for n, d, x, y, w, h, sel in rows]


def change_fill(row):
    """Selects the row, opens its menu with a right click and chooses
    "Change Fill" (Cut, Copy, Change Fill: Paste is left out for a selected
    object); the fill dialog's controls."""
    x, y = row[2] + row[4] // 2, row[3] + row[5] // 2
    xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
    wait_for(lambda: [r for r in tree_rows(mark) if r[0] == "Square" and r[6]], 20)
    xdotool("mousemove", "--sync", str(x), str(y), "click", "3")
    wait_for(lambda: [w for w in xdotool("search", "--onlyvisible", "--class", "kestrova.exe")
                      if not xdotool("getwindowname", w)], 20)
    xdotool("key", "Down", "Down", "Down", "Return")
    if not wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Object Fill$"), 20):
        return []

    def fields():
        found = [c for c in window_controls("Object Fill") if c["id"] in (1, 2, 102, 104)]
        return found if len(found) >= 4 else None
    return wait_for(fields, 30) or []


# The square's row of the first frame: green before the change.
green_rows = []
before_shot = render_first("before.png")
check(before_shot is not None, "the fresh project renders")
for y in range(120, 241, 4):
    p = pixel(before_shot, 482, y) if before_shot else None
    if p and p[1] > p[0] + 80 and p[1] > p[2] + 40:
        green_rows.append(y)
check(len(green_rows) >= 5, "the square shows green in the first frame (rows %s)" % green_rows)
square_y = green_rows[len(green_rows) // 2] if green_rows else 216

mark = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe, "-open", windows_path(project)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("q.apj")], 120)
check(bool(shown), "the editor opens the fresh project")
rows = wait_for(lambda: [r for r in tree_rows(mark) if r[0] == "Square"], 60) if shown else None
check(bool(rows), "the objects tree lists the square")
if shown and rows:
    window = shown[0]
    fill_controls = change_fill(rows[0])
    check(len(fill_controls) >= 4, "Change Fill opens Object Fill (%d controls)" % len(fill_controls))
    if len(fill_controls) >= 4:
        # Cancel first: nothing changes.
        cancel_mark = len(log_lines(prefix))
        title_before = window_title(window)
        click_control(control(fill_controls, "button", 104))
        click_control(control(fill_controls, "button", 2))
        check(bool(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Object Fill$"), 20)),
              "Cancel closes Object Fill")
        check(not logged(cancel_mark, r"Undo step: "), "Cancel records no undo step")
        check(window_title(window) == title_before, "and leaves the project as it was (%s)" % window_title(window))
        # Then Gradient and OK.
        fill_controls = change_fill(rows[0])
        ok_mark = len(log_lines(prefix))
        if len(fill_controls) >= 4:
            click_control(control(fill_controls, "button", 104))
            click_control(control(fill_controls, "button", 1))
            check(bool(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Object Fill$"), 20)),
                  "OK closes Object Fill")
        steps = [l.split("Undo step: ", 1)[1] for l in logged(ok_mark, r"Undo step: ")]
        check(steps == ["Change color"], "choosing the gradient is one undo step (%s)" % steps)
        keyboard_with(window)
        before = os.path.getmtime(project)
        xdotool("key", "ctrl+s")
        check(bool(wait_for(lambda: not window_title(window).startswith("q.apj*") and os.path.getmtime(project) != before,
                            30)), "Ctrl+S saves the project")
        # The timeline's "Change composition duration" button: a refused time
        # keeps the in-place edit open, a typed one is taken, a drag of 20
        # pixels to the right adds 20 seconds, OK sets it.
        mark = len(log_lines(prefix))
        buttons = [c for c in window_controls(window_title(window)) if c["class"].lower() == "button" and c["id"] == 306]
        check(bool(buttons), "the timeline shows its duration button")
        if buttons:
            click_control(buttons[0])

            def duration_fields():
                found = [c for c in window_controls("Composition duration") if c["id"] in (1, 2, 103)]
                return found if len(found) >= 3 else None
            fields = wait_for(duration_fields, 30) or []
            check(len(fields) >= 3, "the button opens Composition duration (%s)" % fields)
            if len(fields) < 3:
                subprocess.run(["import", "-window", "root", os.path.join(work, "no-duration-dialog.png")])
            # The example's objects end with it: "Fit objects duration" is
            # checked and the value shows grey; a click unchecks it.
            value = None
            if len(fields) >= 3:
                click_control(control(fields, "button", 103), dx=8)
                value = wait_for(lambda: control(window_controls("Composition duration"), "lpc", 101), 20)
                check(bool(value), "unchecking Fit objects duration shows the value to edit")
            if value:
                click_control(value, dx=10)
                edit = wait_for(lambda: control(window_controls("Composition duration"), "edit", 102), 20)
                check(bool(edit), "a click on the value opens the in-place edit")
                if edit:
                    xdotool("key", "End", "shift+Home")
                    xdotool("type", "--delay", "30", "1x")
                    xdotool("key", "Return")
                    check(bool(wait_for(lambda: logged(mark, r"Composition duration: refused: 1x$"), 20)),
                          "a time with a letter is refused")
                    check(bool(control(window_controls("Composition duration"), "edit", 102)), "and the edit stays open")
                    xdotool("key", "End", "shift+Home")
                    xdotool("type", "--delay", "30", "00:00:03.00")
                    xdotool("key", "Return")
                    check(bool(wait_for(lambda: not control(window_controls("Composition duration"), "edit", 102), 20)),
                          "Enter takes the typed time")
                value = control(window_controls("Composition duration"), "lpc", 101) or value
                x, y = value["x"] + 10, value["y"] + value["h"] // 2
                xdotool("mousemove", "--sync", str(x), str(y), "mousedown", "1")
                for step in range(1, 5):
                    xdotool("mousemove", "--sync", str(x + 5 * step), str(y))
                xdotool("mouseup", "1")
                click_control(control(fields, "button", 1))
                check(bool(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Composition duration$"),
                                    20)), "OK closes Composition duration")
                said = logged(mark, r"Composition duration: \d")
                check(bool(said) and said[-1].endswith("00:00:23.00"), "3 s and 20 pixels make 23 s (%s)" % said)
                keyboard_with(window)
                before = os.path.getmtime(project)
                xdotool("key", "ctrl+s")
                check(bool(wait_for(lambda: not window_title(window).startswith("q.apj*") and
                                    os.path.getmtime(project) != before, 30)), "Ctrl+S saves the new duration")
                item = find_item(wait_for(read_project, 20) or [], "Example") or []
                check({t: v for t, _, v in item}.get(9) == 23000, "the saved duration is 23,000 ms")
    close_editor(window, editor)
    after_shot = render_first("after.png")
    check(after_shot is not None, "the project renders after the change")
    left = pixel(after_shot, 452, square_y) if after_shot else None
    right = pixel(after_shot, 512, square_y) if after_shot else None
    check(bool(left and right) and sum(right) - sum(left) > 200 and abs(right[0] - right[1]) < 60,
          "the square shows the gradient from dark to light (left %s, right %s)" % (left, right))
else:
    editor.kill()

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("Composition Properties: all checks passed")
