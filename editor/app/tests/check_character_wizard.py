#!/usr/bin/env python3
"""The character wizard as a user meets it: the editor on the example project
with the character tool switched on; a click on the Character button opens
"Character Animation"; Escape closes it without building anything; opened
again, a click picks the Female figure, Next shows the Face page, End on the
head slider makes the head larger (the preview shows the figure's skin), Next
twice reaches Create; Create builds the figure: the canvas shows her shirt's
yellow, the saved project holds the root "Woman" with her parts, and its
headless render shows her skin and shirt in the preview's proportion. A
second figure walked with Enter alone goes into a composition of its own.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (check, close_editor, failures, fresh_start, keyboard_with, laid_out,  # noqa: E402
                           log_lines, main_windows, read_project, start_editor, wait_for, window_controls,
                           window_title, windows_path, x_geometry, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
prefix, work = fresh_start(wine_run, work)
project = os.path.join(work, "p.apj")
subprocess.run([wine_run, make_project, windows_path(project)], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
TITLE = "Character Animation"
# The feature switch that shows the Character button, kept in the program's
# "Software" settings section; put back as it was at the end.
SWITCHES = r"HKCU\Software\Qorvel Software\Kestrova\Software"
SKIN, SHIRT = (0xFA, 0xD3, 0xA7), (0xFC, 0xED, 0x86)


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True)


kept = None
for line in reg("query", SWITCHES, "/v", "SVar").stdout.splitlines():
    words = line.split(None, 2)
    if len(words) == 3 and words[0] == "SVar":
        kept = words[2].strip()
reg("add", SWITCHES, "/v", "SVar", "/t", "REG_SZ", "/d", "KESTROVACharacteranimateon", "/f")


def logged(mark, pattern):
    return [line for line in log_lines(prefix)[mark:] if re.search(pattern, line)]


def wizard():
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE)


def controls_where(test, least=1):
    def found():
        got = [c for c in window_controls(TITLE) if test(c)]
        return got if len(got) >= least else None
    return wait_for(found, 30) or []


def click_control(c, fx=0.5, fy=0.5):
    xdotool("mousemove", "--sync", str(c["x"] + int(c["w"] * fx)), str(c["y"] + int(c["h"] * fy)), "click", "1")


def count_in(rgb, colour, slack=6):
    n = 0
    for i in range(0, len(rgb) - 2, 3):
        if all(abs(rgb[i + k] - colour[k]) <= slack for k in range(3)):
            n += 1
    return n


def screen(x, y, w, h):
    return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                           "rgb:-"], capture_output=True, timeout=60).stdout


def colour_count(x, y, w, h, colour, slack=6):
    """Pixels of the screen's rectangle within slack of the colour."""
    return count_in(screen(x, y, w, h), colour, slack)


def object_names(chunks, out):
    for tag, kind, value in chunks:
        if kind == 0:
            object_names(value, out)
        elif tag == 43 and kind == 6:
            out.append(value)
    return out


def compositions(chunks):
    """The groups of the saved media items that hold objects (chunk 29)."""
    found = []
    for tag, kind, value in chunks:
        if kind != 0:
            continue
        if any(t == 29 for t, _, _ in value):
            found.append(value)
        else:
            found += compositions(value)
    return found


