"""A list widget met as a user meets it: the program shows a list of 40 rows
(more than fit) in a widget dialog under Wine on a virtual display of its
own; the screen is taken with ImageMagick's import and probed, and xdotool
turns the wheel, clicks the scroll bar, drags its thumb and clicks a row.

The vertical bar shows (its track 0x404040, its thumb 0x646464, the first
arrow's glyph inactive while at the top); a wheel notch down scrolls 120
pixels and moves the thumb; a click on a row selects it (0x7D7D7D) and the
list reports code 0 with that row's index and user value; the second arrow
scrolls 20 more, the track below the thumb a page (the bar's length), and
the thumb dragged past the end stops at the last offset.

Called as: check_widget_list.py wine-run widget_list_show.exe work-folder
"""
import os
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bars", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput  # noqa: E402
from wait_for import LIMIT  # noqa: E402
from command_bar_checks import expect, pointer, run_checks, screen_until, titled_tool_shown, xdotool  # noqa: E402

TITLE = "Kestrova widget list check"
ROWS = 40
TRACK = (0x40, 0x40, 0x40)
THUMB = (0x64, 0x64, 0x64)
SELECTED = (0x7D, 0x7D, 0x7D)
ROW_BACK = (0x30, 0x30, 0x30)
GLYPH_ACTIVE = (0xC8, 0xC8, 0xC8)
GLYPH_INACTIVE = (0x5C, 0x5C, 0x5C)


class Shown(ToolOutput):
    """The tool's reports of its list, and the reports of the list."""

    def __init__(self, proc):
        self.reports = []
        self.read_lines(proc.stdout)
        if not self.read_report(90):
            raise RuntimeError("the tool did not report its list")

    def read_report(self, timeout):
        """Reads lines up to the next "ready"; False when none came in time."""
        end = time.time() + timeout
        while True:
            words = self.next_line(max(0.05, end - time.time()))
            if words is None:
                return False
            if not words:
                continue
            if words[0] == "ready":
                return True
            if words[0] == "bar" and words[1] == "none":
                self.bar = None
                continue
            values = [int(v) for v in words[1:]]
            if words[0] == "shown":
                self.x, self.y, self.width, self.height = values
            elif words[0] == "list":
                self.list = values
            elif words[0] == "view":
                self.view = values
            elif words[0] == "row":
                self.row = values[0]
            elif words[0] == "bar":
                self.bar = values
            elif words[0] == "thumb":
                self.thumb = values
            elif words[0] == "scroll":
                self.scroll = values[0]
            elif words[0] == "selected":
                self.selected, self.user = values
            elif words[0] == "report":
                self.reports.append(values[0])

    def screen(self, x, y):
        return self.x + x, self.y + y

    def bar_x(self):
        return (self.bar[0] + self.bar[2]) // 2

    def breadth(self):
        return self.bar[2] - self.bar[0]


def tool_shown(wine_run, tool):
    return titled_tool_shown(wine_run, tool, TITLE, Shown)


def until(work, name, shown, probe):
    return screen_until(os.path.join(work, f"widget_list_{name}.png"), name, (shown.x, shown.y, shown.width, shown.height), probe)


