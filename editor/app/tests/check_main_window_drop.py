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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, failures, forget_autosaves, log_lines, main_windows, placed, set_welcome, use_build, wait_for, wine_prefix, x_geometry, xdotool  # noqa: E402
from wait_for import LIMIT  # noqa: E402

wine_run, exe, drag_tool, work = sys.argv[1:5]
use_build(wine_run)
os.makedirs(work, exist_ok=True)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
FILES = ["C:\\Kestrova drop\\b first.png", "C:\\Kestrova drop\\a second.wav", "D:\\\u00e9t\u00e9.mp4"]

mark = len(log_lines(prefix))
program = subprocess.Popen([wine_run, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
# Whatever fails on the way, no program of this check outlives it.
atexit.register(lambda: program.poll() is None and program.kill())
windows = wait_for(main_windows, 90)
check(len(windows) == 1, "the program shows one main window")
if not windows:
    program.kill()
    sys.exit(1)
window = windows[0]
# Placed (maximised): the display has the window where it was last laid out.
check(bool(wait_for(lambda: placed(prefix, mark, window))), "the window is placed as it laid itself out")
wx, wy, ww, wh = x_geometry(window)
registered = [l for l in log_lines(prefix)[mark:] if "takes no OLE drops" in l]
check(not registered, "the main window is registered as a drop target")

source = subprocess.Popen([wine_run, drag_tool, "source", str(wx + 20), str(wy + wh - 180), "files", *FILES],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
ready = source.stdout.readline().strip()
check(ready == "ready", f"the drag source is up ({ready})")
# The source's window is on the display (mapped) before the pointer goes there.
check(bool(wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Kestrova drag source$"))),
      "the drag source's window is shown")
sx, sy = wx + 20 + 80, wy + wh - 180 + 60
tx, ty = wx + ww * 2 // 3, wy + wh // 3
# The display hands the programs the pointer's moves, the button and the key
# in the order they were made; the drag follows the pointer from the press
# on. Shift is let go only once the drag has ended, so that the drop saw it
# held.
xdotool("mousemove", "--sync", str(sx), str(sy))
xdotool("mousedown", "1")
xdotool("keydown", "shift")
for i in range(1, 9):
    xdotool("mousemove", "--sync", str(sx + (tx - sx) * i // 8), str(sy + (ty - sy) * i // 8))
xdotool("mouseup", "1")
try:
    dragged = source.communicate(timeout=LIMIT)[0].split()
except subprocess.TimeoutExpired:
    source.kill()
    dragged = []
xdotool("keyup", "shift")
check(dragged[:2] == ["dragged", "drop"], f"the drag ended in a drop ({dragged})")
check(dragged[-1:] == ["0"], f"the source is told of no move ({dragged})")

expected = [f"Dropped: {path}" for path in FILES]


def dropped():
    return [line.split(" ", 1)[1] for line in log_lines(prefix)[mark:] if " Dropped: " in line]


wait_for(lambda: len(dropped()) >= len(FILES))
got = dropped()
check(got == expected, f"the window takes the paths in order ({got})")

xdotool("windowactivate", "--sync", window)
xdotool("key", "alt+F4")
try:
    program.wait(timeout=30)
except subprocess.TimeoutExpired:
    program.kill()
sys.exit(1 if failures else 0)
