#!/usr/bin/env python3
"""The object commands as a user meets them: the editor's main window with a
composition of the shapes A and B open (object_commands_host), Ctrl+A,
Ctrl+C and Ctrl+V pressed with xdotool. A second process reads the copied
objects from the system clipboard; told to finish (object_clipboard finish),
the host writes the composition's objects: the pasted copies in front and
selected, the originals behind them.

Arguments: wine-run, object_commands_host.exe, object_clipboard.exe, a work
folder."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, failures, main_windows, wait_for, xdotool  # noqa: E402

wine_run, host, clipboard_tool, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
listing = os.path.join(work, "objects.txt")
pasted = os.path.join(work, "pasted.txt")
for name in (listing, pasted):
    if os.path.exists(name):
        os.remove(name)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read(name):
    try:
        with open(name, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


process = subprocess.Popen([wine_run, host, windows_path(listing)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
found = wait_for(main_windows, 120)
check(bool(found), "the main window with the composition opens")
if found:
    window = found[0]
    xdotool("windowactivate", "--sync", window)
    # A click in the window's lower part (the timeline's place) gives it the keyboard.
    xdotool("mousemove", "--window", window, "400", "500", "click", "1")
    time.sleep(1)
    for keys in ("ctrl+a", "ctrl+c"):
        xdotool("key", keys)
        time.sleep(1)
    status = subprocess.run([wine_run, clipboard_tool, "paste", windows_path(pasted)], capture_output=True,
                            timeout=120).returncode
    check(status == 0 and read(pasted) == "A\nB\n",
          f"another process pastes the two objects copied with Ctrl+A, Ctrl+C ({status}, {read(pasted)!r})")
    xdotool("windowactivate", "--sync", window)
    time.sleep(0.5)
    xdotool("key", "ctrl+v")
    time.sleep(1)
    status = subprocess.run([wine_run, clipboard_tool, "finish"], capture_output=True, timeout=120).returncode
    check(status == 0, f"the host is told to finish ({status})")
try:
    process.wait(timeout=60)
except subprocess.TimeoutExpired:
    process.kill()
    check(False, "the window closes when told to finish")
objects = read(listing)
check(objects == "A*\nB*\nA\nB\n", f"Ctrl+V puts selected copies in front of the originals ({objects!r})")
sys.exit(1 if failures else 0)
