"""A widget dialog met as a user meets it: the program shows a widget dialog
under Wine on a virtual display of its own (a caption that never takes the
focus, a box holding two fields, a field, a disabled field, OK and Cancel);
xdotool presses keys, moves the pointer and clicks, ImageMagick's import
takes the screen, and a second process reads the accessible name at the
pointer through oleacc as a screen reader would.

Tab and Shift+Tab move the focus through every focusable widget of the tree
and wrap at its ends (the arrows walk it too, without wrapping), past the caption and the disabled field (the program
reports each focus and the focused widget turns yellow on the screen); the
name heard at the pointer is the widget under it; a click reaches a field but
not the disabled one; Enter ends the dialog with OK (1), Escape with Cancel
(2).

Called as: check_widget_dialog.py wine-run widget_dialog_show.exe work-folder
"""
import contextlib
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bars", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
from check_dialog_input import ToolOutput, private_display  # noqa: E402
from command_bar_checks import expect, screen_until  # noqa: E402

TITLE = "Kestrova widget dialog check"
FOCUSED = (250, 220, 40)
FIELD = (40, 90, 200)
BUTTON = (255, 255, 255)
CAPTION = (40, 160, 70)
DISABLED = (30, 30, 30)
BACK = (0x4B, 0x4B, 0x4B)
# Tab order of the tree: the fields in the box, the field, OK, Cancel.
TAB_ORDER = [21, 22, 30, 1, 2]


class Shown(ToolOutput):
    """The program's report of its dialog, and the lines it prints later."""

    def __init__(self, proc):
        self.proc = proc
        self.widgets = {}
        self.focus = None
        self.read_lines(proc.stdout)
        while True:
            words = self.next(90)
            if words is None:
                raise RuntimeError("the program did not report its dialog")
            if words[0] == "ready":
                break
            if words[0] == "shown":
                self.window = words[1]
                self.x, self.y, self.width, self.height = (int(v) for v in words[2:6])
            elif words[0] == "widget":
                self.widgets[int(words[1])] = [int(v) for v in words[2:6]]

    def next(self, timeout):
        """The next line's words (noting focus changes, passing over blank
        lines); None when none came."""
        words = self.next_line(timeout)
        while words == []:
            words = self.next_line(timeout)
        if words and words[0] == "focus":
            self.focus = int(words[1])
        return words

    def wait_for(self, first, timeout):
        """The words of the next line that starts with first, or None."""
        end = time.time() + timeout
        while time.time() < end:
            words = self.next(max(0.05, end - time.time()))
            if words is None:
                return None
            if words[0] == first:
                return words
        return None

    def centre(self, widget):
        left, top, right, bottom = self.widgets[widget]
        return self.x + (left + right) // 2, self.y + (top + bottom) // 2


