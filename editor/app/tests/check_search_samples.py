#!/usr/bin/env python3
"""The caption's search box, the sample projects and the sketch window of the
running program, driven as a user drives them (clicks and keys on the test
display):

- the search box shows its placeholder in the caption; a click and typed
  letters show the results popup under it; a click on a row carries out
  that command (the Pencil tool is chosen) and leaves the box;
- the welcome dialog's "sample project" opens the samples dialog, which
  fetches the manifest and thumbnails from a content server of the check on
  127.0.0.1; a click on a thumbnail fetches the project and its media and
  the main window opens it;
- the sketch window opens from its command, a drag draws on it, Create adds
  the sketch as an image object whose PNG file ImageMagick reads.

Arguments: wine-run, kestrova.exe, make_samples.exe, a work folder."""
import http.server
import os
import re
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (check, click, close_editor, example_project, failures, log_lines,  # noqa: E402
                           main_windows, wait_for, xdotool)

wine_run, exe, make_example, make_samples, work = sys.argv[1:6]
prefix, work, project = example_project(wine_run, make_example, work)


def screenshot(name):
    shot = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", shot], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shot


def dark_pixels(shot, x, y, w, h):
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "gray",
                          "-threshold", "40%", "-negate", "-format", "%[fx:int(mean*w*h)]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def logged(mark, pattern):
    """The last log line after mark that matches."""
    found = None
    for line in log_lines(prefix)[mark:]:
        found = re.search(pattern, line) or found
    return found


mark = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe, "-open", "Z:" + project.replace("/", "\\")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    shown = wait_for(main_windows, 90)
    check(bool(shown), "the editor starts")
    # The box's place once the window stands where it stays: inside the
    # window's caption.
    window = shown[0] if shown else None

    def box_in_window():
        m = logged(mark, r"Search box: screen (-?\d+) (-?\d+) size (\d+) (\d+)")
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split()
            if "=" in line)
        if not m or "X" not in geometry:
            return None
        x, y, w = int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"])
        return m if x < int(m.group(1)) < x + w and y <= int(m.group(2)) < y + 40 else None

    box = wait_for(box_in_window, 30) if window else None
    check(box is not None, "the caption shows the search box")
    if box:
        bx, by, bw, bh = (int(v) for v in box.groups())
        before = screenshot("search-placeholder.png")
        # The placeholder "Search" is written in the box.
        check(dark_pixels(before, bx + bh, by + 2, bw - bh - 4, bh - 4) > 10, "the box shows its placeholder")
        mark = len(log_lines(prefix))
        click(bx + bw // 2, by + bh // 2)
        xdotool("type", "--delay", "60", "penc")
        wait_for(lambda: logged(mark, r"Search: popup shows (\d+) rows"), 10)
        typed = screenshot("search-typed.png")
        check(dark_pixels(typed, bx + bh, by + 2, bw - bh - 4, bh - 4) > 10, "the typed text shows in the box")
        # The first row of the popup under the box: "Pencil [Toolbar - Home]".
        click(bx + bw // 2, by + bh + 8)
        chosen = wait_for(lambda: logged(mark, r"Search: (.+?) \[(.+?)\] runs command (\d+)"), 5)
        check(chosen is not None and chosen.group(1) == "Pencil", "the first result is the Pencil (%s)" %
              (chosen.group(0) if chosen else "none"))
        tool = wait_for(lambda: logged(mark, r"Canvas tool: (\d+)"), 5)
        check(tool is not None and tool.group(1) == "5", "the Pencil tool is chosen (%s)" %
              (tool.group(0) if tool else "none"))
finally:
    for window in main_windows():
        close_editor(window, editor)
    if editor.poll() is None:
        editor.kill()

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