try:
    mark = len(log_lines(prefix))
    editor = start_editor(wine_run, exe, "-open", windows_path(project), env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
    shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
    check(bool(shown), "the editor opens the example project")
    where = wait_for(lambda: laid_out(prefix, mark, 2343), 60) if shown else None
    check(bool(where), "the command bar shows the Character button")
    if not shown or not where:
        sys.exit(1)
    window = shown[0]
    (cx, cy), (bx, by, bw, bh) = where
    button = (cx + bx + bw // 2, cy + by + bh // 2)

    # Escape closes the wizard; nothing is built.
    mark = len(log_lines(prefix))
    xdotool("mousemove", "--sync", str(button[0]), str(button[1]), "click", "1")
    opened = wait_for(wizard, 30)
    check(bool(opened), "the Character button opens \"%s\"" % TITLE)
    if opened:
        keyboard_with(opened[0])
    xdotool("key", "Escape")
    check(bool(wait_for(lambda: not wizard(), 20)), "Escape closes the wizard")
    check(not logged(mark, r"Character: built"), "and nothing is built")
    check(not window_title(window).startswith("p.apj*"), "the project stays unmodified (%s)" % window_title(window))

    # Female, a larger head, Create.
    in_preview = (0, 0)
    area = x_geometry(window)
    before = colour_count(*area, SHIRT)
    mark = len(log_lines(prefix))
    xdotool("mousemove", "--sync", str(button[0]), str(button[1]), "click", "1")
    check(bool(wait_for(wizard, 30)), "the wizard opens again")
    first = controls_where(lambda c: c["id"] in (1, 3001), 2)
    picker = [c for c in first if c["id"] == 3001]
    ok = [c for c in first if c["id"] == 1 and c["class"].lower() == "button"]
    check(bool(picker), "the wizard starts with the figure picker")
    if picker:
        # The second of the four cells (each 20 of the picker's 110 average
        # characters, the first 3.33 in, 3.34 apart), in its picture's height.
        click_control(picker[0], (3.33 + 23.34 + 10) / 110, 0.12)
    check(bool(ok) and ok[0]["text"] == "Next", "the wizard's button reads Next (%s)" % (ok[0]["text"] if ok else None))
    if ok:
        click_control(ok[0])
    check(bool(wait_for(lambda: logged(mark, r"Character wizard: step 1 \(Female\)"), 30)),
          "a click on the second picture and Next choose the Female figure")
    page = controls_where(lambda c: c["id"] in (3305, 3135), 2)
    slider = [c for c in page if c["id"] == 3305 and "trackbar" in c["class"].lower()]
    preview = [c for c in page if c["id"] == 3135]
    check(bool(slider), "the Face page shows the head's slider")
    if slider:
        click_control(slider[0], 0.5, 0.5)
        keyboard_with(wizard()[0] if wizard() else window)
        xdotool("key", "End")
        check(bool(wait_for(lambda: logged(mark, r"Character wizard: value 0 set to 1\.000"), 20)),
              "End on the head slider sets the head size to 1")
    if preview:
        p = preview[0]
        skin = wait_for(lambda: colour_count(p["x"], p["y"], p["w"], p["h"], SKIN) > 200 or None, 20)
        seen = screen(p["x"], p["y"], p["w"], p["h"])
        in_preview = (count_in(seen, SKIN), count_in(seen, SHIRT))
        check(bool(skin) and in_preview[1] > 50, "the preview paints the figure's skin and shirt (%s pixels)" %
              (in_preview,))
    for step in (2, 3):
        if ok:
            click_control(ok[0])
        check(bool(wait_for(lambda: logged(mark, r"Character wizard: step %d " % step), 20)), "Next leads to step %d" % step)
    create = controls_where(lambda c: c["id"] == 1 and c["text"] == "Create")
    check(bool(create), "the last step's button reads Create")
    if create:
        click_control(create[0])
    check(bool(wait_for(lambda: not wizard(), 20)), "Create closes the wizard")
    check(bool(wait_for(lambda: logged(mark, r"Character: built Woman into the composition"), 20)),
          "Create builds the Woman into the composition")
    after = wait_for(lambda: (lambda n: n if n > before + 100 else None)(colour_count(*area, SHIRT)), 30)
    check(bool(after), "the canvas shows her yellow shirt (%s pixels, %d before)" % (after, before))

    keyboard_with(window)
    xdotool("mousemove", "--window", window, "5", "5")
    stamp = os.path.getmtime(project)
    xdotool("key", "ctrl+s")
    check(bool(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != stamp,
                        30)), "Ctrl+S saves the project")
    names = object_names(wait_for(lambda: read_project(project), 20) or [], [])
    expected = {"Woman", "Face", "Back Hair", "Upper Body", "Left Shoe", "Right Foot", "Bottom Dark Shirt"}
    check(expected <= set(names), "the saved composition holds her parts (missing %s)" % sorted(expected - set(names)))
    check("Left Shoe sole" not in names and "Screen Eyes" not in names, "and no part she has no outline for")
    # The saved figure rendered headless: skin and shirt in about the
    # proportion the preview showed them (the shapes are the same, the scale
    # is not).
    shot = os.path.join(work, "render.png")
    r = subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "640", "360", "1", windows_path(project),
                        windows_path(shot)], capture_output=True, timeout=300)
    frame = subprocess.run(["convert", shot + "[0]", "-depth", "8", "rgb:-"], capture_output=True,
                           timeout=60).stdout if r.returncode == 0 else b""
    rendered = (count_in(frame, SKIN), count_in(frame, SHIRT))
    ratio = [a / b if b else 0 for a, b in (in_preview, rendered)]
    check(r.returncode == 0 and rendered[1] > 50 and ratio[1] and 0.6 < ratio[0] / ratio[1] < 1.6,
          "the headless render shows her as the preview did (skin and shirt pixels %s, preview %s)" %
          (rendered, in_preview))

    # A second character, walked with Enter alone (the Male stays chosen),
    # goes into a new composition: this one holds a character already.
    mark = len(log_lines(prefix))
    xdotool("mousemove", "--sync", str(button[0]), str(button[1]), "click", "1")
    opened = wait_for(wizard, 30)
    check(bool(opened), "the wizard opens a third time")
    if opened:
        keyboard_with(opened[0])
        for step in (1, 2, 3):
            xdotool("key", "Return")
            check(bool(wait_for(lambda: logged(mark, r"Character wizard: step %d \(Male\)" % step), 20)),
                  "Enter leads to step %d" % step)
        xdotool("key", "Return")
    check(bool(wait_for(lambda: logged(mark, r"Character: built Man into the composition"), 20)),
          "Enter on Create builds the Man")
    keyboard_with(window)
    stamp = os.path.getmtime(project)
    xdotool("key", "ctrl+s")
    check(bool(wait_for(lambda: os.path.getmtime(project) != stamp and not window_title(window).startswith("p.apj*"),
                        30)), "Ctrl+S saves the project again")
    homes = [sorted(set(object_names(item, [])) & {"Man", "Woman"}) for item in compositions(
        wait_for(lambda: read_project(project), 20) or [])]
    check(["Woman"] in homes and ["Man"] in homes, "the Man has a composition of his own (%s)" % homes)
    close_editor(window, editor)
finally:
    if kept is None:
        reg("delete", SWITCHES, "/v", "SVar", "/f")
    else:
        reg("add", SWITCHES, "/v", "SVar", "/t", "REG_SZ", "/d", kept, "/f")
sys.exit(1 if failures else 0)
