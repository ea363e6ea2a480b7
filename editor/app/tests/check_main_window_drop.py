#!/usr/bin/env python3
"""Files dropped on the editor's main window from another program, as the
shell drops them: ole_drag_drop's source window drags a CF_HDROP of three
paths with the mouse (xdotool) onto the running kestrova.exe, with Shift held
(a move). The window's OLE drop target takes them: the program's log names
each path in the source's order, and the source is told of no move, so the
shell would keep its files.

Arguments: wine-run, kestrova.exe, ole_drag_drop.exe, a work folder."""
import atexit
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, failures, forget_autosaves, set_welcome, log_lines, main_windows, wait_for, wine_prefix, xdotool  # noqa: E402

wine_run, exe, drag_tool, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
FILES = ["C:\\Kestrova drop\\b first.png", "C:\\Kestrova drop\\a second.wav", "D:\\\u00e9t\u00e9.mp4"]

mark = len(log_lines(prefix))
program = subprocess.Popen([wine_run, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
# Whatever fails on the way, no program of this check outlives it.
atexit.register(lambda: program.poll() is None and program.kill())
windows = wait_for(main_windows, 90)
check(len(windows) == 1, "the program shows one main window")
if not windows:
    program.kill()
    sys.exit(1)
window = windows[0]
time.sleep(3)  # placed, maximised and drawn
geometry = dict(line.split("=", 1) for line in subprocess.run(
    ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split() if "=" in line)
wx, wy, ww, wh = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
registered = [l for l in log_lines(prefix)[mark:] if "takes no OLE drops" in l]
check(not registered, "the main window is registered as a drop target")

source = subprocess.Popen([wine_run, drag_tool, "source", str(wx + 20), str(wy + wh - 180), "files", *FILES],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
ready = source.stdout.readline().strip()
check(ready == "ready", f"the drag source is up ({ready})")
time.sleep(1.5)
sx, sy = wx + 20 + 80, wy + wh - 180 + 60
tx, ty = wx + ww * 2 // 3, wy + wh // 3
xdotool("mousemove", str(sx), str(sy))
time.sleep(0.3)
xdotool("mousedown", "1")
time.sleep(0.4)
xdotool("keydown", "shift")
for i in range(1, 9):
    xdotool("mousemove", str(sx + (tx - sx) * i // 8), str(sy + (ty - sy) * i // 8))
    time.sleep(0.25)
time.sleep(0.5)
xdotool("mouseup", "1")
xdotool("keyup", "shift")
try:
    dragged = source.communicate(timeout=20)[0].split()
except subprocess.TimeoutExpired:
    source.kill()
    dragged = []
check(dragged[:2] == ["dragged", "drop"], f"the drag ended in a drop ({dragged})")
check(dragged[-1:] == ["0"], f"the source is told of no move ({dragged})")

expected = [f"Dropped: {path}" for path in FILES]
got = wait_for(lambda: [l.split(" ", 1)[1] for l in log_lines(prefix)[mark:] if " Dropped: " in l], 10)
check(got == expected, f"the window takes the paths in order ({got})")

xdotool("windowactivate", "--sync", window)
xdotool("key", "alt+F4")
try:
    program.wait(timeout=30)
except subprocess.TimeoutExpired:
    program.kill()
sys.exit(1 if failures else 0)
