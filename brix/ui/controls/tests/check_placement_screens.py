"""Window placements restored by a program of their own, as at a start after
the screens changed: a rectangle stored on a larger screen (or on a monitor
that is gone) must open on a screen that exists.

The program runs on the tests' display only. A second, smaller virtual
display does not give a program under the same wineserver a smaller screen:
every process sees the screens of the display on which Wine's desktop window
process was started, and a program on a short-lived second display may
itself start that process, which then dies with the display and takes the
windows of the tests running beside it down (measured: a test program ended
by an X error, BadWindow on X_UnmapWindow). So the smaller screen is given to
the program through the placement's monitor lookup; the real screens are
used for the rest.

Called as: check_placement_screens.py wine-run placement_probe.exe work-folder
"""
import os
import re
import subprocess
import sys

SMALL = (1024, 768)
SECTION = "KTestPlacementScreens"


def display_size():
    """The tests' display as X reports it, or None."""
    try:
        out = subprocess.run(["xdpyinfo"], capture_output=True, text=True, timeout=20).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    found = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out)
    return (int(found.group(1)), int(found.group(2))) if found else None


def probe(wine_run, tool, work, *args):
    # Into a file, not a pipe: a Wine service that the program starts (the
    # desktop window's process) inherits its output and would hold a pipe
    # open long after the program ended.
    path = os.path.join(work, "placement_probe.txt")
    with open(path, "w") as sink:
        subprocess.run([wine_run, tool, SECTION, *args], stdout=sink, stderr=subprocess.DEVNULL, timeout=120)
    with open(path) as source:
        out = source.read()
    lines = {}
    for line in out.splitlines():
        words = line.split()
        if words:
            lines.setdefault(words[0], []).append([int(w) for w in words[1:]])
    return out, lines


def on_work_area(rect, work):
    left, top, right, bottom = rect
    return left >= work[0] and top >= work[1] and right <= work[2] and bottom <= work[3]


def main():
    wine_run, tool, work = sys.argv[1:4]
    failures = []

    out, lines = probe(wine_run, tool, work, "40", "30", "800", "600")
    screen = tuple(lines.get("screen", [[0, 0]])[0])
    x_size = display_size()
    print(f"the program sees a screen of {screen}; X reports the display as {x_size}")
    if lines.get("restored") != [[40, 30, 840, 630]]:
        failures.append(f"a rectangle on the screen was not used as stored: {lines.get('restored')}\n{out}")
    if lines.get("tablet") != [[0, 0]]:
        failures.append(f"tablet mode under Wine answered {lines.get('tablet')}, expected 0 0")

    # Beyond the right edge of the real screens: brought back onto the work
    # area of the nearest monitor, at its size.
    beyond = str(screen[0] + 500)
    out, lines = probe(wine_run, tool, work, beyond, "30", "800", "600")
    if "restored" not in lines or "monitor" not in lines:
        failures.append(f"no restored rectangle:\n{out}")
    else:
        rect, work_area = lines["restored"][0], lines["monitor"][0][4:8]
        if not on_work_area(rect, work_area) or rect[2] - rect[0] != 800 or rect[3] - rect[1] != 600:
            failures.append(f"stored at {beyond},30 off the screen, restored at {rect}, not on {work_area}")
        else:
            print(f"stored at {beyond},30 800x600 off the screen; restored at {rect} on the work area {work_area}")

    # Stored on a 1920 x 1080 screen near its bottom-right corner, restored
    # on a desktop of one 1024 x 768 monitor.
    out, lines = probe(wine_run, tool, work, "1500", "900", "800", "600", "screen", str(SMALL[0]), str(SMALL[1]))
    if "restored" not in lines:
        failures.append(f"no restored rectangle on the small desktop:\n{out}")
    else:
        rect = lines["restored"][0]
        if lines["monitor"] != [[0, 0, SMALL[0], SMALL[1], 0, 0, SMALL[0], SMALL[1]]]:
            failures.append(f"the small desktop was not the one the placement saw: {lines['monitor']}")
        if not on_work_area(rect, (0, 0) + SMALL) or (rect[2] - rect[0], rect[3] - rect[1]) != (800, 600):
            failures.append(f"stored at 1500,900 on a larger screen, restored at {rect}: not on {SMALL}")
        else:
            print(f"stored at 1500,900 800x600 on a larger screen; restored at {rect} on {SMALL}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
