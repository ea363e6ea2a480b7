#!/usr/bin/env python3
"""The object commands as a user meets them: the editor's main window with a
composition of the shapes A and B open (object_commands_host), Ctrl+A,
Ctrl+C, Ctrl+V, Delete, Ctrl+Z and Ctrl+X pressed with xdotool. A second
process reads the copied objects from the system clipboard, and after each
key asks the host to list the composition's objects (object_clipboard list):
the pasted copies in front and selected, gone after Delete, back after
Ctrl+Z, cut by Ctrl+X; then an SVG drawing imported under the progress
window adds its objects in front, and Ctrl+Tab switches between the two
compositions.

Arguments: wine-run, object_commands_host.exe, object_clipboard.exe, a work
folder."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, failures, keyboard_with, main_windows, use_build, wait_for, windows_path, xdotool  # noqa: E402

wine_run, host, clipboard_tool, work = sys.argv[1:5]
use_build(wine_run)
os.makedirs(work, exist_ok=True)
listing = os.path.join(work, "objects.txt")
pasted = os.path.join(work, "pasted.txt")
for name in (listing, pasted):
    if os.path.exists(name):
        os.remove(name)


def read(name):
    try:
        with open(name, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def listed():
    """What the composition holds now, as the host lists it."""
    subprocess.run([wine_run, clipboard_tool, "list"], capture_output=True, timeout=120)
    return read(listing)


drawing = os.path.join(work, "drawing.svg")
with open(drawing, "w", encoding="utf-8") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">'
            '<rect x="10" y="10" width="80" height="40" fill="#ff0000"/></svg>\n')
process = subprocess.Popen([wine_run, host, windows_path(listing), windows_path(drawing)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
found = wait_for(main_windows, 120)
check(bool(found), "the main window with the composition opens")
if found:
    window = found[0]
    xdotool("windowactivate", "--sync", window)
    # A click in the window's lower part (the timeline's place) gives it the keyboard.
    xdotool("mousemove", "--window", window, "400", "500", "click", "1")
    check(bool(keyboard_with(window)), "a click in the window gives it the keyboard")
    # The display hands the keys on in order; the copy is waited for by
    # pasting until the other process finds the two objects.
    for keys in ("ctrl+a", "ctrl+c"):
        xdotool("key", keys)
    status = None

    def pasted_both():
        global status
        status = subprocess.run([wine_run, clipboard_tool, "paste", windows_path(pasted)], capture_output=True,
                                timeout=120).returncode
        return status == 0 and read(pasted) == "A\nB\n"

    wait_for(pasted_both)
    check(status == 0 and read(pasted) == "A\nB\n",
          f"another process pastes the two objects copied with Ctrl+A, Ctrl+C ({status}, {read(pasted)!r})")
    xdotool("windowactivate", "--sync", window)
    keyboard_with(window)
    # Each key, then what the composition holds (each differs from the one
    # before, so the wait ends once the key was handled): the pasted copies,
    # Delete takes them (one undo step), Ctrl+Z brings them back, Ctrl+X cuts
    # them.
    for keys, expected, what in (
            ("ctrl+v", "A*\nB*\nA\nB\n", "Ctrl+V puts selected copies in front of the originals"),
            ("Delete", "A\nB\n", "Delete removes the selected copies"),
            ("ctrl+z", "A*\nB*\nA\nB\n", "Ctrl+Z brings the deleted copies back"),
            ("ctrl+x", "A\nB\n", "Ctrl+X cuts the selected copies")):
        xdotool("key", keys)
        got = wait_for(lambda: (lambda now: now if now == expected else None)(listed())) or read(listing)
        check(got == expected, f"{what} ({got!r})")
    # An SVG drawing imported under the progress window: its objects come in
    # front of the two shapes.
    subprocess.run([wine_run, clipboard_tool, "import"], capture_output=True, timeout=120)

    def imported_in_front():
        now = listed() or ""
        return now.endswith("A\nB\n") and now.count("\n") > 2

    wait_for(imported_in_front)
    imported = read(listing) or ""
    check(imported.endswith("A\nB\n") and imported.count("\n") > 2,
          f"an SVG drawing's objects are added in front ({imported!r})")
    # Ctrl+Tab makes the next composition active, and after the last the first.
    for expected in ("Second", "Host"):
        xdotool("key", "ctrl+Tab")
        wait_for(lambda: listed() is not None and (read(listing + ".active") or "").strip() == expected)
        active = (read(listing + ".active") or "").strip()
        check(active == expected, f"Ctrl+Tab makes {expected} the active composition ({active!r})")
    # The tool answers 1 when it found no host window to tell; on a loaded
    # machine one start of it has missed the window that was there, so it is
    # asked again while the host runs.
    def finish():
        run = subprocess.run([wine_run, clipboard_tool, "finish"], capture_output=True, timeout=120)
        return run if run.returncode == 0 or process.poll() is not None else None

    told = wait_for(finish)
    check(told is not None and told.returncode == 0,
          f"the host is told to finish ({told.returncode if told else 'not found'})")
try:
    process.wait(timeout=60)
except subprocess.TimeoutExpired:
    process.kill()
    check(False, "the window closes when told to finish")
objects = read(listing)
check(objects is not None and objects.endswith("A\nB\n"), f"the window lists its objects when it goes ({objects!r})")
sys.exit(1 if failures else 0)
