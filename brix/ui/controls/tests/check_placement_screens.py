"""A window placement stored while the desktop was a large screen, restored
by a program that runs on a smaller one: the program is started on a virtual
display of its own (1024 x 768, smaller than the tests' display), and the
restored rectangle must lie on that screen.

Under one wineserver every process sees the screens of the display on which
Wine's desktop window was started, so a program on a second display still
reports the first display's size. The probe therefore runs on the tests'
display first (the rectangle lies on that 1600 x 1000 screen and is used as
stored; and Wine's desktop is sure to be there, never on the short-lived
small display, where it would mislead the tests that run after this one).
On the small display the check measures which screen the program sees and
says so: when it is not the small display's, the program is given a desktop
of one 1024 x 768 monitor through the placement's monitor lookup instead.

Called as: check_placement_screens.py wine-run placement_probe.exe work-folder
"""
import os
import subprocess
import sys
import time
from contextlib import contextmanager

SMALL = (1024, 768)
SECTION = "KTestPlacementScreens"


@contextmanager
def small_display():
    for n in range(250, 350):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        server = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{SMALL[0]}x{SMALL[1]}x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or server.poll() is not None:
                break
            time.sleep(0.1)
        if server.poll() is not None:
            continue
        try:
            yield f":{n}"
        finally:
            server.terminate()
            server.wait()
        return
    raise RuntimeError("no virtual display could be started")


def probe(wine_run, tool, display, *args):
    env = dict(os.environ, DISPLAY=display)
    out = subprocess.run([wine_run, tool, SECTION, *args], capture_output=True, text=True, env=env,
                         timeout=120).stdout
    lines = {}
    for line in out.splitlines():
        words = line.split()
        if words:
            lines.setdefault(words[0], []).append([int(w) for w in words[1:]])
    return out, lines


def main():
    wine_run, tool = sys.argv[1:3]
    # Stored on a 1920 x 1080 screen, near its bottom-right corner: off the
    # smaller screen altogether.
    stored = ("1500", "900", "800", "600")
    failures = []
    out, lines = probe(wine_run, tool, os.environ.get("DISPLAY", ""), *stored)
    big = tuple(lines.get("screen", [[0, 0]])[0])
    if big[0] >= 2300 and big[1] >= 1500:
        print(f"the tests' display {big} holds the stored rectangle whole: not a larger screen test")
    elif lines.get("restored") != [[1500, 900, 2300, 1500]]:
        failures.append(f"on the tests' display {big} the stored rectangle, partly on the screen, was not used as "
                        f"stored: {lines.get('restored')}")
    with small_display() as display:
        out, lines = probe(wine_run, tool, display, *stored)
        screen = tuple(lines.get("screen", [[0, 0]])[0])
        if screen == SMALL:
            print(f"the program on {display} sees its display's screen {screen}")
        else:
            print(f"the program on {display} sees {screen}, the desktop of the tests' display (one wineserver "
                  f"for both); the {SMALL[0]} x {SMALL[1]} screen is given through the monitor lookup")
            out, lines = probe(wine_run, tool, display, *stored, "screen", str(SMALL[0]), str(SMALL[1]))
        if "restored" not in lines:
            failures.append(f"no restored rectangle:\n{out}")
        else:
            left, top, right, bottom = lines["restored"][0]
            work = lines["monitor"][0][4:8]
            size = (right - left, bottom - top)
            if size != (800, 600):
                failures.append(f"the size changed to {size} though it fits the screen")
            if left < work[0] or top < work[1] or right > work[2] or bottom > work[3]:
                failures.append(f"the restored rectangle {left, top, right, bottom} is not on the work area {work}")
            print(f"stored at 1500,900 800x600; restored at {left},{top} {size[0]}x{size[1]} on {work}")
        if lines.get("tablet") != [[0, 0]]:
            failures.append(f"tablet mode under Wine answered {lines.get('tablet')}, expected 0 0")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
