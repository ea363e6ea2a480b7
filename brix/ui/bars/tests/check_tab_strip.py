"""A tab strip met as a user meets it: the program shows a strip with more
tabs than fit across a dark dialog under Wine on a virtual display of its
own; the screen is taken with ImageMagick's import and probed, and xdotool
moves the pointer and clicks.

In the look of a system with visual styles ("modern"): the selected tab is
green, the others dark grey, the band under them the background; only the
right arrow shows (its glyph light grey, white under the pointer). A click on
another tab sends command 2112 to the dialog once and moves the green;
holding the right arrow scrolls until the left arrow shows. In the look the
strip finds under Wine by itself, the selected tab carries the blue
hot-track line of the classic look (or is green when the system has none).

Called as: check_tab_strip.py wine-run tab_strip_show.exe work-folder
"""
import os
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput  # noqa: E402
from wait_for import LIMIT  # noqa: E402
from command_bar_checks import expect, pointer, run_checks, screen_until, titled_tool_shown, xdotool  # noqa: E402

TITLE = "Kestrova tab strip check"
COMMAND = 2112
# COLORREFs of the strip as (r, g, b).
GREEN = (0x26, 0x7A, 0x2A)
PLAIN = (0x30, 0x30, 0x30)
BACKGROUND = (0x4B, 0x4B, 0x4B)
GLYPH = (0xCD, 0xCD, 0xCD)
WHITE = (0xFF, 0xFF, 0xFF)
HOT_TRACK = (0xE6, 0x8C, 0x2C)