def glyph(pixels, shown, first, colour, what):
    """The colour somewhere in the arrow's middle square."""
    b = shown.breadth()
    cy = shown.bar[1] + b // 2 if first else shown.bar[3] - b // 2
    box = [pixels.get((x, y)) for x in range(shown.bar_x() - b // 4, shown.bar_x() + b // 4 + 1)
           for y in range(cy - b // 4, cy + b // 4 + 1)]
    return [] if colour in box else [f"no {colour} in the {what} ({sorted(set(c for c in box if c))})"]


def bar_look(shown):
    """Track below the thumb, the thumb, and the arrows' glyphs as the scroll
    position says."""
    def probe(pixels):
        x = shown.bar_x()
        top = shown.bar[1]
        problems = expect(pixels, (x, top + (shown.thumb[0] + shown.thumb[1]) // 2), THUMB, "the thumb")
        below = top + shown.thumb[1] + 4
        if below < shown.bar[3] - shown.breadth():
            problems += expect(pixels, (x, below), TRACK, "the track below the thumb")
        at_top = shown.scroll == 0
        problems += glyph(pixels, shown, True, GLYPH_INACTIVE if at_top else GLYPH_ACTIVE, "first arrow's glyph")
        problems += glyph(pixels, shown, False, GLYPH_ACTIVE, "second arrow's glyph")
        return problems
    return probe


def expect_report(shown, failures, what, code, scroll):
    """Waits for the list's report; checks its code and the scroll offset."""
    before = len(shown.reports)
    if not shown.read_report(LIMIT) or len(shown.reports) == before:
        failures.append(f"{what}: the list reported nothing")
        return False
    if shown.reports[-1] != code:
        failures.append(f"{what}: the list reported code {shown.reports[-1]}, not {code}")
    if scroll is not None and shown.scroll != scroll:
        failures.append(f"{what}: scrolled to {shown.scroll}, not {scroll}")
    return True


def run_list(wine_run, tool, work):
    failures = []
    with tool_shown(wine_run, tool) as shown:
        if shown.bar is None:
            return [f"the bar does not show for {ROWS} rows of {shown.row} in a view of "
                    f"{shown.view[3] - shown.view[1]}"]
        view_height = shown.view[3] - shown.view[1]
        lowest = -(ROWS * shown.row - view_height)
        # The pointer on the dialog's margin, off the list.
        pointer(shown, 3, 3)
        failures.append(until(work, "shown", shown, bar_look(shown)))

        # One wheel notch down over the rows: 120 pixels. The wheel reports
        # nothing itself; a click on the row now at the view's top tells.
        middle_x = (shown.view[0] + shown.view[2]) // 2 - 40
        pointer(shown, middle_x, shown.view[1] + view_height // 2)
        # The list takes the wheel before the click that follows it: the
        # display hands it the input in order.
        xdotool("click", "5")
        pointer(shown, middle_x, shown.view[1] + 10)
        xdotool("click", "1")
        if expect_report(shown, failures, "row click after the wheel", 0, -120):
            row = (10 + 120) // shown.row
            if (shown.selected, shown.user) != (row, 1000 + row):
                failures.append(f"the click selected row {shown.selected} (user {shown.user}), "
                                f"not {row} ({1000 + row})")
            strip = shown.view[1] + (row * shown.row + 1 - 120 + shown.row) // 2 + 1
            failures.append(until(work, "selected", shown, lambda p: (
                expect(p, (shown.view[0] + 2, max(strip, shown.view[1] + 1)), SELECTED, "the selected row") +
                expect(p, (shown.view[0] + 2, shown.view[1] + 10 + 2 * shown.row), ROW_BACK, "the row below") +
                bar_look(shown)(p))))

        # The second arrow: 20 more.
        pointer(shown, shown.bar_x(), shown.bar[3] - shown.breadth() // 2)
        xdotool("click", "1")
        expect_report(shown, failures, "second arrow", 1, -140)
        # The track below the thumb: a page, the bar's length.
        pointer(shown, shown.bar_x(), shown.bar[3] - shown.breadth() - 3)
        xdotool("click", "1")
        track = shown.bar[3] - shown.bar[1]
        expect_report(shown, failures, "page down", 1, max(-140 - track, lowest))
        pointer(shown, 3, 3)
        failures.append(until(work, "paged", shown, bar_look(shown)))

        # The thumb dragged far below the bar: the end, and no further.
        if shown.scroll > lowest:
            pointer(shown, shown.bar_x(), shown.bar[1] + (shown.thumb[0] + shown.thumb[1]) // 2)
            xdotool("mousedown", "1")
            for step in range(1, 6):
                pointer(shown, shown.bar_x(), shown.bar[1] + shown.thumb[1] + step * 60)
            xdotool("mouseup", "1")
            end = time.time() + LIMIT
            while shown.scroll != lowest and time.time() < end:
                if not shown.read_report(max(0.1, end - time.time())):
                    break
            if shown.scroll != lowest:
                failures.append(f"the thumb dragged to the end scrolled to {shown.scroll}, not {lowest}")
            elif shown.thumb[1] != shown.bar[3] - shown.bar[1] - shown.breadth():
                failures.append(f"the thumb ends at {shown.thumb[1]}, not at the second arrow")
    return [f for f in failures if f]


if __name__ == "__main__":
    sys.exit(run_checks(run_list))