@contextlib.contextmanager
def dialog(wine_run, tool):
    proc = subprocess.Popen([wine_run, tool, "run"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield Shown(proc)
    finally:
        if proc.poll() is None:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def focus_window():
    found = xdotool("search", "--sync", "--name", TITLE).stdout.split()
    if found:
        xdotool("windowfocus", "--sync", found[0])
    return bool(found)


def press(shown, key, first):
    """Presses the key until the program prints a line starting with first
    (the display may give the window the keyboard a little late, so the key
    is pressed again only when nothing came); the words of that line."""
    for _ in range(5):
        focus_window()
        xdotool("key", "--clearmodifiers", key)
        words = shown.wait_for(first, 4)
        if words is not None:
            return words
    return None


def probe(work, name, shown, expected):
    """Takes the screen until each widget shows its colour (the display
    shows a repaint a little later); a failure text or None."""

    def colours(pixels):
        problems = []
        for widget, colour in expected.items():
            left, top, right, bottom = shown.widgets[widget] if widget else (0, 0, 6, 6)
            at = ((left + right) // 2, (top + bottom) // 2) if widget else (3, 3)
            problems += expect(pixels, at, colour, f"widget {widget}")
        return problems

    return screen_until(os.path.join(work, f"widget_dialog_{name}.png"), name,
                        (shown.x, shown.y, shown.width, shown.height), colours)


def look(focused):
    colours = {0: BACK, 10: CAPTION, 40: DISABLED}
    for widget in TAB_ORDER:
        colours[widget] = BUTTON if widget in (1, 2) else FIELD
    colours[focused] = FOCUSED
    return colours


def name_at(wine_run, tool, x, y, expected):
    """The accessible name a second process hears at the screen point, asked
    until it is the expected one (the move reaches the program a little
    late), at most about ten seconds."""
    heard = None
    for _ in range(10):
        done = subprocess.run([wine_run, tool, "query", str(x), str(y)], capture_output=True, text=True,
                              timeout=120)
        for line in done.stdout.splitlines():
            if line.startswith("name "):
                heard = line[5:].strip()
            elif line.startswith("failed"):
                heard = line.strip()
        if heard == expected:
            return heard
        time.sleep(0.5)
    return heard


def run_keys(wine_run, tool, work):
    failures = []
    with dialog(wine_run, tool) as shown:
        if shown.focus != 21:
            failures.append(f"the first focus is {shown.focus}, not 21 (the first focusable widget of the tree)")
        failures.append(probe(work, "first", shown, look(21)))

        # Tab through the whole tree and round again; Shift+Tab back.
        order = TAB_ORDER[1:] + TAB_ORDER[:1]
        for expected in order:
            words = press(shown, "Tab", "focus")
            got = int(words[1]) if words else None
            if got != expected:
                failures.append(f"Tab moved the focus to {got}, not {expected}")
                break
            if expected in (30, 21):
                failures.append(probe(work, f"tab_{expected}", shown, look(expected)))
        for expected in (2, 1):
            words = press(shown, "shift+Tab", "focus")
            got = int(words[1]) if words else None
            if got != expected:
                failures.append(f"Shift+Tab moved the focus to {got}, not {expected}")
                break
        failures.append(probe(work, "shift_tab", shown, look(1)))
        # Arrows walk the same order without wrapping.
        for key, expected in (("Up", 30), ("Left", 22), ("Right", 30), ("Down", 1), ("Down", 2)):
            words = press(shown, key, "focus")
            got = int(words[1]) if words else None
            if got != expected:
                failures.append(f"{key} moved the focus to {got}, not {expected}")
                break
        else:
            xdotool("key", "--clearmodifiers", "Down")
            words = shown.wait_for("focus", 1.5)
            if words is not None:
                failures.append(f"Down on the last widget moved the focus to {words[1]}")

        # The name heard at the pointer follows the widget under it.
        for widget in (22, 30):
            x, y = shown.centre(widget)
            xdotool("mousemove", "--sync", str(x), str(y))
            heard = name_at(wine_run, tool, x, y, f"Widget {widget}")
            if heard != f"Widget {widget}":
                failures.append(f"over widget {widget} the name heard is {heard!r}")
            else:
                print(f"over widget {widget}: {heard!r}")

        # A click on the disabled field reaches nothing; one on a field does.
        x, y = shown.centre(40)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        words = shown.wait_for("click", 1.5)
        if words is not None:
            failures.append(f"a click on the disabled field reached widget {words[1]}")
        x, y = shown.centre(30)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        words = shown.wait_for("click", 5)
        if words is None or int(words[1]) != 30:
            failures.append(f"a click on field 30 reached {words}")

        # Enter is OK.
        words = press(shown, "Return", "result")
        if words is None or words[1] != "1":
            failures.append(f"Enter ended the dialog with {words}, not result 1")
        else:
            status = shown.proc.wait(timeout=20)
            if status != 1:
                failures.append(f"after Enter the program ended with {status}, not 1")
    return [f"keys: {f}" for f in failures if f]


def run_escape(wine_run, tool, work):
    del work  # nothing to keep: the run takes no screen
    with dialog(wine_run, tool) as shown:
        words = press(shown, "Escape", "result")
        if words is None or words[1] != "2":
            return [f"escape: Escape ended the dialog with {words}, not result 2"]
        status = shown.proc.wait(timeout=20)
        if status != 2:
            return [f"escape: the program ended with {status}, not 2"]
        print("Escape: result 2")
    return []


def main():
    wine_run, tool, work = sys.argv[1:4]
    failures = []
    with private_display() as display:
        os.environ["DISPLAY"] = display
        for run in (run_keys, run_escape):
            try:
                failures += run(wine_run, tool, work)
            except RuntimeError as error:
                failures.append(f"{run.__name__}: {error}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
