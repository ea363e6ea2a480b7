#!/usr/bin/env python3
"""A plain start of the editor as a user meets it: the splash comes first
(its picture, its yellow animation band), a click closes it, then the welcome
dialog lists the recent projects the check put in the settings (one of three
entries names a file that is gone) and opens the chosen one with the keyboard:
the main window then carries the project's name.

Arguments: wine-run, kestrova.exe, the repository's examples folder, a work folder."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (check, close_editor, failures, forget_autosaves, log_lines, main_windows,  # noqa: E402
                           placed, set_welcome, splash_windows, use_build, wait_for, windows_path, wine_prefix,
                           xdotool)

wine_run, exe, examples, work = sys.argv[1:5]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, True)

YELLOW = (255, 214, 0)  # the splash's animation band
BAND = (75, 75, 75)     # the welcome dialog's panel


def reg_recent(entries):
    key = r"HKCU\Software\Qorvel Software\Kestrova\RecentFileList"
    for i in range(10):
        value = entries[i] if i < len(entries) else ""
        subprocess.run([wine_run, "reg", "add", key, "/v", f"File{i}", "/t", "REG_SZ", "/d", value, "/f"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def screenshot(name):
    shot = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", shot], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shot


def pixel(shot, x, y):
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-format",
                          "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return tuple(int(v) for v in out.split(",")) if out else None


def amber_pixels(shot, x, y, w, h):
    """The pixels of the area near the icons' amber."""
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "18%", "-fill", "black",
                          "+opaque", "#FFB020", "-fill", "white", "-opaque", "#FFB020",
                          "-format", "%[fx:int(mean*w*h)]", "info:"], capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def named(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$")


# Two projects that exist and one that is gone, in the order File0 to File2.
for name in ("first.apj", "second.apj"):
    shutil.copy(os.path.join(examples, "intro.apj"), os.path.join(work, name))
shutil.copy(os.path.join(examples, "chime.wav"), work)
reg_recent([windows_path(os.path.join(work, "first.apj")), windows_path(os.path.join(work, "gone.apj")),
            windows_path(os.path.join(work, "second.apj"))])

mark = len(log_lines(prefix))
program = subprocess.Popen([wine_run, exe], cwd=os.path.dirname(exe), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))

# --- The splash ---------------------------------------------------------------
splash = wait_for(splash_windows, 60)
check(bool(splash), "the splash appears on start")
seen = None
if splash:
    x, y, w, h = geometry(splash[0])
    check((w, h) == (480, 250), f"the splash has the picture's size at 96 DPI ({w}x{h})")

    def probed():
        shot = screenshot("splash.png")
        band, picture = pixel(shot, x + 66, y + 90), pixel(shot, x + 400, y + 20)
        return (band, picture) if band == YELLOW else None
    seen = wait_for(probed, 4)
    check(bool(seen), "the splash is in front with its yellow animation band")
    if seen:
        r, g, b = seen[1]
        check(b > r and b < 120, f"the splash's own picture shows behind the text ({seen[1]})")
    # The main window comes up under Wine after the splash, and so above it
    # on the screen unless the splash is raised again: it stays in front.
    under = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", " - Kestrova$"), 60)
    # Looked at once the display has the main window where it laid itself
    # out: shown, placed and activated.
    # A window shown later (the main window, the welcome dialog) may lie
    # over the splash until its next animation frame raises it again.
    if under and splash_windows() and wait_for(lambda: placed(prefix, mark, under[0])):
        def in_front():
            if not splash_windows():
                return "gone"
            return "front" if pixel(screenshot("splash-over-main.png"), x + 66, y + 90) == YELLOW else None
        front = wait_for(in_front, 10)
        check(front is not None, f"the splash stays in front of the main window ({os.path.join(work, 'splash-over-main.png')})")

# --- The welcome dialog -------------------------------------------------------
dialog = wait_for(lambda: named("Welcome to Kestrova"), 60)
check(bool(dialog), "the welcome dialog appears on start")
if dialog:
    # The splash takes the first click, as it does for a user.
    for window in splash_windows():
        xdotool("mousemove", "--window", window, "5", "5", "click", "1")
    check(wait_for(lambda: not splash_windows(), 5), "a click closes the splash")
    x, y, w, h = geometry(dialog[0])
    mains = main_windows()
    if mains:
        mx, my, mw, mh = geometry(mains[0])
        check(abs((2 * x + w) - (2 * mx + mw)) <= 2 and abs((2 * y + h) - (2 * my + mh)) <= 2,
              f"the dialog is centred on the main window ({x} {y} {w} {h} on {mx} {my} {mw} {mh})")
    else:
        check(False, "the main window is on the screen under the dialog")
    shot = screenshot("welcome.png")
    check(pixel(shot, x + 6, y + h - 6) == BAND, f"the dialog's panel colour ({pixel(shot, x + 6, y + h - 6)})")
    # Each of the five commands shows its icon at the left: the program's
    # icons carry an amber mark, which nothing else in the dialog has. The
    # commands share the area above the bottom band in five rows.
    rows = [amber_pixels(shot, x, y + h * i // 6, w // 10, h // 6) for i in range(6)]
    check(sum(1 for count in rows if count >= 8) >= 5, f"the five commands show their icons (amber pixels {rows})")
    # Shift+Tab from the first control reaches the list; the second item is
    # the second existing project (entry 2: entry 1 is gone and not listed).
    # The display has no window manager to activate a window for us: a click
    # on the dialog's empty panel makes it the active window, as a user
    # makes it, and the keys wait until it holds the keyboard.
    xdotool("mousemove", "--window", dialog[0], "6", str(h - 6), "click", "1")
    wait_for(lambda: xdotool("getwindowfocus") == dialog, 3)
    xdotool("key", "--delay", "120", "shift+Tab", "Down", "Down", "Return")
    opened = wait_for(lambda: [m for m in main_windows() if xdotool("getwindowname", m)[:1] == ["second.apj"]], 30)
    check(bool(opened), "the chosen recent project opens in the editor")
    check(not named("Welcome to Kestrova"), "the welcome dialog is gone")

windows = main_windows()
if windows:
    close_editor(windows[0], program)
else:
    program.kill()
set_welcome(wine_run, False)
reg_recent([])
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
