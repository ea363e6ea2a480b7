#!/usr/bin/env python3
"""The timeline through the real program on the test display, driven as a
user drives it: a click and a drag on the ruler move the time cursor (the
saved composition's time follows), the wheel zooms, "Set Bookmark..." from
the ruler's menu adds a bookmark through the bookmark dialog, the project is
saved and its timeline group (145 inside 101, the ruler's 104) read back
with the independent chunk reader and by the program after reopening;
real-time playback is chosen from the play button's menu and Space plays
the example project with its sound and stops it, and the program's log
tells the frames shown, the frames the chain made, the rate reached and the
offset of the sound.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402
from window_checks import (check, close_editor, failures, forget_autosaves, held_keys, keyboard_with,  # noqa: E402
                           keys_to, log_lines, main_windows, set_welcome, untitled_windows, use_build, wait_for,
                           window_title, wine_prefix, xdotool)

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
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")


def start():
    return subprocess.Popen([wine_run, exe, "-open", "Z:" + project.replace("/", "\\")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timeline_layout(mark):
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Timeline layout: ruler (-?\d+) (-?\d+) (-?\d+) (-?\d+), band (\d+), "
                      r"play (-?\d+) (-?\d+) (-?\d+) (-?\d+)", line)
        if m:
            found = [int(v) for v in m.groups()]
    if not found or found[2] - found[0] <= 100:
        return None
    # The play button stands in the view bar under the canvas, which tells
    # where it lies once it hosts the transport bar.
    for line in log_lines(prefix)[mark:]:
        m = re.search(r" play at (-?\d+) (-?\d+) size (\d+) (\d+);", line) if "View bar:" in line else None
        if m:
            x, y, w, h = (int(v) for v in m.groups())
            found[5:9] = [x, y, x + w, y + h]
    return found


def find(chunks, *tags):
    for tag in tags:
        chunks = next((c[2] for c in chunks if c[0] == tag), None)
        if chunks is None:
            return None
    return chunks


def read_project():
    data = open(project, "rb").read()
    _, _, root_size = struct.unpack_from("<HHQ", data, 12)
    return parse(data, 24, 24 + root_size)


def lines_after(mark, pattern):
    return [l for l in log_lines(prefix)[mark:] if re.search(pattern, l)]


def canvas_places(start, end):
    """The canvas's place and size on the screen, (x, y, width, height), as
    each of its paints logged between the log lines start and end."""
    found = []
    for line in log_lines(prefix)[start:end]:
        m = re.search(r"Canvas: client (-?\d+) (-?\d+) size (\d+) (\d+),", line)
        if m:
            found.append(tuple(int(v) for v in m.groups()))
    return found


def menus_over(before):
    """The program's untitled windows shown since before: an open popup menu."""
    return [w for w in untitled_windows() if w not in before]


def saved_project():
    """The project as the save left it, or None while it cannot be read whole."""
    try:
        return read_project()
    except Exception:  # cut short: read it again
        return None


mark = len(log_lines(prefix))
editor = start()
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")
layout = wait_for(lambda: timeline_layout(mark), 30) if shown else None
check(bool(layout), "the timeline logs where its ruler lies")
if not shown or not layout:
    if shown:
        close_editor(shown[0], editor)
    else:
        editor.kill()
    sys.exit(1)
window = shown[0]
left, top, right, bottom, band, pl, pt, pr, pb = layout
width = right - left
y = top + band // 3  # above the bookmark band