class Shown(ToolOutput):
    """The tool's reports of its strip, and the commands it prints."""

    def __init__(self, proc):
        self.commands = []
        self.read_lines(proc.stdout)
        if not self.read_report(90):
            raise RuntimeError("the tool did not report its strip")

    def read_report(self, timeout):
        """Reads lines up to the next "ready"; False when none came in time."""
        end = time.time() + timeout
        self.tabs = {}
        while True:
            words = self.next_line(max(0.05, end - time.time()))
            if words is None:
                return False
            if not words:
                continue
            if words[0] == "ready":
                return True
            if words[0] == "failed":
                raise RuntimeError(" ".join(words))
            values = [int(v) for v in words[1:]]
            if words[0] == "shown":
                self.x, self.y, self.width, self.height = values
            elif words[0] == "strip":
                self.strip_height, self.baseline, self.arrow_width, self.classic = values
            elif words[0] == "tab":
                self.tabs[values[0]] = values[1:]
            elif words[0] == "selected":
                self.selected, self.offset = values
            elif words[0] == "command":
                self.commands.append(values[0])

    def screen(self, x, y):
        return self.x + x, self.y + y

    def inside(self, index):
        """A point inside the tab's fill, left of its title and below its top."""
        left, top, _, _ = self.tabs[index]
        return left + 3, top + 3

    def centre(self, index):
        left, top, right, bottom = self.tabs[index]
        return (left + right) // 2, (top + self.baseline) // 2

    def glyph_box(self, left):
        """The pixels where an arrow's glyph lies (0.45 h high, half as wide)."""
        size = round(self.strip_height * 0.45)
        cx = self.arrow_width // 2 if left else self.width - self.arrow_width // 2
        cy = self.baseline // 2
        return [(x, y) for x in range(cx - size // 4, cx + size // 4 + 1)
                for y in range(cy - size // 2 + 1, cy + size // 2)]


def tool_shown(wine_run, tool, *mode):
    return titled_tool_shown(wine_run, tool, TITLE, Shown, *mode)


def until(work, name, shown, probe):
    return screen_until(os.path.join(work, f"tab_strip_{name}.png"), name, (shown.x, shown.y, shown.width, shown.strip_height), probe)


def glyph_shows(pixels, shown, left, colour, what):
    box = [pixels.get(at) for at in shown.glyph_box(left)]
    return [] if colour in box else [f"no {colour} in the {what} glyph ({sorted(set(box))})"]


def run_modern(wine_run, tool, work):
    failures = []
    with tool_shown(wine_run, tool, "modern") as shown:
        if shown.classic:
            return ["modern: the strip took the classic look"]
        if shown.selected != 1:
            return [f"modern: tab {shown.selected} is selected, not 1"]
        # The pointer away from the strip, below it.
        pointer(shown, shown.width // 2, shown.strip_height + 30)

        def first_look(pixels):
            problems = expect(pixels, shown.inside(1), GREEN, "the selected tab")
            problems += expect(pixels, shown.inside(0), PLAIN, "an unselected tab")
            problems += expect(pixels, (2, shown.baseline + 1), BACKGROUND, "the band under the tabs")
            problems += expect(pixels, (2, 2), BACKGROUND, "the row's start (no left arrow)")
            problems += glyph_shows(pixels, shown, False, GLYPH, "right arrow's")
            if GLYPH in [pixels.get(at) for at in shown.glyph_box(True)]:
                problems.append("a left arrow shows before anything scrolled")
            return problems

        failures.append(until(work, "modern", shown, first_look))

        # Under the pointer the right arrow's glyph turns white.
        pointer(shown, shown.width - shown.arrow_width // 2, shown.baseline // 2)
        failures.append(until(work, "hot_arrow", shown,
                              lambda p: glyph_shows(p, shown, False, WHITE, "hot right arrow's")))

        # A click on another tab that lies wholly in view selects it and sends
        # the command once.
        target = next((i for i in sorted(shown.tabs) if i != shown.selected
                       and shown.tabs[i][0] > shown.arrow_width
                       and shown.tabs[i][2] < shown.width - shown.arrow_width), 0)
        pointer(shown, *shown.centre(target))
        xdotool("click", "1")
        if not shown.read_report(LIMIT):
            failures.append(f"a click on tab {target} sent no command")
        else:
            if shown.commands != [COMMAND]:
                failures.append(f"a click on tab {target} sent {shown.commands}, not [{COMMAND}]")
            if shown.selected != target:
                failures.append(f"a click on tab {target} selected tab {shown.selected}")
            failures.append(until(work, "clicked", shown, lambda p: (
                expect(p, shown.inside(target), GREEN, "the clicked tab") +
                expect(p, shown.inside(1), PLAIN, "the tab selected before"))))
            # The selected tab again: nothing more is sent. A click on a third
            # tab after it marks the end: the tool takes the clicks in order,
            # so the next report is the third tab's unless the second click
            # sent something.
            marker = next((i for i in sorted(shown.tabs) if i not in (target, 1)
                           and shown.tabs[i][0] > shown.arrow_width
                           and shown.tabs[i][2] < shown.width - shown.arrow_width), 1)
            pointer(shown, *shown.centre(target))
            xdotool("click", "1")
            pointer(shown, *shown.centre(marker))
            xdotool("click", "1")
            if not shown.read_report(LIMIT):
                failures.append(f"a click on tab {marker} after the selected one sent no command")
            elif shown.selected != marker or shown.commands != [COMMAND, COMMAND]:
                failures.append(f"a click on the selected tab sent a command ({shown.commands[1:]}, "
                                f"tab {shown.selected} selected)")

        # The right arrow held: the row scrolls until the left arrow shows
        # (it is let go once it does).
        pointer(shown, shown.width - shown.arrow_width // 2, shown.baseline // 2)
        xdotool("mousedown", "1")
        failures.append(until(work, "scrolling", shown,
                              lambda p: glyph_shows(p, shown, True, GLYPH, "held scroll's left arrow's")))
        xdotool("mouseup", "1")
        pointer(shown, shown.width // 2, shown.strip_height + 30)
        failures.append(until(work, "scrolled", shown,
                              lambda p: glyph_shows(p, shown, True, GLYPH, "left arrow's")))
    return [f"modern: {f}" for f in failures if f]


def run_found_look(wine_run, tool, work):
    with tool_shown(wine_run, tool) as shown:
        pointer(shown, shown.width // 2, shown.strip_height + 30)
        left, top, _, _ = shown.tabs[1]
        print(f"the look found: {'classic' if shown.classic else 'with gradients'}")
        if shown.classic:
            def look(pixels):
                return (expect(pixels, (left + 5, top), HOT_TRACK, "the selected tab's hot-track line") +
                        expect(pixels, shown.inside(0), PLAIN, "an unselected tab") +
                        expect(pixels, shown.inside(1), PLAIN, "the selected tab's face"))
        else:
            def look(pixels):
                return (expect(pixels, shown.inside(1), GREEN, "the selected tab") +
                        expect(pixels, shown.inside(0), PLAIN, "an unselected tab"))
        failure = until(work, "found_look", shown, look)
        return [f"found look: {failure}"] if failure else []


if __name__ == "__main__":
    sys.exit(run_checks(run_modern, run_found_look))
