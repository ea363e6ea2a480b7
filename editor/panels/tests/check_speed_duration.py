#!/usr/bin/env python3
"""The speed and duration dialogs met as a user meets them (xdotool on the
test display), each run by speed_duration_show, which prints the answer:

- "Speed Change" opened for -0.5 shows 50 with "Play in reverse" ticked; 0
  typed and Enter shows a balloon and keeps the dialog; 25 with the box
  unticked and Enter answers 0.25;
- the seconds mode refuses 0.0004 s (0 ms) with its balloon and keeps the
  dialog; 2.5 and Enter answers 2500;
- in the timecode mode a click on the value opens the in-place edit, a
  typed timecode taken with Tab shows in the value, and Enter answers it;
  Escape on the dialog answers the duration it was given.

Arguments: wine-run, speed_duration_show.exe, a work folder."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "app", "tests"))
from window_checks import check, failures, use_build, visible_box, wait_for, window_controls, xdotool  # noqa: E402

wine_run, tool, work = sys.argv[1:4]
use_build(wine_run)
os.makedirs(work, exist_ok=True)


def run(*args):
    return subprocess.Popen([wine_run, tool, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def answer(process):
    try:
        out, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        return None
    words = out.split()
    return words[words.index("result") + 1] if "result" in words else None


def control(title, id_):
    found = [c for c in window_controls(title) if c["id"] == id_]
    return found[0] if found else None


def centre(c):
    return str(c["x"] + c["w"] // 2), str(c["y"] + c["h"] // 2)


def untitled_windows():
    """The tool's visible windows without a title (a balloon)."""
    return [w for w in xdotool("search", "--onlyvisible", "--class", "speed_duration_show")
            if not xdotool("getwindowname", w)]


def type_over(c, text):
    """Clicks into the field, selects its text with the keys and types over it."""
    xdotool("mousemove", "--sync", *centre(c), "click", "1")
    xdotool("key", "End", "shift+Home")
    xdotool("type", "--delay", "30", text)


def refused(title, field, text, shot):
    """Types the text, presses Enter: a balloon comes and the dialog stays."""
    type_over(field, text)
    before = untitled_windows()
    xdotool("key", "Return")
    balloon = wait_for(lambda: [w for w in untitled_windows() if w not in before], 20)
    subprocess.run(["import", "-window", "root", os.path.join(work, shot)], check=False)
    return bool(balloon) and bool(visible_box(title))


# --- Speed --------------------------------------------------------------------------
TITLE = "Speed Change"
process = run("speed", "-0.5")
check(bool(wait_for(lambda: visible_box(TITLE), 60)), "the speed dialog opens")
field, reverse = control(TITLE, 106), control(TITLE, 109)
check(bool(field) and field["text"] == "50", f"it shows 50 for -0.5 ({field and field['text']})")
if field and reverse:
    check(refused(TITLE, field, "0", "speed-refused.png"), "0 is refused with a balloon, the dialog stays")
    type_over(field, "25")
    xdotool("mousemove", "--sync", str(reverse["x"] + 6), str(reverse["y"] + reverse["h"] // 2), "click", "1")
    xdotool("key", "Return")
result = answer(process)
check(result == "0.25", f"25 forward answers 0.25 ({result})")

# --- Duration in seconds ------------------------------------------------------------------
TITLE = "Edit Object Duration"
process = run("seconds", "5000")
check(bool(wait_for(lambda: visible_box(TITLE), 60)), "the duration dialog opens in seconds")
field = control(TITLE, 201)
check(bool(field) and field["text"] == "5.000", f"it shows the duration in seconds ({field and field['text']})")
if field:
    check(refused(TITLE, field, "0.0004", "seconds-refused.png"), "0.0004 s is refused with a balloon, the dialog stays")
    type_over(field, "2.5")
    xdotool("key", "Return")
result = answer(process)
check(result == "2500", f"2.5 s answers 2500 ms ({result})")

# --- Duration as a timecode ---------------------------------------------------------------
process = run("timecode", "5000")
check(bool(wait_for(lambda: visible_box(TITLE), 60)), "the duration dialog opens with a timecode")
value = control(TITLE, 101)
check(bool(value) and value["text"] == "00:00:05.00", f"it shows the timecode ({value and value['text']})")
if value:
    xdotool("mousemove", "--sync", *centre(value), "click", "1")
    edit = wait_for(lambda: control(TITLE, 102), 20)
    check(bool(edit), "a click on the value opens the in-place edit")
    xdotool("key", "End", "shift+Home")
    xdotool("type", "--delay", "30", "00:00:03.00")
    xdotool("key", "Tab")
    shown = wait_for(lambda: (control(TITLE, 101) or {}).get("text") == "00:00:03.00", 20)
    check(bool(shown), "Tab takes the typed timecode into the value")
    subprocess.run(["import", "-window", "root", os.path.join(work, "timecode.png")], check=False)
    xdotool("key", "Return")
result = answer(process)
check(result == "3000", f"Enter answers the typed time ({result})")

process = run("timecode", "5000")
if wait_for(lambda: visible_box(TITLE), 60):
    xdotool("key", "Escape")
result = answer(process)
check(result == "5000", f"Escape answers the given duration ({result})")

sys.exit(1 if failures else 0)
