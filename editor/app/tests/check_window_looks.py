#!/usr/bin/env python3
"""The program's windows as a user sees them, at 96 dpi and at 144 dpi (150
percent display scaling), read from screenshots: the splash, the welcome
dialog, the main window (without a project and with one), a dialog in
the dark theme (Custom Aspect Ratio, from the composition view bar's aspect
menu) and one in the system's colours, the light look of the program's
wizards and message boxes (the "Unsaved project" question on closing).

Pixel probes, where each window's controls are (tests/tools/WindowControls.cpp)
and where the main window logged its command bar's buttons: no button is
blank (its caption or picture stands out of its face), every command bar
button shows its picture, and every glyph is there where a control draws
one: the drop chevron of a combo box, both triangles of an up-down control,
the check mark of a ticked dark check box. The splash shows its picture.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, close_editors, display_dpi, failures, forget_autosaves,  # noqa: E402
                           keys_to, log_lines, main_windows, set_welcome, splash_windows, untitled_windows, use_build,
                           visible_box, wait_for, window_controls, windows_path, wine_prefix, x_geometry, xdotool)

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"
ASPECT_BUTTON = 2000  # the composition view bar's aspect ratio button
BS_TYPE, BS_GROUPBOX, BS_OWNERDRAW, BS_SPLITBUTTON = 0xF, 0x7, 0xB, 0xC
CBS_TYPE = 0x3


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    return Image.open(path).convert("RGB")


def marks(picture, box, distance):
    """The pixels of box (left, top, right, bottom) that stand out from its
    commonest colour by more than distance (the sum of the channels')."""
    left, top, right, bottom = box
    if right - left < 1 or bottom - top < 1:
        return 0
    area = picture.crop(box)
    colours = area.getcolors((right - left) * (bottom - top))
    face = max(colours)[1]
    return sum(n for n, c in colours if sum(abs(a - b) for a, b in zip(c, face)) > distance)


def bright(picture, box):
    """The near-white pixels of box: a glyph drawn on a dark control."""
    area = picture.crop(box)
    return sum(n for n, c in area.getcolors(area.width * area.height) if min(c) >= 0xB0)


def inside(control, frame):
    """Whether a user sees the control: within the window, in front."""
    fx, fy, fw, fh = frame
    return (control["front"] and control["w"] >= 8 and control["h"] >= 8 and control["x"] >= fx and control["y"] >= fy
            and control["x"] + control["w"] <= fx + fw and control["y"] + control["h"] <= fy + fh)


def control_problems(picture, controls, frame):
    """What the screenshot lacks at the window's controls: blank buttons
    and missing glyphs; [] when every control shows what it draws."""
    problems = []
    for c in controls:
        if not inside(c, frame):
            continue
        x, y, w, h = c["x"], c["y"], c["w"], c["h"]
        name = "%s %d \"%s\" at %d %d %dx%d" % (c["class"], c["id"], c["text"], x, y, w, h)
        # Wine's buttons draw nothing for the split style (as for command
        # links): the transport bar's Play button cannot be seen there.
        if c["class"].lower() == "button" and c["style"] & BS_TYPE not in (BS_GROUPBOX, BS_SPLITBUTTON):
            # The face inside the button's edges shows its caption or picture.
            if marks(picture, (x + 3, y + 3, x + w - 3, y + h - 3), 90) < 2:
                problems.append("%s is blank" % name)
            # The dark check box the welcome dialog ticks shows its mark.
            if c["style"] & BS_TYPE == BS_OWNERDRAW and c["text"].startswith("Show this dialog"):
                if bright(picture, (x, y, x + h, y + h)) < 4:
                    problems.append("%s shows no check mark" % name)
        elif c["class"].lower() == "combobox" and c["style"] & CBS_TYPE in (2, 3):
            if marks(picture, (x + w - h + 2, y + 2, x + w - 2, y + h - 2), 150) < 4:
                problems.append("%s: no drop glyph" % name)
        elif c["class"].lower() == "msctls_updown32":
            half = h // 2
            for part, top in (("up", y + 1), ("down", y + half)):
                if marks(picture, (x + 1, top, x + w - 1, top + half - 1), 150) < 3:
                    problems.append("%s: no %s triangle" % (name, part))
    return problems


def probe_window(title, frame, shot, tag, least_controls):
    """Waits until the window titled title (or the title a function of no
    arguments answers: a title that changes) shows every control's caption,
    picture and glyph (screenshots to shot); checks that it did."""
    state = {"problems": ["no controls found"], "count": 0}

    def shown():
        controls = window_controls(title() if callable(title) else title)
        picture = screenshot(shot)
        state["count"] = sum(1 for c in controls if inside(c, frame))
        state["problems"] = control_problems(picture, controls, frame)
        if state["count"] < least_controls:
            state["problems"].append("only %d controls" % state["count"])
        return not state["problems"]

    wait_for(shown, 30)
    check(not state["problems"], "%s: %s shows its %d controls' captions, pictures and glyphs (%s) %s"
          % (tag, title() if callable(title) else title, state["count"], shot, "; ".join(state["problems"][:6])))


def bar_buttons(mark):
    """The command bar's buttons on the screen after mark (the main window
    logs them when KESTROVA_LOG_LAYOUT is set), those the bar shows (not in
    its overflow), as {command: (x, y, w, h)}; {} before the bar is laid out."""
    client, buttons, overflow = None, {}, None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Layout: client (-?\d+) (-?\d+),", line)
        if m:
            client = (int(m.group(1)), int(m.group(2)))
            buttons, overflow = {}, None
        m = re.search(r"Layout: button (\d+) at (-?\d+) (-?\d+) size (\d+) (\d+)", line)
        if m:
            buttons[int(m.group(1))] = tuple(int(v) for v in m.groups()[1:])
        m = re.search(r"Layout: overflow at (-?\d+) (-?\d+)", line)
        if m:
            overflow = int(m.group(1))
    if not client:
        return {}
    return {command: (client[0] + x, client[1] + y, w, h) for command, (x, y, w, h) in buttons.items()
            if w > 0 and h > 0 and (overflow is None or x + w <= overflow)}


def probe_main(window, mark, shot, tag):
    """The main window: every command bar button shows its picture, and its
    child controls as probe_window checks them."""
    state = {"blank": ["no buttons logged"], "count": 0}

    def pictured():
        buttons = bar_buttons(mark)
        picture = screenshot(shot)
        state["count"] = len(buttons)
        state["blank"] = [str(command) for command, (x, y, w, h) in sorted(buttons.items())
                          if marks(picture, (x, y, x + w, y + h), 90) < 20]
        return buttons and not state["blank"]

    wait_for(pictured, 30)
    check(state["count"] >= 4 and not state["blank"], "%s: the %d command bar buttons show their pictures (%s; "
          "blank: %s)" % (tag, state["count"], shot, " ".join(state["blank"][:10])))
    probe_window(lambda: " ".join(xdotool("getwindowname", window)), x_geometry(window), shot, tag, 3)


def start(args):
    mark = len(log_lines(prefix))
    process = subprocess.Popen([wine_run, exe, *args], cwd=os.path.dirname(exe), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
    return process, mark


def plain_start(dpi, folder):
    """The splash, the welcome dialog and the main window without a project."""
    tag = "%d dpi" % dpi
    set_welcome(wine_run, True)
    process, mark = start([])
    try:
        splash = wait_for(splash_windows, 60)
        check(bool(splash), "%s: the splash appears" % tag)
        if splash:
            x, y, w, h = x_geometry(splash[0])
            shot = os.path.join(folder, "splash.png")

            def painted():
                colours = screenshot(shot).crop((x, y, x + w, y + h)).getcolors(w * h)
                return colours is None or len(colours) >= 64
            check(bool(wait_for(painted, 30)), "%s: the splash shows its picture (%s)" % (tag, shot))
        dialog = wait_for(lambda: visible_box("Welcome to Kestrova"), 60)
        check(bool(dialog), "%s: the welcome dialog appears" % tag)
        if dialog:
            for window in splash_windows():
                xdotool("mousemove", "--window", window, "5", "5", "click", "1")
            wait_for(lambda: not splash_windows(), 10)
            probe_window("Welcome to Kestrova", x_geometry(dialog[0]), os.path.join(folder, "welcome.png"), tag, 5)
            check(answer_box("Welcome to Kestrova", "Skip"), "%s: Skip closes the welcome dialog" % tag)
        main = wait_for(main_windows, 60)
        check(bool(main), "%s: the main window comes" % tag)
        if main:
            probe_main(main[0], mark, os.path.join(folder, "main-empty.png"), tag + ", no project")
    finally:
        close_editors(process)
        set_welcome(wine_run, False)


def light(picture, frame):
    """Whether the window at frame (x, y, width, height) has a light face:
    its commonest colour is bright, as the system's colours draw it."""
    x, y, w, h = frame
    area = picture.crop((x, y, x + w, y + h))
    face = max(area.getcolors(w * h))[1]
    return sum(face) >= 3 * 0xB0


def project_start(dpi, folder):
    """The main window with a project, the dark Custom Aspect Ratio dialog
    and, on closing the changed project, the "Unsaved project" question in
    the system's colours."""
    tag = "%d dpi" % dpi
    subprocess.run(["convert", "-size", "320x240", "xc:red", os.path.join(folder, "red.png")], check=True)
    # A first start's window, not one an earlier check left small.
    reg("delete", KEY + r"\MainWindow", "/f")
    process, mark = start(["-create", windows_path(os.path.join(folder, "looks.apj")),
                           windows_path(os.path.join(folder, "red.png"))])
    try:
        main = wait_for(main_windows, 60)
        check(bool(main), "%s: the main window comes with the project" % tag)
        if not main:
            return
        window = main[0]
        probe_main(window, mark, os.path.join(folder, "main-project.png"), tag + ", a project")

        # The aspect ratio menu's "Custom" (after the six presets) opens
        # the dark dialog.
        aspect = wait_for(lambda: [c for c in window_controls(" ".join(xdotool("getwindowname", window)))
                                   if c["id"] == ASPECT_BUTTON and c["class"].lower() == "button"], 30)
        check(bool(aspect), "%s: the view bar's aspect ratio button is there" % tag)
        if aspect:
            a = aspect[0]
            before = untitled_windows()
            xdotool("mousemove", "--sync", str(a["x"] + a["w"] // 2), str(a["y"] + a["h"] // 2), "click", "1")
            menu = wait_for(lambda: [w for w in untitled_windows() if w not in before], 30)
            if menu:
                xdotool("key", "--delay", "80", *(["Down"] * 7), "Return")
            dialog = wait_for(lambda: visible_box("Custom Aspect Ratio"), 30)
            check(bool(dialog), "%s: Custom in the aspect menu opens the Custom Aspect Ratio dialog" % tag)
            if dialog:
                probe_window("Custom Aspect Ratio", x_geometry(dialog[0]), os.path.join(folder, "dark-dialog.png"),
                             tag + ", dark", 5)
                answer_box("Custom Aspect Ratio", "Cancel")

        # Closing the changed project asks whether to save it: a question
        # box in the system's colours, its buttons drawn by the system on a
        # light face. The composition handed over to the other program is
        # asked about first ("Montello Export"): not exported.
        xdotool("mousemove", "--window", window, "300", "10", "click", "1")
        keys_to(window, "alt+F4")

        def asked():
            if visible_box("Montello Export"):
                answer_box("Montello Export", "Cancel")
            return visible_box("Unsaved project")
        box = wait_for(asked, 120)
        check(bool(box), "%s: closing the changed project asks \"Unsaved project\"" % tag)
        if box:
            frame = x_geometry(box[0])
            shot = os.path.join(folder, "light-dialog.png")
            check(bool(wait_for(lambda: light(screenshot(shot), frame), 30)),
                  "%s: the Unsaved project box has the system's light face (%s)" % (tag, shot))
            probe_window("Unsaved project", frame, shot, tag + ", light", 3)
            check(answer_box("Unsaved project", "Discard"), "%s: Discard answers the Unsaved project box" % tag)
    finally:
        close_editors(process)


forget_autosaves(prefix)
for dpi in (96, 144):
    folder = os.path.join(work, str(dpi))
    os.makedirs(folder)
    with display_dpi(wine_run, dpi):
        plain_start(dpi, folder)
        project_start(dpi, folder)
print("window looks: %d failed" % len(failures))
sys.exit(1 if failures else 0)
