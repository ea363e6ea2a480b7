"""The level meter, the dB edit, the decimal spin edit, the font-list combo
and the gradient editors met as a user meets them: the program shows them on
one dialog under Wine on a virtual display of its own; the screen is taken
with ImageMagick's import and probed for the meter's colours and the stop
bar's gradient; xdotool drags the dB edit's thumb, clicks the spin's up
arrow, clicks and drags on the stop bar and drags the direction box's start
handle, and the values the program reports back are checked. The families
the font combo lists are compared with the TrueType families fontconfig
knows (Wine's fonts come from it).

Called as: check_meter_controls.py wine-run meter_controls_show.exe work-folder
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, private_display  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

BAND = (0x41, 0x41, 0x41)
RED = (0xFF, 0x14, 0x25)
MINIMUM, MAXIMUM, THRESHOLD = -48, 12, -6


def level_to_x(db, width):
    """Pixels from the bars' left edge: the share of the 60 dB range."""
    return min(width, max(db - MINIMUM, 0) * width // (MAXIMUM - MINIMUM))


def column_colour(column, width):
    """Green (7,103,0) to yellow (234,255,0) over the first half up to the
    -6 dB column, yellow to orange (240,120,0) over the second, red from it."""
    threshold = level_to_x(THRESHOLD, width)
    if column >= threshold:
        return RED
    half = threshold / 2
    if column > half:
        f = (column - half) / half
        return (int(234 + 6 * f), int(255 - 135 * f), 0)
    f = column / half
    return (int(7 + 227 * f), int(103 + 152 * f), 0)


class Tool(ToolOutput):
    def __init__(self, wine_run, tool):
        self.proc = subprocess.Popen([wine_run, tool], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.read_lines(self.proc.stdout)
        self.geometry, self.fonts = {}, []
        while True:
            words = self.next_line(120)
            if words is None:
                raise RuntimeError("the tool did not report its controls")
            if words[0] == "ready":
                break
            if words[0] == "font":
                self.fonts.append(" ".join(words[1:]))
            elif words[0] != "fonts":
                self.geometry[words[0]] = [int(v) for v in words[1:]]

    def reports(self):
        """The lines printed for the input made so far: a right click on the
        dialog's background follows it, and the tool takes input in order,
        so its "marker" comes after every line that input made (at most a
        minute is waited for it)."""
        xdotool("mousemove", "--sync", *self.screen(2, 2))
        xdotool("click", 3)
        got, end = [], time.monotonic() + LIMIT
        while time.monotonic() < end:
            words = self.next_line(max(0.05, end - time.monotonic()))
            if words == ["marker"]:
                break
            if words:
                got.append(words)
        return got

    def screen(self, x, y):
        sx, sy = self.geometry["shown"][:2]
        return sx + x, sy + y

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=20)


def move(point):
    # The display hands the tool the pointer's moves and the buttons in the
    # order they were made: no pause is needed between them.
    xdotool("mousemove", "--sync", point[0], point[1])


def drag(start, end, steps=6):
    move(start)
    xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        move((start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps))
    xdotool("mouseup", 1)


class Screen:
    """One screenshot, read as raw RGB."""

    def __init__(self, path):
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])


