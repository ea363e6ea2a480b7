#!/usr/bin/env python3
"""kestrova.exe as a user meets it, on the test display: tools/kestrova shows
the main window (title, size, the canvas's grey field on a screenshot); a second start
hands its command line to the first and exits with 0, also when two start at
once, and a sign-in's redirect address goes to the sign-ins, not the files; closing keeps the placement in the registry; the maintenance switches
end the run with their code.

Arguments: wine-run, kestrova.exe, tools/kestrova, a work folder."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editor, failures, forget_autosaves, keyboard_with, log_lines, main_windows, set_welcome, use_build, visible_box, wait_for, window_controls, wine_prefix, xdotool  # noqa: E402

wine_run, exe, tools_kestrova, work = sys.argv[1:5]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)


def start(*args):
    return subprocess.Popen([wine_run, exe, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def handed_over(marker):
    return [l for l in log_lines(prefix) if "Command line:" in l and marker in l]


def close(window):
    # Real input: a click gives the window the focus, Alt+F4 asks it to close.
    xdotool("mousemove", "--window", window, "300", "200", "click", "1")
    keyboard_with(window)
    xdotool("key", "alt+F4")


def wait_exit(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        return None


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


key = r"HKCU\Software\Qorvel Software\Kestrova"
# The log keeps earlier runs' lines: this run's paths carry its own mark.
run = str(os.getpid())

# --- The first window, started as the README says -------------------------
reg("delete", key + r"\MainWindow", "/f")
first = subprocess.Popen([tools_kestrova], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
windows = wait_for(main_windows, 90)
check(len(windows) == 1, "tools/kestrova shows one main window")
if windows:
    window = windows[0]
    check(xdotool("getwindowname", window) == ["Untitled", "-", "Kestrova"], "its title is Untitled - Kestrova")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                              text=True).stdout
    g = dict(l.split("=") for l in geometry.split())
    x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    check(w >= 800 and h >= 450, f"it has at least its minimum size ({w} x {h})")
    shot = os.path.join(work, "first-window.png")
    probe = None

    def face_shown():
        global probe
        subprocess.run(["import", "-window", "root", shot], check=True)
        probe = subprocess.run(["convert", shot, "-crop", f"1x1+{x + w // 2}+{y + h // 2}", "-format",
                                "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                               capture_output=True, text=True).stdout.strip()
        return probe == "150,150,150"

    # The centre of the window is the canvas, whose field is grey around the
    # composition's frame and where there is none.
    wait_for(face_shown)
    check(probe == "150,150,150", f"the screenshot shows the canvas's grey field at the centre ({probe})")

    # A second start hands its command line over and leaves.
    second = start(rf"C:\projects\handed over {run}.apj", "-x")
    check(wait_exit(second, 30) == 0, "a second start exits with 0")
    check(wait_for(lambda: handed_over(rf'"C:\projects\handed over {run}.apj" "-x"')),
          "the first copy got the second one's command line")
    check(len(main_windows()) == 1, "still one main window")

    # A browser sign-in's redirect started as a second copy reaches the
    # first as an address for the sign-ins, never as a file to open; with
    # no sign-in waiting it is dropped.
    address = f"qorvel.kestrova:dropboxauth?code=c-{run}&state=s"
    marker = len(log_lines(prefix))
    second = start(address)
    check(wait_exit(second, 30) == 0, "a second start with a sign-in address exits with 0")
    check(wait_for(lambda: any("sign-in address arrived; no sign-in waits for it" in l
                               for l in log_lines(prefix)[marker:])),
          "the first copy took the address for the sign-ins")
    check(not handed_over(f"c-{run}"), "the address did not reach the file handling")
    check(len(main_windows()) == 1, "still one main window after the address")

    check(close_editor(window, first) == 0, "closing the window ends the program with 0")
    placement = reg("query", key + r"\MainWindow")
    for name in ("X", "Y", "Width", "Height", "Maximized"):
        check(f"    {name}    " in placement, f"the placement value {name} is in the registry")
else:
    first.kill()

# --- Two starts at once: one editor --------------------------------------------
a = start(rf"C:\projects\race-a-{run}.apj")
b = start(rf"C:\projects\race-b-{run}.apj")
windows = wait_for(main_windows, 60)
# Settled once one start has handed its line over and ended, and both lines
# reached the editor.
wait_for(lambda: [p.poll() for p in (a, b)].count(None) == 1 and handed_over(f"race-a-{run}.apj") and
         handed_over(f"race-b-{run}.apj"))
check(len(main_windows()) == 1, "two starts at once give one main window")
codes = [wait_exit(p, 1) for p in (a, b)]
check(sorted(c for c in codes if c is not None) == [0] and codes.count(None) == 1,
      f"one start handed over and ended with 0, the other runs ({codes})")
check(len(handed_over(f"race-a-{run}.apj")) == 1 and len(handed_over(f"race-b-{run}.apj")) == 1,
      "each start's command line reached the one editor once")
for w in main_windows():
    close(w)
for p in (a, b):
    if p.poll() is None:
        check(wait_exit(p, 30) == 0, "the editor ends with 0")

# --- Maintenance switches ----------------------------------------------------
for name in ("OSCheck", "NewerVersion", "LastCrashCheck"):
    reg("add", key + r"\Settings", "/v", name, "/d", "1", "/f")
reg("add", key + r"\Settings", "/v", "Keep", "/d", "1", "/f")
# Setup started by hand shows its wizard; its Cancel, then "Don't Install",
# ends it with 2 and installs nothing.
setup = start("-installer")
cancel = wait_for(lambda: [c for c in window_controls("Installing Kestrova v 9.48")
                           if c["class"] == "Button" and c["text"] == "Cancel"], 90)
check(bool(cancel), "-installer shows the setup wizard")
if cancel:
    c = cancel[0]
    xdotool("mousemove", "--sync", str(c["x"] + c["w"] // 2), str(c["y"] + c["h"] // 2), "click", "1")
    check(bool(wait_for(lambda: visible_box("Exit Setup"), 60)) and answer_box("Exit Setup", "Don't Install"),
          "Cancel asks to exit setup; Don't Install is clicked")
code = wait_exit(setup, 60)
check(code == 2, f"-installer ends with 2, nothing installed ({code})")
runonce = subprocess.run([wine_run, "reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce",
                          "/v", "KestrovaInstall"], capture_output=True, text=True).stdout
check("KestrovaInstall" not in runonce, "the declined setup leaves nothing to run at the next start")
settings = reg("query", key + r"\Settings")
check(all(f"    {n}    " not in settings for n in ("OSCheck", "NewerVersion", "LastCrashCheck"))
      and "    Keep    " in settings, "-installer deleted the installer's values and nothing else")
check(wait_exit(start("-elevated", "x"), 60) == 1, "-elevated ends with 1")
check(not main_windows(), "no window is left")

sys.exit(1 if failures else 0)