# A click at the middle, then a drag to three quarters: the cursor follows.
# The press of the drag comes after the system's double-click time, so that
# it is not taken as the click's second.
xdotool("mousemove", str(left + width // 2), str(y), "click", "1")
time.sleep(0.5)
xdotool("mousemove", str(left + width // 2), str(y), "mousedown", "1")
for step in range(1, 11):
    xdotool("mousemove", str(left + width // 2 + step * width // 40), str(y))
    time.sleep(0.05)
xdotool("mouseup", "1")

# The wheel over the ruler zooms in about the mouse.
xdotool("mousemove", str(left + width // 4), str(y))
xdotool("click", "--repeat", "3", "--delay", "50", "4")

# "Set Bookmark..." from the ruler's menu, named in the bookmark dialog.
menus_before = untitled_windows()
xdotool("mousemove", str(left + width // 3), str(top + band + 2), "click", "3")
wait_for(lambda: menus_over(menus_before), 20)
xdotool("key", "Down", "Down", "Down", "Down", "Return")
dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Edit Bookmark$"), 20)
check(bool(dialog), "Set Bookmark... opens the bookmark dialog")
if dialog:
    xdotool("key", "--window", dialog[0], "ctrl+a")
    xdotool("type", "--window", dialog[0], "Chorus")
    keys_to(dialog[0], "Return")
    wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Edit Bookmark$"), 20)
check(wait_for(lambda: window_title(window).startswith("p.apj*"), 10), "the bookmark made the project modified")
before = os.path.getmtime(project)
keyboard_with(window)
xdotool("key", "ctrl+s")
check(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 20),
      "Ctrl+S saves the project")
root = wait_for(saved_project, 20) or []
times = []
for item in find(root, 6, 26) or []:
    if item[1] == 0:
        for chunk in item[2]:
            if chunk[1] == 0:
                t = next((v for tag, kind, v in chunk[2] if tag == 140), None)
                if t is not None:
                    times.append(t)
check(any(2400 <= t <= 3300 for t in times),
      f"the composition's current time followed the cursor dragged to three quarters ({times})")
ruler = find(root, 101, 145, 104) or []
start_end = [v for tag, kind, v in ruler if tag in (121, 122)]
names = [next((v for t, k, v in c[2] if t == 124), None) for c in ruler if c[0] == 123]
check(len(start_end) == 2 and start_end[1] - start_end[0] < 4000,
      f"the saved ruler holds the zoomed visible range ({start_end})")
check(names == ["Chorus"], f"the saved ruler holds the bookmark ({names})")

# Real-time playback from the play button's menu, then Space plays and stops.
mark = len(log_lines(prefix))
chosen = None
# The drop-down part of the split button, else the button's context menu.
menus_before = untitled_windows()
for button in ("1", "3"):
    xdotool("mousemove", str(pr - 3 if button == "1" else pl + 5), str((pt + pb) // 2), "click", button)
    wait_for(lambda: menus_over(menus_before), 10)
    subprocess.run(["import", "-window", "root", os.path.join(work, f"menu{button}.png")], check=False)
    xdotool("key", "Down", "Down", "Return")
    if wait_for(lambda: lines_after(mark, r"Playback: play mode 1"), 5):
        chosen = button
        break
    if lines_after(mark, r"Playback started"):
        xdotool("key", "Escape")
        wait_for(lambda: lines_after(mark, r"Playback stopped"), 10)
check(bool(chosen), "real-time playback is chosen from the play button's menu")
check(chosen == "1", "the menu opens from the play button's drop-down part (a drawn one where the system draws"
                     " no split button)")
wait_for(lambda: not menus_over(menus_before), 10)  # the menu closed
xdotool("mousemove", str(left + 2), str(y), "click", "1")  # the cursor to the start
keyboard_with(window)
mark = len(log_lines(prefix))
canvas_before = canvas_places(0, mark)
xdotool("key", "space")
check(wait_for(lambda: lines_after(mark, r"Playback started"), 20), "Space starts playback")
time.sleep(3)  # plays for a while: the frames shown are counted below
xdotool("key", "space")
stopped = wait_for(lambda: lines_after(mark, r"Playback stopped"), 30)
check(bool(stopped), "Space stops playback")
# Playback changes nothing of the layout around the canvas: the canvas keeps
# its place and size on the screen from the last paint before Space to the
# last frame shown.
played = canvas_places(mark, len(log_lines(prefix)))
check(bool(canvas_before) and bool(played) and set(played) == {canvas_before[-1]},
      f"the canvas keeps its place and size during playback ({canvas_before[-1:]} before, {sorted(set(played))})")
if stopped:
    print(stopped[-1])
    m = re.search(r"mode \d+, (\d+) frames shown, (\d+) made by the chain, (\d+) repeated, (\d+) skipped, rate (\d+) fps, "
                  r"sound offset mean ([\d.]+) ms max ([\d.]+) ms over (\d+) frames", stopped[-1])
    check(bool(m), "the log tells what the playback did")
    if m:
        shown_frames, made, repeated, skipped, rate = (int(v) for v in m.groups()[:5])
        mean, worst, samples = float(m.group(6)), float(m.group(7)), int(m.group(8))
        check(shown_frames >= 10, f"frames were shown ({shown_frames})")
        check(made >= shown_frames // 2, f"the export chain made the frames ({made} of {shown_frames})")
        check(repeated == 0, f"no frame was shown twice in a row ({repeated})")
        check(rate > 0, f"the frame rate reached was measured ({rate} fps)")
        check(samples > 0, f"the sound played beside the frames ({samples} frames compared, mean offset {mean} ms,"
                           f" worst {worst} ms)")

# The transport's buttons show their pictures, not texts: the play button
# (real-time playback, its sound arcs in the accent blue) and, after the
# loop toggle, go to start, step back, step forward and go to end (filled
# triangles and bars, light on the buttons' dark face).
shot = os.path.join(work, "transport.png")
subprocess.run(["import", "-window", "root", shot], check=False)
if os.path.exists(shot):
    def count(box, test):
        """The pixels of the shot's box (left, top, right, bottom) for which
        test holds (ImageMagick hands over the box's RGB bytes)."""
        x0, y0, x1, y1 = box
        raw = subprocess.run(["convert", shot, "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage", "-depth", "8",
                              "rgb:-"], capture_output=True).stdout
        return sum(1 for i in range(0, len(raw) - 2, 3) if test(tuple(raw[i:i + 3])))

    def blue(p):
        return p[2] > 200 and 130 < p[1] < 215 and p[0] < 150

    def light(p):
        return min(p) > 190

    b = pb - pt
    play_blue = count((pl, pt, pr, pb), blue)
    check(play_blue >= 4, f"the play button shows the real-time playback picture ({play_blue} accent pixels, {shot})")
    squares = [count((pr + i * b, pt, pr + (i + 1) * b, pb), light) for i in range(1, 5)]
    check(all(n >= 20 for n in squares), f"the go-to and step buttons show their pictures ({squares} light pixels)")
    # Nothing is selected, so "Move object up" is disabled: the system
    # draws its picture's shape embossed on the button's face, not a grey
    # square over it (most of the button keeps the face's colour).
    ups = [re.search(r"move up (-?\d+) (-?\d+) (-?\d+) (-?\d+)", line) for line in log_lines(prefix)]
    up = [int(v) for v in [m for m in ups if m][-1].groups()] if any(ups) else None
    if up:
        ux0, uy0, ux1, uy1 = up
        face = subprocess.run(["convert", shot, "-crop", f"1x1+{ux0 + 3}+{uy0 + 3}", "-depth", "8", "rgb:-"],
                              capture_output=True).stdout
        inner = (ux0 + 2, uy0 + 2, ux1 - 2, uy1 - 2)
        total = max((inner[2] - inner[0]) * (inner[3] - inner[1]), 1)
        kept = count(inner, lambda p: face and max(abs(p[i] - face[i]) for i in range(3)) <= 8)
        check(kept >= 0.5 * total, f"the disabled move button shows its picture's shape ({kept} of {total} pixels"
                                   f" keep the face colour)")
    else:
        check(False, "the log tells where the move up button lies")

# Keys during playback, with loop on so that it plays on: a held Left plays
# backward (faster the longer it is held) and its release plays forward
# again from where the cursor stands; F11, F12 and F10 play on at half,
# one and a half and the normal speed; Escape stops.
# End puts the cursor at the end (4 s), then 50 frames back with Page Up:
# the cursor at 2 s.
mark = len(log_lines(prefix))
keys_to(window, "End", *(["Prior"] * 50))
keys_to(window, "ctrl+F9")
check(bool(wait_for(lambda: lines_after(mark, r"Playback: loop on"), 10)), "Ctrl+F9 turns loop on")


def runs(since):
    """The playback runs logged since the mark: (from ms, speed)."""
    found = []
    for line in lines_after(since, r"Playback runs: "):
        m = re.search(r"from (-?\d+) ms at speed (-?[\d.]+)", line)
        if m:
            found.append((int(m.group(1)), float(m.group(2))))
    return found


keys_to(window, "space")
started = wait_for(lambda: runs(mark), 20)
check(bool(started) and started[0][0] == 2000, f"Space plays again from 2 s, where End and Page Up put the cursor"
                                                f" ({started})")
time.sleep(0.3)  # plays on for a while
held_mark = len(log_lines(prefix))
xdotool("keydown", "Left")
backward = wait_for(lambda: [r for r in runs(held_mark) if r[1] < 0], 10)
faster = wait_for(lambda: [r for r in runs(held_mark) if r[1] <= -2], 10)
xdotool("keyup", "Left")
released = wait_for(lambda: [r for r in runs(held_mark) if r[1] > 0], 10)
check(bool(backward), f"a held Left plays backward ({runs(held_mark)[:4]})")
check(bool(faster), f"held longer, it steps more frames at a time ({sorted(set(r[1] for r in runs(held_mark)))})")
check(bool(released) and bool(backward) and released[0][0] < backward[0][0],
      f"released, it plays forward again from an earlier time ({backward[:1]} then {released[:1]})")
for key_name, speed in (("F11", 0.5), ("F12", 1.5), ("F10", 1.0)):
    key_mark = len(log_lines(prefix))
    keys_to(window, key_name)
    check(bool(wait_for(lambda: [r for r in runs(key_mark) if abs(r[1] - speed) < 1e-6], 10)),
          f"{key_name} plays on at speed {speed} ({runs(key_mark)})")
stop_mark = len(log_lines(prefix))
keys_to(window, "Escape")
check(bool(wait_for(lambda: lines_after(stop_mark, r"Playback stopped"), 20)), "Escape stops playback")
keys_to(window, "ctrl+F9")
check(bool(wait_for(lambda: lines_after(stop_mark, r"Playback: loop off"), 10)), "Ctrl+F9 turns loop off")
check(not held_keys(), f"no key is left held ({held_keys()})")
close_editor(window, editor)

# Reopened, the program reads the timeline's state back.
mark = len(log_lines(prefix))
editor = start()
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
state = wait_for(lambda: lines_after(mark, r"Timeline state: visible"), 30)
check(bool(state) and "1 bookmarks" in state[-1], f"the reopened project's timeline has its bookmark ({state})")
if shown:
    close_editor(shown[0], editor)
else:
    editor.kill()

sys.exit(1 if failures else 0)