def near(a, b, tolerance=2):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def colour_probes(tool):
    left, top, _right, bottom, width, channels, *levels = tool.geometry["meter"]
    each = (bottom - top - 2) // channels
    probes = []
    for channel, level in enumerate(levels[:channels]):
        y = top + 1 + channel * each + each // 2
        end = level_to_x(level, width)
        for column in (2, end // 2, end - 1):
            probes.append((f"channel {channel} ({level} dB) column {column}", left + column, y,
                           column_colour(column, width)))
        probes.append((f"channel {channel} beyond its level", left + end + 3, y, BAND))
    threshold = level_to_x(THRESHOLD, width)
    y = top + 1 + (channels - 1) * each + each // 2
    probes.append(("0 dB is red above -6 dB", left + threshold + 2, y, RED))
    # The dark dB edit at -12 dB: its value's part of the track green, the
    # rest the dark track.
    x, y, _w, h, track_left, track_width, minimum, maximum, value = tool.geometry["dbedit"]
    thumb = x + track_left + (value - minimum) * track_width // (maximum - minimum)
    probes.append(("the dB edit's value part", x + track_left + 3, y + h // 2, (0x9F, 0xDE, 0x46)))
    probes.append(("the dB edit's track beyond the thumb", thumb + 20, y + h // 2, (0x30, 0x30, 0x30)))
    return probes


def check_colours(tool, work):
    probes = colour_probes(tool)
    wrong = []

    def shown_right():  # the display maps the window a little later
        nonlocal wrong
        shot = Screen(os.path.join(work, "meter_controls.png"))
        wrong = [(what, shot.pixel(*tool.screen(x, y)), colour) for what, x, y, colour in probes
                 if not near(shot.pixel(*tool.screen(x, y)), colour)]
        return not wrong

    if wait_for(shown_right, interval=0.1):
        print(f"meter: {len(probes)} probes of the bars' and the dB edit's colours match")
        return []
    return [f"meter: {what} shows {got}, expected {colour}" for what, got, colour in wrong]


def check_dbedit(tool):
    x, y, _w, h, track_left, track_width, minimum, maximum, value = tool.geometry["dbedit"]
    thumb = x + track_left + (value - minimum) * track_width // (maximum - minimum) + 6
    target_along = track_width * 3 // 4
    target = x + track_left + 6 + target_along
    expected = minimum + (target_along * (maximum - minimum) + track_width // 2) // track_width
    drag(tool.screen(thumb, y + h // 2), tool.screen(target, y + h // 2))
    values = [int(w[1]) for w in tool.reports() if w[0] == "dbedit"]
    if not values:
        return ["dbedit: dragging the thumb reported no value"]
    if values[-1] != expected:
        return [f"dbedit: the thumb dragged to {target_along} of {track_width} pixels gave {values}, "
                f"expected {expected} last"]
    print(f"dbedit: dragged from {value} dB to {values[-1]} dB ({len(values)} changes reported)")
    return []


def check_spin(tool):
    x, y, w, h = tool.geometry["spin"]
    move(tool.screen(x + w // 2, y + h // 4))
    xdotool("click", 1)
    texts = [w[1] for w in tool.reports() if w[0] == "spin"]
    if texts != ["1.60"]:
        return [f"spin: a click on the up arrow of 1.50 reported {texts}, expected ['1.60']"]
    print("spin: the up arrow stepped 1.50 to 1.60")
    return []


def check_fonts(tool):
    failures = []
    names = tool.fonts
    if not names:
        return ["fonts: the combo lists no family"]
    if any(n.startswith("@") for n in names):
        failures.append("fonts: a vertical face is listed")
    if len(set(n.lower() for n in names)) != len(names):
        failures.append("fonts: a family is listed twice")
    out = subprocess.run(["fc-list", ":fontformat=TrueType", "family"], capture_output=True, text=True).stdout
    families = {line.split(",")[0].strip() for line in out.splitlines() if line.strip()}
    listed = set(names)
    found = sorted(families & listed)
    if families and not found:
        failures.append(f"fonts: none of fontconfig's TrueType families {sorted(families)[:8]} is listed: {names[:8]}")
    if "DejaVu Sans" in families and "DejaVu Sans" not in listed:
        failures.append("fonts: DejaVu Sans is installed but not listed")
    if not failures:
        print(f"fonts: {len(names)} families listed, {len(found)} of fontconfig's {len(families)} TrueType ones")
    return failures


def notifications(lines, owner_id):
    return [int(w[1]) for w in lines if w[0] == "notify" and int(w[2]) == owner_id]


def check_stop_bar(tool, work):
    x, y, w, h, inset, marker = tool.geometry["stopbar"]
    middle = y + h // 2
    move(tool.screen(x + 10, middle))
    xdotool("click", 1)
    lines = tool.reports()
    codes = notifications(lines, 501)
    stops = [w for w in lines if w[0] == "stops"]
    failures = []
    if codes != [11, 12, 13] or not stops or stops[-1][1] != "1" or abs(float(stops[-1][2]) - 0.5) > 0.02:
        return [f"stop bar: a click on the strip's middle reported {codes} and {stops}, "
                "expected drag begins, added, ends and one stop at 0.5"]
    shot = Screen(os.path.join(work, "meter_controls_stop.png"))
    for probe_y in (y + inset + 3, y + h - inset - 4):
        got = shot.pixel(*tool.screen(x + 8, probe_y))
        if not near(got, (0xCC, 0x66, 0x33)):
            failures.append(f"stop bar: one stop should paint the strip in its colour, {got} at y {probe_y}")

    strip = h - 2 * inset
    drag(tool.screen(x + w - marker // 2, middle), tool.screen(x + w - marker // 2, middle + strip // 4))
    lines = tool.reports()
    codes = notifications(lines, 501)
    stops = [w for w in lines if w[0] == "stops"]
    if not codes or codes[0] != 11 or codes[-1] != 13 or 12 not in codes:
        failures.append(f"stop bar: dragging the marker reported {codes}")
    elif stops[-1][1] != "1" or abs(float(stops[-1][2]) - 0.75) > 0.02:
        failures.append(f"stop bar: the marker dragged a quarter down ended at {stops[-1]}")
    if not failures:
        print(f"stop bar: a click added a stop at 0.5, a drag moved it to {stops[-1][2]}")
    return failures


def check_box(tool):
    x, y, _w, _h = tool.geometry["box"]
    drag(tool.screen(x + 5 + 30, y + 5 + 30), tool.screen(x + 8, y + 9))
    lines = tool.reports()
    codes = notifications(lines, 502)
    points = [w for w in lines if w[0] == "box"]
    if not codes or codes[0] != 21 or codes[-1] != 23 or 22 not in codes:
        return [f"direction box: dragging the start handle reported {codes}"]
    if points[-1][1:3] != ["0.000", "0.000"]:
        return [f"direction box: the start handle dragged near the corner ended at {points[-1][1:3]}"]
    print("direction box: the start handle snapped onto the corner")
    return []


def main():
    wine_run, tool_path, work = sys.argv[1:4]
    failures = []
    with private_display() as display:
        os.environ["DISPLAY"] = display
        tool = Tool(wine_run, tool_path)
        try:
            failures += check_colours(tool, work)
            failures += check_fonts(tool)
            failures += check_dbedit(tool)
            failures += check_spin(tool)
            failures += check_stop_bar(tool, work)
            failures += check_box(tool)
        finally:
            tool.close()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
